// Files from a web server instead of the FTP server (the manifest's DownloadUrl), against a
// real nginx: a whole update on one connection, downloads resumed after a lost connection and
// after a kill, servers without ranges or with a changed file, and every way it can go wrong
// ending on the failure road with the installation untouched.
#include "support/FormState.h"
#include "support/HostProcess.h"
#include "support/ModalAnswerer.h"
#include "support/NginxServer.h"
#include "support/RunTest.h"
#include "support/SigningKey.h"
#include "support/UpdateSite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringEncoder>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using HttpSourceTest = RunTest;

const QList<ReleaseFile> Release = {
    {"Changes.txt", "Version 3.0\r\n"},
    {"bin\\app.bin", QByteArray(1 << 20, 'a') + "end of app"},
    {"plugins\\tool.dll", "tool 3.0"},
};

// The manifest on the web server, naming `base` for the files, with each file's size.
void serveManifest(const NginxServer &nginx, const QList<ReleaseFile> &files, const QString &base,
                   QMap<QString, QString> keys = {}) {
    keys.insert("DownloadUrl=", base);
    for (int i = 0; i < files.size(); ++i) {
        const QString key = QStringLiteral("File%1Size=").arg(i);
        if (!keys.contains(key))
            keys.insert(key, QString::number(files[i].bytes.size()));
    }
    nginx.writeFile("UpdateInfo.txt", cp936(releaseManifest("3.0", files, keys)));
}

void serveFiles(const NginxServer &nginx, const QList<ReleaseFile> &files) {
    const QStringList names = servedNames(files);
    for (qsizetype i = 0; i < files.size(); ++i)
        nginx.writeFile("release/" + names.at(i), files.at(i).bytes);
}

void installOld(const TempInstall &install, const QString &server, const QByteArray &moreConfig = {}) {
    install.writeConfig(server, moreConfig);
    install.write("Changes.txt", "Version 2.0\r\n");
    install.write("bin/app.bin", "old app");
    install.write("plugins/tool.dll", "tool 2.0");
}

bool installed(const TempInstall &install, const QList<ReleaseFile> &files) {
    for (const ReleaseFile &f : files) {
        const QString path = QString(f.path).replace(u'\\', u'/');
        if (!install.exists(path) || install.read(path) != f.bytes || install.exists(path + ".bak"))
            return false;
    }
    return true;
}

bool untouched(const TempInstall &install) {
    return install.read("Changes.txt") == "Version 2.0\r\n" && install.read("bin/app.bin") == "old app" &&
           install.read("plugins/tool.dll") == "tool 2.0";
}

QList<NginxServer::Request> requestsFor(const NginxServer &nginx, const QString &name) {
    QList<NginxServer::Request> list;
    for (const NginxServer::Request &r : nginx.requests()) {
        if (r.line.contains("/release/" + name + " "))
            list.append(r);
    }
    return list;
}

TEST_F(HttpSourceTest, AWholeUpdateComesOverOneConnection) {
    NginxServer nginx;
    serveFiles(nginx, Release);
    serveManifest(nginx, Release, nginx.url("/release/"));
    TempInstall install;
    installOld(install, nginx.url(""));
    TForm1 form(install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    EXPECT_TRUE(installed(install, Release));
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QSet<QString> connections;
    for (const NginxServer::Request &r : nginx.requests()) {
        if (r.line.contains("/release/"))
            connections.insert(r.connection);
    }
    EXPECT_EQ(connections.size(), 1) << "every file on one kept-alive connection";
    EXPECT_EQ(requestsFor(nginx, "app.bin").size(), 1);
}

// Files of one name in different folders come from under by-path/ and their path, each level
// of the address encoded on its own: a space, '#', '%' and Chinese in a folder's name reach the
// file they name, and nothing of the staging is left.
TEST_F(HttpSourceTest, FilesOfOneNameComeByPathEachLevelEncoded) {
    const QList<ReleaseFile> release = Release + QList<ReleaseFile>{{"docs #1\\许可 证.txt", "licence one"},
                                                                    {"docs 100%\\许可 证.txt", "licence two"},
                                                                    {"许可 证.txt", "licence at the top"}};
    NginxServer nginx;
    serveFiles(nginx, release);
    serveManifest(nginx, release, nginx.url("/release/"));
    TempInstall install;
    installOld(install, nginx.url(""));
    TForm1 form(install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    EXPECT_TRUE(installed(install, release));
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    QStringList asked;
    for (const NginxServer::Request &r : nginx.requests()) {
        if (r.line.contains("/release/by-path/"))
            asked.append(r.line.section(u' ', 1, 1));
    }
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding("许可 证.txt"));
    EXPECT_EQ(asked, (QStringList{"/release/by-path/docs%20%231/" + name,
                                  "/release/by-path/docs%20100%25/" + name, "/release/by-path/" + name}));
}

// The connection is lost part-way through the large file: the run ends on its failure road
// (the download page is offered; No ends it) and keeps what arrived; the next run asks for the
// rest only and finishes. Where the server serves no ranges, or the file changed in between, the
// next run starts the file over and still finishes.
struct Resume {
    const char *name;
    bool ranges;
    bool fileChanges;
};

void PrintTo(const Resume &r, std::ostream *os) {
    *os << r.name;
}

class Resuming : public HttpSourceTest, public ::testing::WithParamInterface<Resume> {};

TEST_P(Resuming, AfterALostConnection) {
    const Resume c = GetParam();
    NginxServer nginx(NginxOptions{.ranges = c.ranges});
    CuttingProxy proxy(nginx.port(), 300 * 1024); // the first connection dies inside app.bin
    serveFiles(nginx, Release);
    serveManifest(nginx, Release, proxy.url("/release/"));
    TempInstall install;
    installOld(install, nginx.url(""));
    {
        TForm1 form(install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::No});
        run(form);
        EXPECT_EQ(answers.seen().size(), 1) << "the failure road asks about the download page";
        EXPECT_TRUE(untouched(install));
        EXPECT_TRUE(install.exists("Update/app.bin.orvendal-part")) << "what arrived is kept";
        EXPECT_FALSE(install.exists("Update/app.bin"));
    }

    QList<ReleaseFile> release = Release;
    if (c.fileChanges) {
        // The maker replaced the file in between: the part kept is of the old one.
        release[1].bytes = QByteArray(1 << 20, 'b') + "a new app";
        QThread::sleep(1); // a new modification time, so a new validator
        serveFiles(nginx, release);
        serveManifest(nginx, release, proxy.url("/release/"));
    }
    TForm1 form(install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    EXPECT_TRUE(installed(install, release));

    const QList<NginxServer::Request> app = requestsFor(nginx, "app.bin");
    ASSERT_EQ(app.size(), 2);
    EXPECT_FALSE(app[1].range.isEmpty()) << "the second attempt asks for the rest";
    EXPECT_FALSE(app[1].ifRange.isEmpty()) << "guarded by the validator the server gave";
    const bool resumed = c.ranges && !c.fileChanges;
    EXPECT_EQ(app[1].status, resumed ? 206 : 200);
    if (resumed) {
        EXPECT_LT(app[1].bytes, release[1].bytes.size()) << "only the rest came";
    }
    EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

INSTANTIATE_TEST_SUITE_P(HttpSource, Resuming,
                         ::testing::Values(Resume{"TheRestOnly", true, false},
                                           Resume{"ServerWithoutRanges", false, false},
                                           Resume{"FileChangedInBetween", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Killed in the middle of the large file, the next run resumes it.
TEST(HttpSourceProgram, AKilledDownloadResumes) {
    NginxServer nginx(NginxOptions{.bytesPerSecond = 400 * 1024});
    const QList<ReleaseFile> release = {{"big.bin", QByteArray(3 << 20, 'x') + "end"}};
    serveFiles(nginx, release);
    serveManifest(nginx, release, nginx.url("/release/"));
    TempInstall install;
    install.writeConfig(nginx.url(""));
    const auto startDriver = [&](QProcess &driver) {
        driver.setProgram(QStringLiteral(TEST_DRIVER));
        driver.setArguments({"0.02", install.dir(), "show", "run"});
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start();
        ASSERT_TRUE(driver.waitForStarted(5000));
    };
    {
        QProcess driver;
        startDriver(driver);
        QElapsedTimer clock;
        clock.start();
        // Until a good part of the file is there, then the hard way.
        while (clock.elapsed() < 20000) {
            const QFileInfo part(install.path("Update/big.bin.orvendal-part"));
            if (part.exists() && part.size() > (1 << 20))
                break;
            QThread::msleep(20);
        }
        driver.kill();
        driver.waitForFinished(5000);
    }
    ASSERT_TRUE(QFileInfo(install.path("Update/big.bin.orvendal-part")).size() > (1 << 20));
    {
        QProcess driver;
        startDriver(driver);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && !install.read("Config.ini").contains("Version=3.0"))
            driver.waitForFinished(100);
        driver.kill();
        driver.waitForFinished(5000);
    }
    EXPECT_EQ(install.read("big.bin"), release[0].bytes);
    const QList<NginxServer::Request> big = requestsFor(nginx, "big.bin");
    ASSERT_GE(big.size(), 2);
    EXPECT_EQ(big.last().status, 206);
    qint64 sent = 0;
    for (const NginxServer::Request &r : big)
        sent += r.bytes;
    EXPECT_LT(sent, release[0].bytes.size() * 3 / 2) << "the file was not fetched twice";
}

// Each ends on the failure road: the download page is offered (No), nothing is installed.
struct Failure {
    const char *name;
    NginxOptions options;
    QString base; // "" = the server's /release/
    QByteArray config = {};
};

void PrintTo(const Failure &f, std::ostream *os) {
    *os << f.name;
}

class Failing : public HttpSourceTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(Failing, EndOnTheFailureRoad) {
    const Failure &c = GetParam();
    if (c.options.tls && runsUnderWine())
        GTEST_SKIP() << "Wine's Schannel checks no certificate against the system's store (Windows does): "
                        "a server nobody vouches for is taken";
    NginxServer site;             // the manifest, as always
    NginxServer files(c.options); // the files, from a server that fails in its own way
    serveFiles(files, Release);
    if (QString(c.name) == "OneFileMissing")
        QFile::remove(files.rootDir() + "/release/tool.dll");
    serveManifest(site, Release, c.base.isEmpty() ? files.url("/release/") : c.base);
    TempInstall install;
    installOld(install, site.url(""), c.config);
    TForm1 form(install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::No});
    run(form);
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen().at(0).text, TForm1State::text(form, Text::ShowMessageText5));
    EXPECT_TRUE(untouched(install));
    EXPECT_FALSE(form.isVisible()) << "the program ends";
}

INSTANTIATE_TEST_SUITE_P(
    HttpSource, Failing,
    ::testing::Values(
        Failure{"OneFileMissing", {}, ""},
        Failure{"RedirectToFtp", {.redirects = {{"/release/app.bin", "ftp://127.0.0.1:1/app.bin"}}}, ""},
        Failure{"RedirectToAFile", {.redirects = {{"/release/app.bin", "file:///etc/passwd"}}}, ""},
        Failure{"NotAWebAddress", {}, "ftp://127.0.0.1:1/release/"},
        Failure{"UntrustedCertificate", {.tls = true}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HttpSourceTest, ATrustedCertificateServesOverHttps) {
    NginxServer nginx(NginxOptions{.tls = true});
    serveFiles(nginx, Release);
    serveManifest(nginx, Release, nginx.url("/release/"));
    TempInstall install;
    installOld(install, nginx.url(""),
               "CertificateFile=" + QFile::encodeName(nginx.certificateFile()) + "\r\n");
    TForm1 form(install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    EXPECT_TRUE(installed(install, Release));
#ifdef Q_OS_WIN
    // The Windows build's libcurl speaks HTTP/1.1 over Schannel.
    const char *protocol = "HTTP/1.1";
#else
    const char *protocol = "HTTP/2.0";
#endif
    for (const NginxServer::Request &r : nginx.requests())
        EXPECT_TRUE(r.line.endsWith(protocol)) << r.line.toStdString() << ": " << protocol << " over TLS";
}

// A file longer than the manifest promised is cut off and refused as a file with wrong bytes
// is: the run stops, asks nothing about the server, and keeps no part of it.
TEST_F(HttpSourceTest, AFileLargerThanPromisedIsCutOff) {
    NginxServer nginx;
    serveFiles(nginx, Release);
    serveManifest(nginx, Release, nginx.url("/release/"), {{"File1Size=", "1000"}});
    TempInstall install;
    installOld(install, nginx.url(""));
    TForm1 form(install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::No});
    run(form);
    EXPECT_TRUE(answers.seen().isEmpty());
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2));
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
    EXPECT_TRUE(untouched(install));
    EXPECT_FALSE(install.exists("Update/app.bin.orvendal-part"));
    EXPECT_FALSE(install.exists("Update/app.bin"));
}

// Every request of a run names the updater, its version and, where the installation names one,
// its product after the designed name, as a maker's log counts them: the manifest, its signature
// and each file alike.
TEST_F(HttpSourceTest, EveryRequestNamesTheUpdaterItsVersionAndTheProduct) {
    const QString designed =
        QStringLiteral("Mozilla/3.0 (compatible; Indy Library) orvendal-updater/" ORVENDAL_VERSION);
    const struct {
        const char *name;
        QByteArray product; // signed for and expected by the installation; none: unsigned
        QString agent;
        QStringList paths;
    } cases[] = {
        {"signed, a product",
         "Acme Writer",
         designed + " (Acme Writer)",
         {"/UpdateInfo.txt", "/UpdateInfo.txt.minisig", "/release/Changes.txt", "/release/app.bin",
          "/release/tool.dll"}},
        {"unsigned, no product",
         QByteArray(),
         designed,
         {"/UpdateInfo.txt", "/release/Changes.txt", "/release/app.bin", "/release/tool.dll"}},
    };
    for (const auto &c : cases) {
        NginxServer nginx;
        serveFiles(nginx, Release);
        // A signed release gives every file its SHA-256.
        QMap<QString, QString> sha256s;
        for (int i = 0; i < Release.size(); ++i)
            sha256s.insert(
                QStringLiteral("File%1SHA256=").arg(i),
                QString::fromLatin1(
                    QCryptographicHash::hash(Release[i].bytes, QCryptographicHash::Sha256).toHex()));
        serveManifest(nginx, Release, nginx.url("/release/"), sha256s);
        SigningKey key;
        QByteArray config;
        if (!c.product.isEmpty()) {
            key.sign(nginx.rootDir() + "/UpdateInfo.txt", "timestamp:1700000000\tproduct:" + c.product);
            config = "PublicKey=" + key.publicKey() + "\r\nProduct=" + c.product + "\r\n";
        }
        TempInstall install;
        installOld(install, nginx.url(""), config);
        TForm1 form(install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::Yes});
        run(form);

        EXPECT_TRUE(installed(install, Release)) << c.name;
        QStringList paths;
        for (const NginxServer::Request &r : nginx.requests()) {
            paths.append(r.line.section(u' ', 1, 1));
            EXPECT_EQ(r.userAgent, c.agent) << c.name << ": " << r.line.toStdString();
        }
        EXPECT_EQ(paths, c.paths) << c.name;
    }
}

} // namespace

namespace {
// A release of many files, as a real one has: every file on the one connection the first
// opened, over plain HTTP and over HTTPS (HTTP/2).
struct ManyFiles {
    const char *name;
    bool tls;
};

class ManyFilesOneConnection : public RunTest, public ::testing::WithParamInterface<ManyFiles> {};

TEST_P(ManyFilesOneConnection, EveryFileOnOneConnection) {
    NginxServer nginx(NginxOptions{.tls = GetParam().tls});
    QList<ReleaseFile> files;
    for (int i = 0; i < 30; ++i)
        files.append(
            {QStringLiteral("bin\\part%1.bin").arg(i), QByteArray(256 * 1024 + i, char('a' + i % 26))});
    serveFiles(nginx, files);
    serveManifest(nginx, files, nginx.url("/release/"));
    TempInstall install;
    installOld(install, nginx.url(""),
               GetParam().tls ? "CertificateFile=" + QFile::encodeName(nginx.certificateFile()) + "\r\n"
                              : QByteArray());
    TForm1 form(install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    EXPECT_TRUE(installed(install, files));
    QSet<QString> connections;
    int fetched = 0;
    for (const NginxServer::Request &r : nginx.requests()) {
        if (r.line.contains("/release/")) {
            connections.insert(r.connection);
            ++fetched;
        }
    }
    EXPECT_EQ(fetched, files.size());
    EXPECT_EQ(connections.size(), 1) << "every file on one kept-alive connection";
}

INSTANTIATE_TEST_SUITE_P(HttpSource, ManyFilesOneConnection,
                         ::testing::Values(ManyFiles{"Http", false}, ManyFiles{"Https", true}),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
