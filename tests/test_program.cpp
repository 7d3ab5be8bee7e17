// The real program, copied into an installation directory and started there the way Orvendal
// starts it: a silent run that has nothing to show ends by itself with exit code 0.
#include "support/UpdateSite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Starts the updater from `install` and waits for it to end; false when it did not end.
bool runUpdater(const TempInstall &install, const QStringList &params, int *exitCode) {
    const QString program = install.path("orvendal-updater");
    QFile::remove(program);
    if (!QFile::copy(QStringLiteral(ORVENDAL_UPDATER), program))
        return false;
    QProcess updater;
    updater.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    updater.start(program, params);
    if (!updater.waitForFinished(20000)) {
        updater.kill();
        updater.waitForFinished();
        return false;
    }
    *exitCode = updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -1;
    return true;
}

TEST(Program, ASilentRunThatCannotReachItsServerEndsQuietly) {
    TempInstall install; // its Config.ini names a closed port on 127.0.0.1
    int exitCode = -1;
    ASSERT_TRUE(runUpdater(install, {"hide"}, &exitCode)) << "the program must end by itself";
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(install.read("Config.ini").contains("Version="));
}

TEST(Program, ASilentRunWithNothingToUpdateEndsWithoutTouchingTheConfiguration) {
    UpdateSite site;
    site.publish("3.3", {{"current.dll", "same bytes"}});
    site.install.write("current.dll", "same bytes");
    const QByteArray configBefore = site.install.read("Config.ini");
    int exitCode = -1;
    ASSERT_TRUE(runUpdater(site.install, {"hide"}, &exitCode)) << "the program must end by itself";
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(site.install.read("Config.ini"), configBefore);
    EXPECT_EQ(site.http.requests().size(), 1);
    EXPECT_TRUE(site.ftp.commands().isEmpty());
}

TEST(Program, AVisibleRunStaysOpenAfterAFailedFetch) {
    // A visible run that fails to fetch waits for the user: it must still be running.
    TempInstall install;
    const QString program = install.path("orvendal-updater");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVENDAL_UPDATER), program));
    QProcess updater;
    updater.start(program, {"show", "run"});
    EXPECT_FALSE(updater.waitForFinished(1500)) << "a visible run stays open for a new Start";
    updater.terminate();
    updater.waitForFinished(5000);
}

} // namespace
