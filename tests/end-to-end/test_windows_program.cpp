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

// The updater updates itself: Windows lets the running program be renamed but not overwritten;
// the new program, started next, finds everything current.
//
// Disabled until the Windows platform layer moves the running program aside: today the new one
// cannot be renamed over it (Windows, and Wine alike, refuse to replace a running program's
// name), so the run rolls back, and the backup's name of the running program stays behind.
TEST_F(WindowsProgram, DISABLED_TheUpdaterReplacesItsOwnRunningProgramAndTheNewOneFindsEverythingCurrent) {
    QFile built(QStringLiteral(ORVENDAL_WINDOWS_PROGRAMS "/orvendal-updater.exe"));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    // The next version: the built program with bytes after its end, which change its digests
    // and nothing of what it does.
    const QByteArray next = built.readAll() + QByteArray("\n-- orvendal-updater, next version --\n");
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
