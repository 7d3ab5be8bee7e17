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
#include "support/WineUpdaterTest.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using WindowsProgram = WineUpdaterTest;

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
    copyWindowsUpdater(site.install);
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
