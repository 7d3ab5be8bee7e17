// The real program where there is no display at all (a cron job, a service, an SSH session),
// or where DISPLAY names one that cannot be reached (a stale DISPLAY, a desktop that has gone): a
// silent run goes on without one as long as it needs to ask nothing, and says on standard
// error that it could not ask when it must; a visible run says it needs a display.
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"

#include <gtest/gtest.h>

namespace {

constexpr int EndWaitMs = 20000;

QProcessEnvironment withDisplay(const QString &display) {
    QProcessEnvironment env = environmentWithoutDisplay();
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    return env;
}

// None set, and one that nothing answers (no X server listens on display 97 here).
const QStringList NoDisplays{QString(), QStringLiteral(":97")};

TEST(NoDisplay, ASilentRunWithNothingToAskRunsToItsEnd) {
    for (const QString &display : NoDisplays) {
        SCOPED_TRACE("DISPLAY=" + display.toStdString());
        UpdateSite site;
        site.publish("3.5", {{"current.dll", "same bytes"}});
        site.install.write("current.dll", "same bytes");
        const QByteArray configBefore = site.install.read("Config.ini");
        UpdaterProcess updater(site.install, {"hide"}, withDisplay(display), true, true);
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the program must end by itself";
        const QString errors = updater.errorOutput();
        EXPECT_EQ(updater.exitCode(), 0) << errors.toStdString();
        EXPECT_EQ(site.http.requests().size(), 1) << "it fetched the manifest";
        EXPECT_EQ(site.install.read("Config.ini"), configBefore);
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    }
}

TEST(NoDisplay, ASilentRunThatMustAskBeforeInstallingEndsWithoutInstallingAndSaysSo) {
    for (const QString &display : NoDisplays) {
        SCOPED_TRACE("DISPLAY=" + display.toStdString());
        UpdateSite site;
        site.publish("3.6", {{"tool.dll", "new tool"}});
        site.install.write("tool.dll", "old tool");
        const QByteArray configBefore = site.install.read("Config.ini");
        UpdaterProcess updater(site.install, {"hide"}, withDisplay(display), true, true);
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the program must end by itself";
        const QString errors = updater.errorOutput();
        EXPECT_EQ(updater.exitCode(), 0) << errors.toStdString();
        EXPECT_EQ(site.install.read("tool.dll"), QByteArray("old tool"));
        EXPECT_EQ(site.install.read("Config.ini"), configBefore);
        EXPECT_TRUE(errors.contains(QStringLiteral("是否立即更新"))) << "the question it could not ask";
        EXPECT_TRUE(errors.contains(QStringLiteral("no display"))) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("nothing is installed"))) << errors.toStdString();
    }
}

// A platform chosen in the environment that draws for nobody is no display to ask on: the
// question would stand where nobody sees it and the run would wait for ever.
TEST(NoDisplay, ASilentRunOnAPlatformNobodySeesAsksNobodyAndEnds) {
    for (const char *platform : {"offscreen", "minimal"}) {
        SCOPED_TRACE(platform);
        UpdateSite site;
        site.publish("3.7", {{"tool.dll", "new tool"}});
        site.install.write("tool.dll", "old tool");
        QProcessEnvironment env = environmentWithoutDisplay();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        UpdaterProcess updater(site.install, {"hide"}, env, true, true);
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the run waited for an answer nobody can give";
        const QString errors = updater.errorOutput();
        EXPECT_EQ(updater.exitCode(), 0) << errors.toStdString();
        EXPECT_EQ(site.install.read("tool.dll"), QByteArray("old tool"));
        EXPECT_TRUE(errors.contains(QStringLiteral("no display"))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("does not support"))) << errors.toStdString();
    }
}

TEST(NoDisplay, AVisibleRunSaysItNeedsADisplayAndFails) {
    const QStringList said{QStringLiteral("needs a display and none is set"),
                           QStringLiteral("cannot reach the display DISPLAY names (:97)")};
    for (qsizetype d = 0; d < NoDisplays.size(); ++d) {
        for (const QStringList &params : {QStringList(), QStringList{"show", "run"}}) {
            SCOPED_TRACE("DISPLAY=" + NoDisplays[d].toStdString() + " " + params.join(' ').toStdString());
            UpdateSite site;
            UpdaterProcess updater(site.install, params, withDisplay(NoDisplays[d]), true, true);
            ASSERT_TRUE(updater.waitForEnd(EndWaitMs));
            const QString errors = updater.errorOutput();
            EXPECT_EQ(updater.exitCode(), 1) << errors.toStdString();
            EXPECT_EQ(errors.count(u'\n'), 1) << "one line: " << errors.toStdString();
            EXPECT_TRUE(errors.contains(said[d])) << errors.toStdString();
            EXPECT_TRUE(site.http.requests().isEmpty());
        }
    }
}

} // namespace
