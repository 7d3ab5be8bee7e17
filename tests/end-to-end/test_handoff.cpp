// The real program handed the update by a running product: the product starts it, naming
// itself to wait for and what to start afterwards, and ends; the updater waits, runs, and
// starts the product again whatever the run's outcome.
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

constexpr int EndWaitMs = 30000;

// The product: it holds its data file open, as a running program holds its own files, and
// ends after `seconds`.
class RunningProduct {
public:
    RunningProduct(const TempInstall &install, const QString &seconds) {
        m_process.setWorkingDirectory(install.dir());
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("exec 3<product.dat; exec sleep ") + seconds});
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("the product did not start");
    }
    ~RunningProduct() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// What the product started after the run wrote down: its directory, its arguments, and the
// data file it found. Empty when it did not start within `ms`.
QStringList startedProductSaw(const TempInstall &install, int ms) {
    QDeadlineTimer deadline(ms);
    while (!install.exists("started.txt")) {
        if (deadline.hasExpired())
            return {};
        QThread::msleep(50);
    }
    // The file is written at once by a short script; give it the moment to finish.
    QThread::msleep(200);
    return QString::fromUtf8(install.read("started.txt")).split(u'\n');
}

// Arguments a shell would take apart or expand: they must arrive as they are.
const QStringList ProductArguments{QStringLiteral("two words"), QStringLiteral("$HOME;touch pwned"),
                                   QStringLiteral("*")};

// The product's installation, with what the product does at its start written down so the
// test sees it: the directory it runs in, the data file it finds, its arguments.
void installProduct(const TempInstall &install) {
    install.write("product.dat", "old data");
    install.write("started.sh", "{ pwd -P; cat product.dat; echo; for a in \"$@\"; do echo \"$a\"; done; } "
                                "> started.txt.part && mv started.txt.part started.txt\n");
}

// What the product's start-up script passes: itself to wait for, and itself to start again.
QStringList handOffParams(qint64 pid, const QStringList &moreOptions = {}) {
    return QStringList{QStringLiteral("hide"), QString(), QStringLiteral("--wait-for-pid=%1").arg(pid)}
           << moreOptions << QStringLiteral("--then-start=/bin/sh") << QStringLiteral("started.sh")
           << ProductArguments;
}

void expectStartedWith(const TempInstall &install, const QByteArray &data) {
    const QStringList saw = startedProductSaw(install, 10000);
    ASSERT_FALSE(saw.isEmpty()) << "the product was not started again";
    const QStringList expected = QStringList{QDir(install.dir()).canonicalPath(), QString::fromUtf8(data)}
                                 << ProductArguments << QString();
    EXPECT_EQ(saw, expected) << "in the installation, with the files the run left, its arguments as given";
    EXPECT_FALSE(install.exists("pwned"));
}

const QString Question = QStringLiteral("提示");
const QString MainWindow = QStringLiteral("Orvendal-更新程序");

struct DesktopCase {
    const char *name;
    const char *productSeconds; // how long the product goes on after starting the updater
    QStringList moreOptions;
    QStringList keys; // the answers to the boxes, in order
    QByteArray dataAfter;
};

// On a desktop, where the user answers the question before installing and closes the window.
TEST(HandOff, TheUpdaterWaitsForTheProductAndStartsItAgainWhenTheWindowCloses) {
    const DesktopCase cases[] = {
        {"the product ends in a moment: updated without a question about files in use",
         "8",
         {},
         {"y"},
         "new data"},
        {"the product outlasts the wait: the file in use, answered No",
         "30",
         {"--wait-seconds=1"},
         {"y", "n"},
         "old data"},
    };
    VirtualDisplay display(VirtualDisplay::WithWindowManager);
    for (const DesktopCase &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        installProduct(site.install);
        site.publish("2.0", {{"product.dat", "new data"}});
        RunningProduct product(site.install, QString::fromLatin1(c.productSeconds));
        UpdaterProcess updater(site.install, handOffParams(product.pid(), c.moreOptions),
                               display.environment());
        for (const QString &key : c.keys) {
            const QString box = display.waitForWindow(updater.pid(), Question, EndWaitMs);
            ASSERT_FALSE(box.isEmpty()) << display.serverState().toStdString();
            display.pressKey(box, key);
            ASSERT_TRUE(display.waitForWindowGone(updater.pid(), Question, 5000));
        }
        // The run has come to its end and shows it; the user closes the window.
        if (c.dataAfter == "new data") {
            const QDeadlineTimer settled(EndWaitMs);
            while (!site.install.read("Config.ini").contains("Version=2.0") && !settled.hasExpired())
                QThread::msleep(50);
            ASSERT_TRUE(site.install.read("Config.ini").contains("Version=2.0"))
                << "the update did not finish (a question about the file in use?)";
        }
        EXPECT_FALSE(site.install.exists("started.txt")) << "not while the run goes on";
        const QString window = display.waitForWindow(updater.pid(), MainWindow, EndWaitMs);
        ASSERT_FALSE(window.isEmpty());
        display.closeThroughWindowManager(window);
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs));
        EXPECT_EQ(updater.exitCode(), 0);
        EXPECT_EQ(site.install.read("product.dat"), c.dataAfter);
        expectStartedWith(site.install, c.dataAfter);
    }
}

// Without a display, where a silent run ends by itself.
TEST(HandOff, TheProductIsStartedAgainWhenASilentRunEndsByItself) {
    const struct {
        const char *name;
        enum { SameRelease, NoAnswer, NewRelease } server;
    } cases[] = {
        {"nothing to update", decltype(cases[0].server)::SameRelease},
        {"the server gives no manifest", decltype(cases[0].server)::NoAnswer},
        {"an update that must ask, without a display to ask on", decltype(cases[0].server)::NewRelease},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        installProduct(site.install);
        if (c.server == c.NoAnswer)
            site.serveManifestBytes(QByteArray());
        else
            site.publish("2.0", {{"product.dat", c.server == c.NewRelease ? "new data" : "old data"}});
        RunningProduct product(site.install, QStringLiteral("0.3"));
        UpdaterProcess updater(site.install, handOffParams(product.pid()), environmentWithoutDisplay(), true,
                               true);
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the program must end by itself";
        EXPECT_EQ(updater.exitCode(), 0) << updater.errorOutput().toStdString();
        EXPECT_EQ(site.install.read("product.dat"), QByteArray("old data"));
        expectStartedWith(site.install, "old data");
    }
}

// A visible run that cannot start for want of a display still gives the product back.
TEST(HandOff, AVisibleRunWithoutADisplayStartsTheProductAndFailsAsBefore) {
    UpdateSite site;
    installProduct(site.install);
    RunningProduct product(site.install, QStringLiteral("0.3"));
    QStringList params = handOffParams(product.pid());
    params[0] = QStringLiteral("show");
    UpdaterProcess updater(site.install, params, environmentWithoutDisplay(), true, true);
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs));
    EXPECT_EQ(updater.exitCode(), 1);
    EXPECT_TRUE(updater.errorOutput().contains(QLatin1String("needs a display")));
    expectStartedWith(site.install, "old data");
}

TEST(HandOff, OptionsItCannotUseAreNamedAndTheRunGoesOn) {
    const struct {
        QStringList params;
        QStringList said;
    } runs[] = {
        {{"hide", "--then-start=/bin/true", "--wait-for-pid=12ab", "--wait-seconds=-1",
          "--then-strat=/bin/true", "--then-start=missing-product"},
         {"--then-start=/bin/true stands where parameter 2 belongs",
          "--wait-for-pid=12ab is not a process id", "--wait-seconds=-1 is not a number of seconds",
          "--then-strat=/bin/true is not an option",
          "missing-product could not be started (there is no such file)"}},
        {{"hide", "", "--then-start=started.sh"},
         {"started.sh could not be started (it is not an executable file)"}},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.params.join(' ').toStdString());
        UpdateSite site;
        site.install.write("started.sh", "exit 0\n");
        site.publish("1.0", {{"started.sh", "exit 0\n"}});
        UpdaterProcess updater(site.install, r.params, environmentWithoutDisplay(), true, true);
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs));
        const QString errors = updater.errorOutput();
        EXPECT_EQ(updater.exitCode(), 0) << errors.toStdString();
        for (const QString &text : r.said)
            EXPECT_TRUE(errors.contains(text)) << errors.toStdString();
        EXPECT_EQ(site.http.requests().size(), 1) << "the run went on: it fetched the manifest";
    }
}

} // namespace
