// The real updater, run silently as a host program starts it, against servers that misbehave
// in every way the table lists: the manifest's web server (huge bodies, redirects that loop or
// lead off the web, a gzip bomb, an error page sent as a success, a drip) and the FTP server
// (no greeting, lies about sizes, a trickle, a cut, a refusal). Whatever the server does, the
// run ends on its road within a bound, its memory stays bounded, the installation is as it
// was, and the update directory holds no part of a file.
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <thread>

namespace {

const QString BoxCaption = QStringLiteral("提示");
constexpr qint64 GiB = qint64(1) << 30;
// Far above what the updater holds for a manifest it refuses (its cap is 16 MiB), far below
// what reading a gigabyte into memory would take. AddressSanitizer keeps freed memory aside
// (256 MiB of it) and adds its shadow.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 MemoryLimitKiB = 768 * 1024;
#else
constexpr qint64 MemoryLimitKiB = 256 * 1024;
#endif

struct FaultCase {
    const char *name;
    // The reply to the manifest's request; none: the manifest as published.
    std::function<HttpRoute(const UpdateSite &)> manifestRoute;
    // The faults of the FTP server the manifest names; none: the site's own FTP server, which
    // the faults above keep the run from reaching.
    QStringList ftpFaults;
    // How often the run asks before installing: a download that arrived whole is offered
    // (and declined), one that failed ends the run without a question.
    int questions;
    // A functional bound: a run that never ends would hang every host that starts it.
    int boundSeconds = 20;
    int fileBytes = 4096;
    // Keys of the manifest as published, replaced or added ("File0Size=").
    QMap<QString, QString> manifestKeys = {};
    // More of Config.ini's [Update] section.
    QByteArray config = {};
    // The FTP server is never asked for the file.
    bool refusedBeforeTransfer = false;
};

void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.name;
}

// The most memory the process has held so far (VmHWM), in KiB; 0 when it has gone.
qint64 peakMemoryKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Reads the process's high-water mark every millisecond while it lives: its last reading is
// taken while the program is taking itself down, after any peak of the run.
class MemoryWatch {
public:
    explicit MemoryWatch(qint64 pid)
        : m_thread([this, pid] {
            while (!m_stop) {
                m_peakKiB = std::max<qint64>(m_peakKiB, peakMemoryKiB(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }) {}
    ~MemoryWatch() { stop(); }
    qint64 stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peakKiB;
    }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_peakKiB = 0;
    std::thread m_thread;
};

// Every file of the installation but the update directory and the program itself, with its
// bytes.
QMap<QString, QByteArray> installedFiles(const TempInstall &install) {
    QMap<QString, QByteArray> files;
    QDirIterator it(install.dir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = it.next().mid(install.dir().size());
        if (!relative.startsWith(QLatin1String("Update/")) && relative != QLatin1String("orvendal-updater"))
            files.insert(relative, install.read(relative));
    }
    return files;
}

HttpRoute redirectTo(const QString &location) {
    return HttpRoute{.status = 302, .headers = {{"Location", location}}};
}

QByteArray servedManifest(const UpdateSite &site) {
    QFile file(site.http.rootDir() + "/UpdateInfo.txt");
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no manifest published");
    return file.readAll();
}

class AgainstAFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AgainstAFault, EndsOnItsRoadAndChangesNothing) {
    const FaultCase &c = GetParam();
    UpdateSite site;
    const ReleaseFile tool{"tool.dll", QByteArray(c.fileBytes, 'n')};
    std::optional<FaultFtpServer> fault;
    QMap<QString, QString> keys = c.manifestKeys;
    if (!c.ftpFaults.isEmpty()) {
        fault.emplace(c.ftpFaults);
        fault->writeFile(tool.path, tool.bytes);
        keys.insert("FtpPort=", QString::number(fault->port()));
    }
    site.publish("9.0", {tool}, keys);
    if (!c.config.isEmpty())
        site.install.writeConfig(site.http.url(), c.config);
    if (c.manifestRoute)
        site.http.setRoute("/UpdateInfo.txt", c.manifestRoute(site));
    site.install.write("tool.dll", "old tool");
    site.install.write("plugins/helper.dll", "old helper");
    const QMap<QString, QByteArray> before = installedFiles(site.install);

    // A display where the run is to ask; elsewhere a question nobody can answer keeps the run
    // from ending, which the bound catches.
    std::optional<VirtualDisplay> display;
    if (c.questions > 0)
        display.emplace();
    UpdaterProcess updater(site.install, {"hide"}, display ? display->environment() : QProcessEnvironment());
    MemoryWatch memory(updater.pid());
    QElapsedTimer clock;
    clock.start();
    int questions = 0;
    while (!updater.waitForEnd(10) && clock.elapsed() < c.boundSeconds * 1000) {
        // No to the installation: the road that changes nothing is the one under test here.
        const QString box = display ? display->waitForWindow(updater.pid(), BoxCaption, 50) : QString();
        if (box.isEmpty())
            continue;
        ++questions;
        display->pressKey(box, "Escape");
        display->waitForWindowGone(updater.pid(), BoxCaption, 5000);
    }
    const bool ended = updater.waitForEnd(100);
    const qint64 peakKiB = memory.stop();
    std::cout << c.name << ": " << (ended ? "ended" : "still running") << " after " << clock.elapsed()
              << " ms, peak memory " << peakKiB / 1024 << " MiB, " << questions << " question(s)\n";

    ASSERT_TRUE(ended) << "the run was still going after " << c.boundSeconds << " s (waiting for an answer?)";
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_EQ(questions, c.questions) << "the run took another road";
    EXPECT_GT(peakKiB, 0) << "the memory was never read";
    EXPECT_LT(peakKiB, MemoryLimitKiB) << "the run held " << peakKiB / 1024 << " MiB";
    EXPECT_EQ(installedFiles(site.install), before) << "the installation changed";
    if (c.refusedBeforeTransfer) {
        EXPECT_FALSE(fault->commands().join(u'\n').contains("RETR")) << "the file was asked for";
    }
    // Whatever lies in the update directory is a whole file of the release.
    const QStringList staged = QDir(site.install.path("Update")).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : staged)
        EXPECT_TRUE(name == tool.path && site.install.read("Update/" + name) == tool.bytes)
            << "Update/" << name.toStdString() << " is not a whole file of the release";
}

const QString HtmlErrorPage = QStringLiteral(
    "<!DOCTYPE html>\r\n<html><head><title>Not Found</title></head>\r\n"
    "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>\r\n");

INSTANTIATE_TEST_SUITE_P(
    Faults, AgainstAFault,
    ::testing::Values(
        // The manifest's web server. Each reply counts as no answer, and a silent run then ends.
        FaultCase{"AGigabyteBodyWithItsLength",
                  [](const UpdateSite &) { return HttpRoute{.generatedBytes = GiB}; },
                  {},
                  0},
        FaultCase{
            "AGigabyteBodyWithoutALength",
            [](const UpdateSite &) { return HttpRoute{.noContentLength = true, .generatedBytes = GiB}; },
            {},
            0},
        FaultCase{"ARedirectLoop", [](const UpdateSite &) { return redirectTo("/UpdateInfo.txt"); }, {}, 0},
        // Both lead to the real manifest: followed, the run would go on to ask.
        FaultCase{"ARedirectToFtp",
                  [](const UpdateSite &site) {
                      site.ftp.writeFile("UpdateInfo.txt", servedManifest(site));
                      return redirectTo(QStringLiteral("ftp://%1:%2@127.0.0.1:%3/UpdateInfo.txt")
                                            .arg(site.ftp.user(), site.ftp.password())
                                            .arg(site.ftp.port()));
                  },
                  {},
                  0},
        FaultCase{"ARedirectToAFile",
                  [](const UpdateSite &site) {
                      return redirectTo("file://" + site.http.rootDir() + "/UpdateInfo.txt");
                  },
                  {},
                  0},
        FaultCase{"AGzipBomb",
                  [](const UpdateSite &) {
                      return HttpRoute{.headers = {{"Content-Encoding", "gzip"}}, .gzipBombBytes = GiB};
                  },
                  {},
                  0},
        FaultCase{"AnHtmlErrorPageSentAsSuccess",
                  [](const UpdateSite &) { return HttpRoute{.status = 200, .body = HtmlErrorPage.toUtf8()}; },
                  {},
                  0},
        // Slower than the low-speed limit (1 KiB/s): given up after its 30 s.
        FaultCase{"OneByteEveryFiveSeconds",
                  [](const UpdateSite &) { return HttpRoute{.dripSeconds = 5}; },
                  {},
                  0,
                  45},
        // Fast enough for the installation's speed limit, but the manifest and its signature
        // must be whole within the deadline Config.ini gives them.
        FaultCase{"AManifestStillArrivingAtItsDeadline",
                  [](const UpdateSite &) { return HttpRoute{.dripSeconds = 0.02}; },
                  {},
                  0,
                  20,
                  4096,
                  {},
                  "LowSpeedLimit=1\r\nLowSpeedTime=60\r\nManifestTimeLimit=2\r\n"},
        // A count of files far beyond the manifest's lines is no manifest: no row is built.
        FaultCase{"TwoBillionFilesInAFewLines",
                  [](const UpdateSite &site) {
                      QByteArray manifest = servedManifest(site);
                      manifest.replace("FtpFileCount=1", "FtpFileCount=2000000000");
                      return HttpRoute{.body = manifest};
                  },
                  {},
                  0},
        // The FTP server. A download that failed ends a silent run without a question.
        FaultCase{"AnFtpServerThatNeverGreets", {}, {"silent"}, 0, 60},
        FaultCase{"AnFtpServerThatClosesAfterLogin", {}, {"close-after-login"}, 0},
        FaultCase{"ADataConnectionDroppedHalfWay", {}, {"drop-half"}, 0},
        FaultCase{"A550ToRetr", {}, {"retr-550"}, 0},
        FaultCase{"AFileTrickledSlowerThanAByteASecond", {}, {"trickle=0.2"}, 0, 45},
        FaultCase{"AFileTrickledAtTwoBytesASecond", {}, {"trickle=2"}, 0, 45},
        // More bytes than the manifest promises: cut off there, and refused.
        FaultCase{"AFileLargerThanItsPromise", {}, {}, 0, 20, 256 * 1024, {{"File0Size=", "40000"}}},
        // A size above the promise is refused before the file is asked for.
        FaultCase{
            "ASizeAboveItsPromise", {}, {"size=40001"}, 0, 20, 40000, {{"File0Size=", "40000"}}, {}, true},
        // The file still arrives whole: a lie about its size or a refusal to tell it changes
        // nothing, and neither does a server that never says goodbye.
        FaultCase{"ASizeOfOne", {}, {"size=1"}, 1}, FaultCase{"ANegativeSize", {}, {"size=-5"}, 1},
        // Above what any file without a promised size may hold: refused before the transfer.
        FaultCase{"ASizeOfTwoToTheFifty", {}, {"size=1125899906842624"}, 0, 20, 4096, {}, {}, true},
        FaultCase{"ASizeThatIsText", {}, {"size=abc"}, 1}, FaultCase{"ARefusedSize", {}, {"refuse-size"}, 1},
        FaultCase{"NoAnswerToQuit", {}, {"no-quit"}, 1},
        FaultCase{"AFileTrickledAtAByteASecond", {}, {"trickle=1"}, 1, 40, 8}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
