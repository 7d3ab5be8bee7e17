// The updater updates itself: a release whose files include orvendal-updater, installed by the
// real program running from the installation, on a real display. The running program gets its
// backup as a second name and the new one is renamed over it like every other file, so an
// updater always stands at its path; a rollback puts the old one back; and the new program,
// started next, finds everything current.
#include "platform/FileSystem.h"
#include "support/RunOutcomes.h"
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString BoxCaption = QStringLiteral("提示");
const QString MainWindow = QStringLiteral("Orvendal-更新程序");
const QPoint CloseButton(396 + 60, 9);
constexpr int BoxWaitMs = 20000;
constexpr int EndWaitMs = 15000;

QByteArray builtBytes() {
    QFile file(builtUpdater());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the built updater");
    return file.readAll();
}

// The next version of the updater: the built program with bytes after its end, which change
// its digests and nothing of what it does.
QByteArray newUpdater() {
    return builtBytes() + QByteArray("\n-- orvendal-updater, next version --\n");
}

bool waitForOutcome(const TempInstall &install, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (!lastOutcome(install).isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

class SelfUpdate : public ::testing::Test {
protected:
    VirtualDisplay display;
    UpdateSite site{{}, true};

    void answer(UpdaterProcess &updater, const QString &key) {
        const QString box = display.waitForWindow(updater.pid(), BoxCaption, BoxWaitMs);
        ASSERT_FALSE(box.isEmpty()) << "no box appeared; " << display.serverState().toStdString();
        display.pressKey(box, key);
        ASSERT_TRUE(display.waitForWindowGone(updater.pid(), BoxCaption, 5000));
    }

    void closeWindow(UpdaterProcess &updater) {
        const QString window = display.waitForWindow(updater.pid(), MainWindow, 5000);
        ASSERT_FALSE(window.isEmpty());
        display.click(window, CloseButton.x(), CloseButton.y());
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "closing the window ends the program";
        EXPECT_EQ(updater.exitCode(), 0);
    }
};

TEST_F(SelfUpdate, TheUpdaterReplacesItselfAndTheNewOneFindsEverythingCurrent) {
    const QByteArray next = newUpdater();
    site.publish("2.0",
                 {{"Changes.txt", "Version 2.0"}, {"orvendal-updater", next}, {"tool.dll", "tool 2.0"}});
    site.install.write("Changes.txt", "Version 1.0");
    site.install.write("tool.dll", "tool 1.0");

    {
        UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
        answer(updater, "Return"); // install now? Yes
        ASSERT_TRUE(waitForOutcome(site.install, BoxWaitMs));
        EXPECT_EQ(lastOutcome(site.install), QString("updated to 2.0"));
        // The old program still runs, from its backup's inode, until it ends.
        closeWindow(updater);
    }
    EXPECT_TRUE(site.install.read("orvendal-updater") == next)
        << "the installation is not on the new program";
    EXPECT_TRUE(QFileInfo(site.install.path("orvendal-updater")).isExecutable());
    EXPECT_FALSE(site.install.exists("orvendal-updater.bak"));
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("tool 2.0"));
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=2.0"));

    // The new program, started as Orvendal starts it, finds everything current and ends.
    const int fetched = site.ftp.commands("RETR").size();
    UpdaterProcess nextRun(site.install, {"hide"}, display.environment(), false);
    ASSERT_TRUE(nextRun.waitForEnd(EndWaitMs)) << "a silent run with nothing to do ends by itself";
    EXPECT_EQ(nextRun.exitCode(), 0);
    EXPECT_EQ(site.ftp.commands("RETR").size(), fetched);
    EXPECT_EQ(lastOutcome(site.install), QString("nothing to do: every file of version 2.0 is current"));
    EXPECT_TRUE(site.install.read("orvendal-updater") == next);
}

TEST_F(SelfUpdate, DecliningPartWayPutsTheOldUpdaterBack) {
    const QByteArray old = builtBytes();
    site.publish("2.1", {{"orvendal-updater", newUpdater()}, {"held.dll", "held 2.1"}});
    site.install.write("held.dll", "held 2.0");
    QFile held(site.install.path("held.dll")); // another program has it open
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));

    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
    answer(updater, "Return"); // install now? Yes: the updater is replaced first
    answer(updater, "Escape"); // held.dll is in use: No
    ASSERT_TRUE(waitForOutcome(site.install, BoxWaitMs));
    EXPECT_TRUE(lastOutcome(site.install).startsWith("cancelled: held.dll is in use"))
        << lastOutcome(site.install).toStdString();
    closeWindow(updater);

    EXPECT_TRUE(site.install.read("orvendal-updater") == old) << "the old updater is not back";
    EXPECT_FALSE(site.install.exists("orvendal-updater.bak"));
    EXPECT_EQ(site.install.read("held.dll"), QByteArray("held 2.0"));
}

TEST_F(SelfUpdate, AFailedCheckPutsTheOldUpdaterBack) {
    const QByteArray old = builtBytes();
    site.publish("2.2", {{"orvendal-updater", newUpdater()}, {"last.dll", "last 2.2"}});
    site.install.write("last.dll", "last 2.1");

    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
    answer(updater, "Return"); // install now? Yes
    // Another program changes the last file once it is in place, before the check reads it.
    const QDeadlineTimer deadline(BoxWaitMs);
    while (!QString::fromUtf8(site.install.read("Update/update.log"))
                .contains(QRegularExpression("installed.*: last.dll")) &&
           !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_FALSE(deadline.hasExpired()) << "last.dll was never installed";
    site.install.write("last.dll", "changed behind the updater's back");
    ASSERT_TRUE(waitForOutcome(site.install, BoxWaitMs));
    EXPECT_TRUE(lastOutcome(site.install).startsWith("rolled back"))
        << lastOutcome(site.install).toStdString();
    closeWindow(updater);

    EXPECT_TRUE(site.install.read("orvendal-updater") == old) << "the old updater is not back";
    EXPECT_TRUE(QFileInfo(site.install.path("orvendal-updater")).isExecutable());
    EXPECT_FALSE(site.install.exists("orvendal-updater.bak"));
    EXPECT_EQ(site.install.read("last.dll"), QByteArray("last 2.1"));
    EXPECT_FALSE(site.install.read("Config.ini").contains("Version=2.2"));
}

// Killed just before each file step of its own replacement in turn: at every moment a runnable
// updater stands at its path (the old one or the new one), and the product's next start of it
// runs and leaves the installation whole, of one version.
TEST_F(SelfUpdate, AKillAtAnyStepOfItsOwnReplacementLeavesARunnableUpdater) {
    const QByteArray old = builtBytes();
    const QByteArray next = newUpdater();
    site.publish("2.3", {{"orvendal-updater", next}, {"tool.dll", "tool 2.3"}});
    constexpr int StepLimit = 200;
    int steps = 0;
    for (int n = 1; n <= StepLimit && steps == 0; ++n) {
        // The old version with the new one downloaded already: the sweep is over the installation.
        QDir(site.install.path("Update")).removeRecursively();
        for (const char *left : {"orvendal-updater", "orvendal-updater.bak", "tool.dll.bak"})
            QFile::remove(site.install.path(left));
        site.install.write("tool.dll", "tool 2.2");
        site.install.write("Update/orvendal-updater", next);
        site.install.write("Update/tool.dll", "tool 2.3");
        site.install.writeConfig(site.http.url(), "[Version]\r\nVersion=2.2\r\n");

        QProcessEnvironment environment = display.environment();
        environment.insert("ORVENDAL_KILL_AT_FILE_STEP", QString::number(n));
        UpdaterProcess updater(site.install, {"show", "run"}, environment);
        // The process's state is only learnt by waiting on it.
        while (!updater.waitForEnd(10)) {
            const QString box = display.waitForWindow(updater.pid(), BoxCaption, 200);
            if (!box.isEmpty()) {
                // Install now? Yes (again, should the key have come before the box took it).
                for (int tries = 0; tries < 5; ++tries) {
                    display.pressKey(box, "Return");
                    if (display.waitForWindowGone(updater.pid(), BoxCaption, 1000))
                        break;
                }
                break;
            }
        }
        const QDeadlineTimer deadline(BoxWaitMs);
        while (!updater.waitForEnd(20) && lastOutcome(site.install).isEmpty() && !deadline.hasExpired())
            continue;
        if (!updater.waitForEnd(0)) {
            ASSERT_EQ(lastOutcome(site.install), QString("updated to 2.3"))
                << site.install.read("Update/update.log").toStdString();
            steps = n - 1;
            closeWindow(updater);
            continue;
        }
        const QFileInfo program(site.install.path("orvendal-updater"));
        ASSERT_TRUE(program.isFile() && program.isExecutable())
            << "killed before step " << n << ", no updater stands at its path";
        const QByteArray bytes = site.install.read("orvendal-updater");
        ASSERT_TRUE(bytes == old || bytes == next)
            << "killed before step " << n << ", the updater is half-written";

        // The product starts it again, with its server out of reach.
        site.install.writeConfig(closedLocalServer(), site.install.read("Config.ini").contains("Version=2.3")
                                                          ? "[Version]\r\nVersion=2.3\r\n"
                                                          : "[Version]\r\nVersion=2.2\r\n");
        UpdaterProcess product(site.install, {"hide"}, display.environment(), false);
        ASSERT_TRUE(product.waitForEnd(EndWaitMs)) << "killed before step " << n;
        EXPECT_EQ(product.exitCode(), 0) << "killed before step " << n;
        const bool isNew = site.install.read("orvendal-updater") == next;
        EXPECT_EQ(site.install.read("tool.dll"), isNew ? QByteArray("tool 2.3") : QByteArray("tool 2.2"))
            << "killed before step " << n << ", two versions are mixed";
        EXPECT_FALSE(site.install.exists("orvendal-updater.bak")) << "killed before step " << n;
        EXPECT_FALSE(site.install.exists("tool.dll.bak")) << "killed before step " << n;
        EXPECT_EQ(site.install.read("Config.ini").contains("Version=2.3"), isNew)
            << "killed before step " << n;
        site.install.writeConfig(site.http.url());
    }
    EXPECT_GT(steps, 0) << "the update never ran to its end";
}

// The probe counts neither this process nor, for the updater's own program, the running of
// it; but every other holder still counts.
TEST(SelfUpdateProbe, AProgramAnotherProcessRunsIsInUseUntilItEnds) {
    QTemporaryDir dir;
    const QString program = dir.filePath("sleeper");
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    QProcess running;
    running.start(program, {"30"});
    ASSERT_TRUE(running.waitForStarted(5000));
    EXPECT_TRUE(platform::isFileInUse(program));
    EXPECT_TRUE(platform::processHolding(program).has_value());
    running.kill();
    ASSERT_TRUE(running.waitForFinished(5000));
    EXPECT_FALSE(platform::isFileInUse(program));
}

TEST_F(SelfUpdate, TheUpdatersOwnProgramRunByAnotherProcessIsInUse) {
    // A second process runs the installation's updater program (from another installation's
    // point of view, say): the updater must not replace it under that process.
    site.publish("2.2", {{"orvendal-updater", newUpdater()}});
    QFile::copy(builtUpdater(), site.install.path("orvendal-updater"));
    QProcess other;
    other.start("/bin/sh", {"-c", "exec 3<\"$1\"; echo ready; exec sleep 30", "sh",
                            site.install.path("orvendal-updater")});
    ASSERT_TRUE(other.waitForReadyRead(5000));

    UpdaterProcess updater(site.install, {"show", "run"}, display.environment(), false);
    answer(updater, "Return"); // install now? Yes
    answer(updater, "Escape"); // orvendal-updater is in use (by sh): No
    ASSERT_TRUE(waitForOutcome(site.install, BoxWaitMs));
    EXPECT_TRUE(lastOutcome(site.install).startsWith("cancelled: orvendal-updater is in use"));
    closeWindow(updater);
    EXPECT_TRUE(site.install.read("orvendal-updater") == builtBytes());
    other.kill();
    other.waitForFinished(5000);
}

} // namespace
