// The real orvendal-updater.exe of the Windows build under Wine, on a virtual X display with
// openbox, driven from here: the servers run on this side on 127.0.0.1 (a Windows process cannot
// start them), the installation lies in a temporary directory with the program and its DLLs
// beside the product's files, as a maker ships them, and the boxes are answered by their keys.
// Another Windows process holds a file where the in-use question is asked about.
//
// Built only when the Linux build is told where a Windows build lies (ORVENDAL_WINDOWS_BUILD,
// which scripts/test --windows sets). All cases share one Wine prefix, made once: its first
// start takes many seconds.
#include "support/NginxServer.h"
#include "support/RunOutcomes.h"
#include "support/UpdateSite.h"
#include "support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

const QString MainWindow = QStringLiteral("Orvendal-更新程序");
const QString BoxCaption = QStringLiteral("提示");
const QString ErrorCaption = QStringLiteral("Orvendal升级程序");
// The close button of the window's caption strip, where a person clicks it.
const QPoint CloseButton(396 + 60, 9);
// Wine starts slower than a Linux program, more so while its prefix settles.
constexpr int WindowWaitMs = 60000;
constexpr int BoxWaitMs = 30000;
constexpr int EndWaitMs = 20000;

// The environment of a Windows program on the display: Wine's prefix, none of its debugging
// channels, no offer to install Mono or Gecko (nothing here needs them), and no Qt platform
// chosen for it (the Windows build has its own).
QProcessEnvironment wineEnvironment(QProcessEnvironment env) {
    env.insert(QStringLiteral("WINEPREFIX"), QStringLiteral(TEST_WINE_PREFIX));
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// Runs a Wine tool of the prefix to its end (wineboot, wineserver).
void runWineTool(const QString &tool, const QStringList &arguments) {
    QProcess process;
    process.setProcessEnvironment(wineEnvironment(QProcessEnvironment::systemEnvironment()));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error(tool.toStdString() + " did not start; is the wine package installed?");
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished(5000);
        throw std::runtime_error(tool.toStdString() + " did not finish");
    }
}

// The prefix is made by the first case that needs it; later ones (and other cases of this
// program waiting on the lock) find it ready.
void makePrefix() {
    QDir().mkpath(QFileInfo(QStringLiteral(TEST_WINE_PREFIX)).absolutePath());
    QLockFile lock(QStringLiteral(TEST_WINE_PREFIX ".lock"));
    lock.setStaleLockTime(0);
    if (!lock.lock())
        throw std::runtime_error("cannot lock the Wine prefix");
    if (QFileInfo::exists(QStringLiteral(TEST_WINE_PREFIX "/system.reg")))
        return;
    runWineTool(QStringLiteral("wineboot"), {QStringLiteral("--init")});
    // wineboot returns before the prefix is written out; the server's end says it is.
    runWineTool(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    if (!QFileInfo::exists(QStringLiteral(TEST_WINE_PREFIX "/system.reg")))
        throw std::runtime_error("wineboot made no prefix in " TEST_WINE_PREFIX);
}

// A Linux path as a Windows program of the prefix names it: drive Z: is the root.
QString windowsPath(const QString &path) {
    return QStringLiteral("Z:") + QFileInfo(path).absoluteFilePath().replace(u'/', u'\\');
}

// The Windows program and what it needs beside it to start (the Qt and library DLLs, the
// platform plugin, the picture plugin), copied into the installation.
void copyWindowsProgram(const TempInstall &install) {
    const QDir from(QStringLiteral(ORVENDAL_WINDOWS_PROGRAMS));
    if (!from.exists(QStringLiteral("orvendal-updater.exe")))
        throw std::runtime_error("no orvendal-updater.exe in " ORVENDAL_WINDOWS_PROGRAMS
                                 "; build it with scripts/build --windows");
    QStringList files = from.entryList({QStringLiteral("*.dll")}, QDir::Files);
    files << QStringLiteral("orvendal-updater.exe") << QStringLiteral("platforms/qwindows.dll")
          << QStringLiteral("imageformats/qjpeg.dll");
    for (const QString &name : files) {
        const QString target = install.path(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(from.filePath(name), target))
            throw std::runtime_error("cannot copy " + name.toStdString() + " into the installation");
    }
}

// A Windows program run by Wine from the Linux side. What is still running at the end is killed.
class WineProcess {
public:
    WineProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                const QString &workingDirectory) {
        m_process.setProcessEnvironment(wineEnvironment(environment));
        m_process.setWorkingDirectory(workingDirectory);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("wine"), QStringList{program} + arguments);
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("wine did not start; is the wine package installed?");
    }
    ~WineProcess() { kill(); }
    WineProcess(const WineProcess &) = delete;
    WineProcess &operator=(const WineProcess &) = delete;

    // Wine runs the Windows program in the process it was started as: its windows say this id.
    qint64 pid() const { return m_process.processId(); }
    bool waitForEnd(int ms) {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
    }
    // The Windows exit code of a program that ended, -1 for a crash or a kill.
    int exitCode() const {
        if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    // The next line it writes, waiting up to `ms`.
    QByteArray readLine(int ms) {
        const QDeadlineTimer deadline(ms);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        return m_process.readLine().trimmed();
    }
    void closeInput() { m_process.closeWriteChannel(); }
    void kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

// The test's helper of the Windows build that opens a file for reading and writing and keeps it
// until its input ends: another Windows program holding a file of the product. It lets others
// read the file, as a running program lets them read its own, or shares nothing at all.
class WindowsHolder {
public:
    enum Sharing { OthersMayRead, Nothing };
    WindowsHolder(const QString &path, Sharing sharing, const QProcessEnvironment &environment)
        : m_process(QStringLiteral(TEST_WINDOWS_HOLD_FILE),
                    sharing == OthersMayRead ? QStringList{windowsPath(path), QStringLiteral("read")}
                                             : QStringList{windowsPath(path)},
                    environment, QDir::tempPath()) {
        m_held = m_process.readLine(WindowWaitMs) == "held";
    }
    bool held() const { return m_held; }
    // Closes the file: the holder ends.
    bool release() {
        m_process.closeInput();
        return m_process.waitForEnd(EndWaitMs) && m_process.exitCode() == 0;
    }

private:
    WineProcess m_process;
    bool m_held = false;
};

bool logSays(const TempInstall &install, const QRegularExpression &line) {
    return install.exists("Update/update.log") &&
           QString::fromUtf8(install.read("Update/update.log")).contains(line);
}

QString waitForOutcome(const TempInstall &install, int ms) {
    const QDeadlineTimer deadline(ms);
    while (lastOutcome(install).isEmpty() && !deadline.hasExpired())
        QThread::msleep(100);
    return lastOutcome(install);
}

class WindowsProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { makePrefix(); }

    void TearDown() override {
        m_updater.reset();
        // Whatever of this prefix still runs (Wine's own services, a helper) goes with the case,
        // so that the next one starts on its own display.
        runWineTool(QStringLiteral("wineserver"), {QStringLiteral("-k")});
    }

    // The updater of the Windows build, started in the installation as the product starts it.
    WineProcess &startUpdater(const TempInstall &install, const QStringList &params) {
        copyWindowsProgram(install);
        m_updater = std::make_unique<WineProcess>(install.path("orvendal-updater.exe"), params,
                                                  display.environment(), install.dir());
        return *m_updater;
    }

    // For a failure's message: the windows the updater shows and what its record says.
    std::string state(const WineProcess &updater) const {
        QStringList windows;
        for (const VirtualDisplay::Window &w : display.shownWindows(updater.pid()))
            windows << w.title;
        return QStringLiteral("windows shown: \"%1\"; %2; the run's record:\n%3")
            .arg(windows.join(QStringLiteral("\", \"")), display.serverState(),
                 site.install.exists("Update/update.log")
                     ? QString::fromUtf8(site.install.read("Update/update.log"))
                     : QStringLiteral("(none)"))
            .toStdString();
    }

    // Waits for the question box, types the key to whatever has the keyboard (as a person
    // does) and checks that the box went.
    void answer(WineProcess &updater, const QString &key) {
        const QString box = display.waitForWindow(updater.pid(), BoxCaption, BoxWaitMs);
        ASSERT_FALSE(box.isEmpty()) << "no box appeared; " << state(updater);
        ASSERT_FALSE(display.waitForWindow(updater.pid(), MainWindow, WindowWaitMs).isEmpty())
            << "the window is not shown under its box";
        display.pressKey(box, key);
        ASSERT_TRUE(display.waitForWindowGone(updater.pid(), BoxCaption, BoxWaitMs))
            << "the key " << key.toStdString() << " did not answer the box";
    }

    // Esc closes the window, which ends the program.
    void closeWindow(WineProcess &updater) {
        const QString window = display.waitForWindow(updater.pid(), MainWindow, WindowWaitMs);
        ASSERT_FALSE(window.isEmpty()) << "the window is not shown";
        display.click(window, CloseButton.x(), CloseButton.y());
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs))
            << "closing the window ends the program; focus on " << display.focusedWindow().toStdString()
            << " not " << window.toStdString() << "; " << state(updater);
        EXPECT_EQ(updater.exitCode(), 0);
    }

    VirtualDisplay display{VirtualDisplay::WithWindowManager};
    UpdateSite site{{}, true};

private:
    std::unique_ptr<WineProcess> m_updater;
};

const QList<ReleaseFile> ThreeFiles = {
    {"Orvendal.exe", QByteArrayLiteral("new exe\r\n\x00\x01\xff binary")},
    {"plugins\\tool.dll", "new tool"},
    {"extras\\new\\added.dat", "a file that was not there before"},
};

TEST_F(WindowsProgram, AWholeUpdateByFtpIsInstalledAfterYesAndItsVersionRecorded) {
    site.publish("2.5", ThreeFiles);
    site.install.write("Orvendal.exe", "old exe");
    site.install.write("plugins/tool.dll", "old tool");
    WineProcess &updater = startUpdater(site.install, {"show", "run"});

    answer(updater, "y"); // install now? Yes
    EXPECT_EQ(waitForOutcome(site.install, EndWaitMs), QString("updated to 2.5"));
    closeWindow(updater);

    for (const ReleaseFile &f : ThreeFiles) {
        const QString path = QString(f.path).replace('\\', '/');
        EXPECT_EQ(site.install.read(path), f.bytes) << path.toStdString();
        EXPECT_FALSE(site.install.exists(path + ".bak")) << path.toStdString();
    }
    EXPECT_TRUE(site.install.read("Config.ini").contains("[Version]\r\nVersion=2.5\r\n"));
    EXPECT_EQ(site.ftp.commands("RETR").size(), 3);
    EXPECT_FALSE(site.install.exists("Update/orvendal-installation.journal"));
    EXPECT_FALSE(site.install.exists("orvendal-updater.lock")) << "the lock goes with the program";
}

// Windows refuses to let a file another program holds be written: the run asks, and Yes after
// the program let go installs it.
TEST_F(WindowsProgram, AFileHeldByAnotherWindowsProgramIsAskedAboutAndReplacedOnceReleased) {
    site.publish("3.0", {{"a.dll", "new a"}, {"held.dll", "new held"}});
    site.install.write("a.dll", "old a");
    site.install.write("held.dll", "old held");
    WindowsHolder holder(site.install.path("held.dll"), WindowsHolder::OthersMayRead, display.environment());
    ASSERT_TRUE(holder.held()) << "the helper could not hold the file";
    WineProcess &updater = startUpdater(site.install, {"show", "run"});

    answer(updater, "y"); // install now? Yes
    // The in-use question: the file held is not touched while it is asked.
    ASSERT_FALSE(display.waitForWindow(updater.pid(), BoxCaption, BoxWaitMs).isEmpty())
        << "no question about the file in use; " << state(updater);
    EXPECT_EQ(site.install.read("held.dll"), QByteArray("old held"));
    EXPECT_TRUE(logSays(site.install, QRegularExpression("installed.*: a.dll")));
    EXPECT_FALSE(logSays(site.install, QRegularExpression("installed.*: held.dll")));
    EXPECT_TRUE(lastOutcome(site.install).isEmpty()) << lastOutcome(site.install).toStdString();

    ASSERT_TRUE(holder.release());
    answer(updater, "y"); // closed it: go on
    EXPECT_EQ(waitForOutcome(site.install, EndWaitMs), QString("updated to 3.0"));
    closeWindow(updater);

    EXPECT_EQ(site.install.read("held.dll"), QByteArray("new held"));
    EXPECT_EQ(site.install.read("a.dll"), QByteArray("new a"));
    EXPECT_FALSE(site.install.exists("held.dll.bak"));
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=3.0"));
}

TEST_F(WindowsProgram, NoToAFileHeldByAnotherWindowsProgramPutsEveryFileBack) {
    site.publish("3.1", {{"a.dll", "new a"}, {"held.dll", "new held"}});
    site.install.write("a.dll", "old a");
    site.install.write("held.dll", "old held");
    const QByteArray configBefore = site.install.read("Config.ini");
    WindowsHolder holder(site.install.path("held.dll"), WindowsHolder::OthersMayRead, display.environment());
    ASSERT_TRUE(holder.held()) << "the helper could not hold the file";
    WineProcess &updater = startUpdater(site.install, {"show", "run"});

    answer(updater, "y"); // install now? Yes
    answer(updater, "n"); // held.dll is in use: No
    EXPECT_TRUE(waitForOutcome(site.install, EndWaitMs).startsWith("cancelled: held.dll is in use"))
        << lastOutcome(site.install).toStdString();
    closeWindow(updater);
    ASSERT_TRUE(holder.release());

    EXPECT_EQ(site.install.read("a.dll"), QByteArray("old a"));
    EXPECT_EQ(site.install.read("held.dll"), QByteArray("old held"));
    EXPECT_FALSE(site.install.exists("a.dll.bak"));
    EXPECT_EQ(site.install.read("Config.ini"), configBefore);
}

// A file held without any sharing cannot even be read, so whether it is current cannot be told:
// the planning reports it, as it reports any file it cannot read, before anything is changed.
// (On Linux a held file can always be read; there this road is only taken by missing rights.)
TEST_F(WindowsProgram, AFileHeldWithoutSharingIsReportedUnreadableAndNothingChanges) {
    site.publish("3.2", {{"a.dll", "new a"}, {"held.dll", "new held"}});
    site.install.write("a.dll", "old a");
    site.install.write("held.dll", "old held");
    const QByteArray configBefore = site.install.read("Config.ini");
    WindowsHolder holder(site.install.path("held.dll"), WindowsHolder::Nothing, display.environment());
    ASSERT_TRUE(holder.held()) << "the helper could not hold the file";
    WineProcess &updater = startUpdater(site.install, {"show", "run"});

    const QString box = display.waitForWindow(updater.pid(), ErrorCaption, BoxWaitMs);
    ASSERT_FALSE(box.isEmpty()) << "no error box appeared; " << state(updater);
    EXPECT_TRUE(lastOutcome(site.install).contains(QRegularExpression("held.dll.*Sharing violation")))
        << lastOutcome(site.install).toStdString();
    display.pressKey(box, QStringLiteral("Return"));
    ASSERT_TRUE(display.waitForWindowGone(updater.pid(), ErrorCaption, BoxWaitMs));
    EXPECT_FALSE(updater.waitForEnd(1500)) << "the window stays for another Start";
    closeWindow(updater);
    ASSERT_TRUE(holder.release());

    EXPECT_EQ(site.install.read("a.dll"), QByteArray("old a"));
    EXPECT_EQ(site.install.read("held.dll"), QByteArray("old held"));
    EXPECT_TRUE(site.ftp.commands("RETR").isEmpty());
    EXPECT_EQ(site.install.read("Config.ini"), configBefore);
}

TEST_F(WindowsProgram, AFileThatFailsItsCheckAfterInstallationIsRolledBack) {
    site.publish("4.0", {{"first.dll", "first 4.0"}, {"last.dll", "last 4.0"}});
    site.install.write("first.dll", "first 3.9");
    site.install.write("last.dll", "last 3.9");
    WineProcess &updater = startUpdater(site.install, {"show", "run"});

    answer(updater, "y"); // install now? Yes
    // Another program changes the last file once it is in place, before the check reads it.
    const QDeadlineTimer deadline(EndWaitMs);
    while (!logSays(site.install, QRegularExpression("installed.*: last.dll")) && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_FALSE(deadline.hasExpired()) << "last.dll was never installed";
    site.install.write("last.dll", "changed behind the updater's back");
    EXPECT_TRUE(waitForOutcome(site.install, EndWaitMs).startsWith("rolled back: last.dll failed its check"))
        << lastOutcome(site.install).toStdString();
    closeWindow(updater);

    EXPECT_EQ(site.install.read("first.dll"), QByteArray("first 3.9"));
    EXPECT_EQ(site.install.read("last.dll"), QByteArray("last 3.9"));
    EXPECT_FALSE(site.install.exists("first.dll.bak"));
    EXPECT_FALSE(site.install.exists("last.dll.bak"));
    EXPECT_FALSE(site.install.read("Config.ini").contains("Version=4.0"));
}

// The names in the installation's top folder that end as `ending`.
QStringList namesEndingIn(const TempInstall &install, const QString &ending) {
    return QDir(install.dir())
        .entryList({QLatin1Char('*') + ending}, QDir::Files | QDir::Hidden | QDir::System);
}

// The built updater's bytes, and those of its next version: bytes after its end, which change
// its digests and nothing of what it does.
QByteArray builtUpdater() {
    QFile built(QStringLiteral(ORVENDAL_WINDOWS_PROGRAMS "/orvendal-updater.exe"));
    if (!built.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the built orvendal-updater.exe");
    return built.readAll();
}
QByteArray nextUpdater() {
    return builtUpdater() + QByteArray("\n-- orvendal-updater, next version --\n");
}

// The updater updates itself: Windows lets the running program be renamed but neither replaced
// nor removed, so it moves to its backup's name for the new one to take its own, and the commit
// sets it aside under a hidden name; the new program, started next, removes that, and finds
// everything current.
TEST_F(WindowsProgram, TheUpdaterReplacesItsOwnRunningProgramAndTheNewOneFindsEverythingCurrent) {
    const QByteArray next = nextUpdater();
    site.publish("2.0", {{"orvendal-updater.exe", next}, {"tool.dll", "tool 2.0"}});
    site.install.write("tool.dll", "tool 1.0");
    {
        WineProcess &updater = startUpdater(site.install, {"show", "run"});
        answer(updater, "y"); // install now? Yes
        EXPECT_EQ(waitForOutcome(site.install, EndWaitMs), QString("updated to 2.0")) << state(updater);
        closeWindow(updater);
    }
    EXPECT_TRUE(site.install.read("orvendal-updater.exe") == next)
        << "the installation is not on the new program";
    EXPECT_FALSE(site.install.exists("orvendal-updater.exe.bak"));
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("tool 2.0"));
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=2.0"));

    // The new program, started as the product starts it, finds everything current and ends.
    const int fetched = site.ftp.commands("RETR").size();
    WineProcess nextRun(site.install.path("orvendal-updater.exe"), {"hide"}, display.environment(),
                        site.install.dir());
    ASSERT_TRUE(nextRun.waitForEnd(EndWaitMs)) << "a silent run with nothing to do ends by itself";
    EXPECT_EQ(nextRun.exitCode(), 0);
    EXPECT_EQ(site.ftp.commands("RETR").size(), fetched);
    EXPECT_EQ(lastOutcome(site.install), QString("nothing to do: every file of version 2.0 is current"));
    EXPECT_EQ(namesEndingIn(site.install, ".orvendal-old"), QStringList())
        << "the old program set aside is still there";
    EXPECT_EQ(namesEndingIn(site.install, ".bak"), QStringList());
}

// Declined part-way, after it was replaced: the running program, which had only moved to its
// backup's name, is renamed back, and nothing is left beside it, not even while it still runs.
TEST_F(WindowsProgram, DecliningPartWayRenamesTheRunningUpdaterBack) {
    const QByteArray old = builtUpdater();
    site.publish("2.1", {{"orvendal-updater.exe", nextUpdater()}, {"held.dll", "held 2.1"}});
    site.install.write("held.dll", "held 2.0");
    WindowsHolder holder(site.install.path("held.dll"), WindowsHolder::OthersMayRead, display.environment());
    ASSERT_TRUE(holder.held()) << "the helper could not hold the file";
    WineProcess &updater = startUpdater(site.install, {"show", "run"});

    answer(updater, "y"); // install now? Yes: the updater is replaced first
    answer(updater, "n"); // held.dll is in use: No
    EXPECT_TRUE(waitForOutcome(site.install, EndWaitMs).startsWith("cancelled: held.dll is in use"))
        << lastOutcome(site.install).toStdString();
    EXPECT_TRUE(site.install.read("orvendal-updater.exe") == old) << "the old updater is not back";
    EXPECT_EQ(namesEndingIn(site.install, ".bak"), QStringList());
    EXPECT_EQ(namesEndingIn(site.install, ".orvendal-old"), QStringList());
    closeWindow(updater);
    ASSERT_TRUE(holder.release());
    EXPECT_TRUE(site.install.read("orvendal-updater.exe") == old);
    EXPECT_EQ(site.install.read("held.dll"), QByteArray("held 2.0"));
}

// Killed just before each file step of its own replacement in turn, and started again as the
// product starts it: the installation is whole and of one version, with no backup left. In the
// one step between the running program's two renames no program stands at its path: the old one
// lies whole under its backup's name, and started from there it puts itself back and finishes
// the recovery.
TEST_F(WindowsProgram, AKillAtAnyStepOfItsOwnReplacementIsRecoveredByTheNextStart) {
    const QByteArray old = builtUpdater();
    const QByteArray next = nextUpdater();
    site.publish("2.3", {{"orvendal-updater.exe", next}, {"tool.dll", "tool 2.3"}});
    copyWindowsProgram(site.install);
    constexpr int StepLimit = 80;
    int steps = 0;
    int emptyNames = 0;
    for (int n = 1; n <= StepLimit && steps == 0; ++n) {
        // The old version with the new one downloaded already: the sweep is over the installation.
        QDir(site.install.path("Update")).removeRecursively();
        for (const QString &left : namesEndingIn(site.install, ".bak") +
                                       namesEndingIn(site.install, ".orvendal-old") +
                                       namesEndingIn(site.install, ".orvendal-new"))
            QFile::remove(site.install.path(left));
        site.install.write("orvendal-updater.exe", old);
        site.install.write("tool.dll", "tool 2.2");
        site.install.write("Update/orvendal-updater.exe", next);
        site.install.write("Update/tool.dll", "tool 2.3");
        site.install.writeConfig(site.http.url(), "[Version]\r\nVersion=2.2\r\n");

        QProcessEnvironment environment = display.environment();
        environment.insert("ORVENDAL_KILL_AT_FILE_STEP", QString::number(n));
        WineProcess updater(site.install.path("orvendal-updater.exe"), {"show", "run"}, environment,
                            site.install.dir());
        // The process's state is only learnt by waiting on it.
        while (!updater.waitForEnd(10)) {
            const QString box = display.waitForWindow(updater.pid(), BoxCaption, 200);
            if (!box.isEmpty()) {
                // Install now? Yes (again, should the key have come before the box took it).
                for (int tries = 0; tries < 5; ++tries) {
                    display.pressKey(box, "y");
                    if (display.waitForWindowGone(updater.pid(), BoxCaption, 2000))
                        break;
                }
                break;
            }
        }
        const QDeadlineTimer deadline(EndWaitMs);
        while (!updater.waitForEnd(20) && lastOutcome(site.install).isEmpty() && !deadline.hasExpired())
            continue;
        if (!updater.waitForEnd(0)) {
            ASSERT_EQ(lastOutcome(site.install), QString("updated to 2.3")) << state(updater);
            steps = n - 1;
            closeWindow(updater);
            continue;
        }
        QString restarted = QStringLiteral("orvendal-updater.exe");
        if (!site.install.exists("orvendal-updater.exe")) {
            ++emptyNames;
            ASSERT_TRUE(site.install.read("orvendal-updater.exe.bak") == old)
                << "killed before step " << n << ", the old updater is not whole under its backup's name";
            restarted = QStringLiteral("orvendal-updater.exe.bak");
        } else {
            const QByteArray bytes = site.install.read("orvendal-updater.exe");
            ASSERT_TRUE(bytes == old || bytes == next)
                << "killed before step " << n << ", the updater is half-written";
        }

        // Started again, with its server out of reach.
        site.install.writeConfig(closedLocalServer(), site.install.read("Config.ini").contains("Version=2.3")
                                                          ? "[Version]\r\nVersion=2.3\r\n"
                                                          : "[Version]\r\nVersion=2.2\r\n");
        WineProcess product(site.install.path(restarted), {"hide"}, display.environment(),
                            site.install.dir());
        ASSERT_TRUE(product.waitForEnd(EndWaitMs)) << "killed before step " << n;
        EXPECT_EQ(product.exitCode(), 0) << "killed before step " << n;
        const bool isNew = site.install.read("orvendal-updater.exe") == next;
        EXPECT_TRUE(isNew || site.install.read("orvendal-updater.exe") == old) << "killed before step " << n;
        EXPECT_EQ(site.install.read("tool.dll"), isNew ? QByteArray("tool 2.3") : QByteArray("tool 2.2"))
            << "killed before step " << n << ", two versions are mixed";
        EXPECT_EQ(namesEndingIn(site.install, ".bak"), QStringList()) << "killed before step " << n;
        EXPECT_FALSE(site.install.exists("orvendal-updater.exe.orvendal-new")) << "killed before step " << n;
        EXPECT_FALSE(site.install.exists("tool.dll.orvendal-new")) << "killed before step " << n;
        EXPECT_EQ(site.install.read("Config.ini").contains("Version=2.3"), isNew)
            << "killed before step " << n;
    }
    EXPECT_GT(steps, 0) << "the update never ran to its end";
    EXPECT_EQ(emptyNames, 1) << "the program's name is empty at one step only, between its two renames";
}

// An address of the web server by the name its certificate gives it: libcurl over Schannel
// matches the certificate's host names, not its IP addresses. localhost is this machine.
QString byName(const NginxServer &nginx, const QString &path) {
    return nginx.url(path).replace(QStringLiteral("://127.0.0.1:"), QStringLiteral("://localhost:"));
}

// Serves a release over HTTPS from nginx: the files under release/ and the manifest naming them
// there (its DownloadUrl) with their sizes.
void serveOverHttps(const NginxServer &nginx, const QString &version, const QList<ReleaseFile> &release) {
    const QStringList names = servedNames(release);
    for (qsizetype i = 0; i < release.size(); ++i)
        nginx.writeFile("release/" + names.at(i), release.at(i).bytes);
    QMap<QString, QString> keys{{"DownloadUrl=", byName(nginx, "/release/")}};
    for (int i = 0; i < release.size(); ++i)
        keys.insert(QStringLiteral("File%1Size=").arg(i), QString::number(release[i].bytes.size()));
    nginx.writeFile("UpdateInfo.txt", QStringEncoder("GBK").encode(releaseManifest(version, release, keys)));
}

// The manifest and the files from a web server over HTTPS, its certificate trusted through
// Config.ini's CertificateFile: libcurl over Windows' own TLS (Schannel) then checks the server
// against that file alone, as it does on Windows.
TEST_F(WindowsProgram, AWholeUpdateByHttpsTrustsTheCertificateFileNamed) {
    NginxServer nginx(NginxOptions{.tls = true});
    const QList<ReleaseFile> release = {{"Changes.txt", "Version 5.0\r\n"},
                                        {"bin\\app.bin", QByteArray(1 << 20, 'a') + "end of app"}};
    serveOverHttps(nginx, "5.0", release);
    site.install.writeConfig(byName(nginx, ""),
                             "CertificateFile=" + windowsPath(nginx.certificateFile()).toUtf8() + "\r\n");
    site.install.write("Changes.txt", "Version 4.0\r\n");
    site.install.write("bin/app.bin", "old app");
    WineProcess &updater = startUpdater(site.install, {"show", "run"});

    answer(updater, "y"); // install now? Yes
    EXPECT_EQ(waitForOutcome(site.install, EndWaitMs), QString("updated to 5.0"));
    closeWindow(updater);

    for (const ReleaseFile &f : release)
        EXPECT_EQ(site.install.read(QString(f.path).replace('\\', '/')), f.bytes) << f.path.toStdString();
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=5.0"));
    EXPECT_TRUE(site.ftp.commands().isEmpty());
    QStringList fetched;
    for (const NginxServer::Request &r : nginx.requests()) {
        if (r.status == 200)
            fetched << r.line.section(u' ', 1, 1);
    }
    EXPECT_EQ(fetched, (QStringList{"/UpdateInfo.txt", "/release/Changes.txt", "/release/app.bin"}));
}

// A certificate file that does not vouch for the server (another server's) is refused before a
// request is sent, and nothing changes.
TEST_F(WindowsProgram, AnHttpsServerTheCertificateFileDoesNotVouchForChangesNothing) {
    NginxServer nginx(NginxOptions{.tls = true});
    const NginxServer other(NginxOptions{.tls = true});
    serveOverHttps(nginx, "5.1", {{"Changes.txt", "Version 5.1\r\n"}});
    site.install.writeConfig(byName(nginx, ""),
                             "CertificateFile=" + windowsPath(other.certificateFile()).toUtf8() + "\r\n");
    site.install.write("Changes.txt", "Version 4.0\r\n");
    const QByteArray configBefore = site.install.read("Config.ini");
    WineProcess &updater = startUpdater(site.install, {"show", "run"});

    EXPECT_EQ(waitForOutcome(site.install, EndWaitMs),
              QString("failed: the update information could not be fetched"));
    EXPECT_TRUE(nginx.requests().isEmpty()) << "a request passed a handshake that should have failed";
    closeWindow(updater);
    EXPECT_EQ(site.install.read("Changes.txt"), QByteArray("Version 4.0\r\n"));
    EXPECT_EQ(site.install.read("Config.ini"), configBefore);
}

} // namespace
