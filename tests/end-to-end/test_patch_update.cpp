// Updates by patches from end to end: the real publisher writes patches from the installed
// release (--patches-from), a real FTP server or nginx serves them, and the updater's window
// installs the new release having fetched only the patches. When a patch cannot be used (the
// installed file is not its base, the patch is damaged or missing, it makes other bytes), the
// whole file is fetched, once, and the update still succeeds. Cancel stops a patch as it stops
// any download.
#include "support/FormState.h"
#include "support/ModalAnswerer.h"
#include "support/NginxServer.h"
#include "support/PublishTool.h"
#include "support/RandomBytes.h"
#include "support/RunTest.h"
#include "support/TempInstall.h"
#include "support/TestServers.h"

#include <QCryptographicHash>
#include <QTimer>
#include <memory>

namespace {

QByteArray changed(QByteArray bytes, qsizetype at, const QByteArray &with) {
    return bytes.replace(at, with.size(), with);
}

// Version 1 as installed, and version 2, in which the two large files changed a little.
struct Release {
    QByteArray changes;
    QByteArray app;
    QByteArray tool;
};

Release versionOne() {
    return {"Version 1\r\n", randomBytes(1 << 20, 1), randomBytes(300000, 2)};
}

// `spread` bytes of the program change at once: a larger patch, for a transfer that takes a while.
Release versionTwo(qsizetype spread = 0) {
    const Release one = versionOne();
    QByteArray app = changed(one.app, 5000, "version 2 of the program");
    if (spread > 0)
        app = changed(app, 100000, randomBytes(spread, 3));
    return {"Version 2\r\n", app, changed(one.tool, 150000, "tool 2") + "more"};
}

void writeRelease(const QString &dir, const Release &r) {
    writeFile(dir + "/Changes.txt", r.changes);
    writeFile(dir + "/bin/app.bin", r.app);
    writeFile(dir + "/tool.dll", r.tool);
}

QString sha256Of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

enum class Server { Ftp, Http };

// A maker's servers with version 2 published by the real publisher, patches from version 1
// included, and an installation of version 1 pointing at them.
class PatchSite {
public:
    explicit PatchSite(Server server, const Release &two = versionTwo(), const NginxOptions &options = {})
        : m_server(server)
        , nginx(options) {
        writeRelease(m_maker.filePath("release-1"), versionOne());
        writeRelease(m_maker.filePath("release-2"), two);
        QStringList args = {
            "--version", "2", "--first-file", "Changes.txt", "--patches-from", m_maker.filePath("release-1")};
        if (server == Server::Ftp) {
            ftp = std::make_unique<FtpTestServer>();
            args += {"--ftp-host", "127.0.0.1",   "--ftp-port",     QString::number(ftp->port()),
                     "--ftp-user", ftp->user(),   "--ftp-password", ftp->password(),
                     "--ftp-out",  ftp->rootDir()};
        } else {
            args += {"--download-url", nginx.url("/release/"), "--ftp-out", nginx.rootDir() + "/release"};
        }
        const PublishRun run = publish(args + QStringList{m_maker.filePath("release-2"), manifest()});
        if (run.exitCode != 0)
            throw std::runtime_error(run.err.toStdString());
        install.writeConfig(nginx.url(""));
        writeRelease(install.dir(), versionOne());
    }

    QString manifest() const { return nginx.rootDir() + "/UpdateInfo.txt"; }
    QString filesDir() const {
        return m_server == Server::Ftp ? ftp->rootDir() : nginx.rootDir() + "/release";
    }
    // The manifest's number of the file with this path.
    int fileIndex(const QString &path) const {
        for (int i = 0; i < 3; ++i) {
            if (manifestValue(manifest(), QStringLiteral("File%1=").arg(i)) == path)
                return i;
        }
        return -1;
    }
    QString patchKey(const QString &path, const QString &what) const {
        return QStringLiteral("File%1Patch0%2=").arg(fileIndex(path)).arg(what);
    }
    QString patchName(const QString &path) const { return manifestValue(manifest(), patchKey(path, "Name")); }
    // Changes a value of the manifest in place.
    void setManifestValue(const QString &key, const QString &value) const {
        QByteArray text = readFile(manifest());
        const QByteArray line = (key + manifestValue(manifest(), key) + "\r\n").toLatin1();
        ASSERT_TRUE(text.contains(line)) << key.toStdString();
        text.replace(line, (key + value + "\r\n").toLatin1());
        writeFile(manifest(), text);
    }

    // How often the server sent the file of this name.
    int sent(const QString &name) const {
        if (m_server == Server::Ftp)
            return int(ftp->commands("RETR").count("RETR " + name));
        int count = 0;
        for (const NginxServer::Request &r : nginx.requests()) {
            if (r.line.contains("/release/" + name + " ") && r.status == 200)
                ++count;
        }
        return count;
    }

private:
    QTemporaryDir m_maker;
    Server m_server;

public:
    NginxServer nginx;
    std::unique_ptr<FtpTestServer> ftp;
    TempInstall install;
};

bool hasVersion(const TempInstall &install, const Release &r) {
    return install.read("Changes.txt") == r.changes && install.read("bin/app.bin") == r.app &&
           install.read("tool.dll") == r.tool;
}

QStringList updateDirEntries(const TempInstall &install) {
    return QDir(install.path("Update")).entryList(QDir::Files | QDir::Hidden);
}

void PrintTo(Server s, std::ostream *os) {
    *os << (s == Server::Ftp ? "Ftp" : "Http");
}

class PatchUpdate : public RunTest, public ::testing::WithParamInterface<Server> {};

TEST_P(PatchUpdate, FetchesOnlyThePatchesOfTheChangedFiles) {
    PatchSite site(GetParam());
    ASSERT_FALSE(site.patchName("bin\\app.bin").startsWith("<")) << "the publisher offers a patch";
    ASSERT_FALSE(site.patchName("tool.dll").startsWith("<"));
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    EXPECT_TRUE(hasVersion(site.install, versionTwo()));
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    EXPECT_EQ(site.sent("app.bin"), 0) << "the whole program travelled";
    EXPECT_EQ(site.sent("tool.dll"), 0);
    EXPECT_EQ(site.sent(site.patchName("bin\\app.bin")), 1);
    EXPECT_EQ(site.sent(site.patchName("tool.dll")), 1);
    EXPECT_EQ(site.sent("Changes.txt"), 1) << "a file without a patch comes whole";
    EXPECT_EQ(updateDirEntries(site.install), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Servers, PatchUpdate, ::testing::Values(Server::Ftp, Server::Http),
                         [](const auto &info) { return info.param == Server::Ftp ? "Ftp" : "Http"; });

// Two files of one name, each changed a little: each is made from its own installed file and
// its own patch into its copy staged by path, and neither travels whole.
TEST_P(PatchUpdate, FilesOfOneNameAreEachMadeFromTheirOwnPatch) {
    QTemporaryDir maker;
    const QByteArray oldA = randomBytes(400000, 4), oldB = randomBytes(400000, 5);
    const QByteArray newA = changed(oldA, 1000, "a, version 2"), newB = changed(oldB, 2000, "b, version 2");
    for (const char *release : {"one", "two"})
        writeFile(maker.filePath(release) + "/Changes.txt", "Two libraries\r\n");
    writeFile(maker.filePath("one/a/lib.bin"), oldA);
    writeFile(maker.filePath("one/b/lib.bin"), oldB);
    writeFile(maker.filePath("two/a/lib.bin"), newA);
    writeFile(maker.filePath("two/b/lib.bin"), newB);
    NginxServer nginx;
    FtpTestServer ftp;
    QStringList args = {"--version",          "2", "--first-file", "Changes.txt", "--patches-from",
                        maker.filePath("one")};
    if (GetParam() == Server::Ftp)
        args += {"--ftp-host", "127.0.0.1", "--ftp-port",     QString::number(ftp.port()),
                 "--ftp-user", ftp.user(),  "--ftp-password", ftp.password(),
                 "--ftp-dir",  "files",     "--ftp-out",      ftp.rootDir() + "/files"};
    else
        args += {"--download-url", nginx.url("/release/"), "--ftp-out", nginx.rootDir() + "/release"};
    const QString manifest = nginx.rootDir() + "/UpdateInfo.txt";
    const PublishRun published = publish(args + QStringList{maker.filePath("two"), manifest});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    const QString patchA = manifestValue(manifest, "File1Patch0Name="),
                  patchB = manifestValue(manifest, "File2Patch0Name=");
    ASSERT_FALSE(patchA.startsWith("<") || patchB.startsWith("<")) << "the publisher offers both patches";
    TempInstall install;
    install.writeConfig(nginx.url(""));
    install.write("Changes.txt", "Two libraries\r\n");
    install.write("a/lib.bin", oldA);
    install.write("b/lib.bin", oldB);
    TForm1 form(install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    EXPECT_EQ(install.read("a/lib.bin"), newA);
    EXPECT_EQ(install.read("b/lib.bin"), newB);
    QStringList fetched;
    if (GetParam() == Server::Ftp) {
        fetched = ftp.commands("RETR");
    } else {
        for (const NginxServer::Request &r : nginx.requests()) {
            if (r.line.contains("/release/"))
                fetched.append(r.line.section(u' ', 1, 1).section(u'/', 2));
        }
    }
    EXPECT_EQ(fetched, (QStringList{(GetParam() == Server::Ftp ? "RETR " : "") + patchA,
                                    (GetParam() == Server::Ftp ? "RETR " : "") + patchB}))
        << "only the patches travel";
    EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// The program's patch cannot be used: the whole program is fetched once instead, the tool still
// by its patch, and the update ends as any other.
struct Fallback {
    const char *name;
    Server server;
    std::function<void(PatchSite &)> spoil;
};

void PrintTo(const Fallback &f, std::ostream *os) {
    *os << f.name;
}

// Serves instead of the program's patch a good patch from version 1 that makes `made`.
void servePatchMaking(PatchSite &site, const QByteArray &made) {
    QTemporaryDir dir;
    writeFile(dir.filePath("base"), versionOne().app);
    writeFile(dir.filePath("made"), made);
    const QString patch = site.filesDir() + "/" + site.patchName("bin\\app.bin");
    QProcess zstd;
    zstd.start(zstdTool(), {"-q", "-f", "--long=31", "--patch-from=" + dir.filePath("base"),
                            dir.filePath("made"), "-o", patch});
    ASSERT_TRUE(zstd.waitForFinished(60000) && zstd.exitCode() == 0);
    const QByteArray bytes = readFile(patch);
    site.setManifestValue(site.patchKey("bin\\app.bin", "Size"), QString::number(bytes.size()));
    site.setManifestValue(site.patchKey("bin\\app.bin", "SHA256"), sha256Of(bytes));
}

class PatchFallback : public RunTest, public ::testing::WithParamInterface<Fallback> {};

TEST_P(PatchFallback, FetchesTheWholeFileOnceAndUpdates) {
    PatchSite site(GetParam().server);
    GetParam().spoil(site);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    EXPECT_TRUE(hasVersion(site.install, versionTwo()));
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    EXPECT_EQ(site.sent("app.bin"), 1);
    EXPECT_EQ(site.sent("tool.dll"), 0) << "the tool's patch is still good";
    EXPECT_EQ(site.sent(site.patchName("tool.dll")), 1);
    EXPECT_EQ(answers.seen().size(), 1) << "silently: the only box is the question to install";
    EXPECT_EQ(updateDirEntries(site.install), QStringList());
}

const auto baseDiffers = [](PatchSite &site) {
    site.install.write("bin/app.bin", changed(versionOne().app, 7, "changed by hand"));
};
const auto patchDamaged = [](PatchSite &site) {
    const QString patch = site.filesDir() + "/" + site.patchName("bin\\app.bin");
    QByteArray bytes = readFile(patch);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
    writeFile(patch, bytes);
};
// Damaged before it was listed: its SHA-256 holds, zstd finds the damage.
const auto patchDamagedAsListed = [](PatchSite &site) {
    patchDamaged(site);
    const QByteArray bytes = readFile(site.filesDir() + "/" + site.patchName("bin\\app.bin"));
    site.setManifestValue(site.patchKey("bin\\app.bin", "SHA256"), sha256Of(bytes));
};
const auto patchMissing = [](PatchSite &site) {
    QFile::remove(site.filesDir() + "/" + site.patchName("bin\\app.bin"));
};
// A manifest that names the file itself as its patch.
const auto patchNamedLikeTheFile = [](PatchSite &site) {
    site.setManifestValue(site.patchKey("bin\\app.bin", "Name"), "app.bin");
};
// Good patches, but not of the file the manifest names.
const auto otherBytes = [](PatchSite &site) {
    servePatchMaking(site, changed(versionTwo().app, 600000, "other bytes"));
};
const auto tooLong = [](PatchSite &site) { servePatchMaking(site, versionTwo().app + "and more"); };

INSTANTIATE_TEST_SUITE_P(
    Spoilt, PatchFallback,
    ::testing::Values(Fallback{"FtpBaseDiffers", Server::Ftp, baseDiffers},
                      Fallback{"FtpPatchDamaged", Server::Ftp, patchDamaged},
                      Fallback{"FtpPatchMissing", Server::Ftp, patchMissing},
                      Fallback{"FtpPatchDamagedAsListed", Server::Ftp, patchDamagedAsListed},
                      Fallback{"FtpPatchMakesOtherBytes", Server::Ftp, otherBytes},
                      Fallback{"HttpBaseDiffers", Server::Http, baseDiffers},
                      Fallback{"HttpPatchDamaged", Server::Http, patchDamaged},
                      Fallback{"HttpPatchMissing", Server::Http, patchMissing},
                      Fallback{"HttpPatchMakesOtherBytes", Server::Http, otherBytes},
                      Fallback{"HttpPatchMakesALongerFile", Server::Http, tooLong},
                      Fallback{"HttpPatchNamedLikeTheFile", Server::Http, patchNamedLikeTheFile}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RunTest, CancelDuringAPatchStopsTheRunAndLeavesTheInstallation) {
    // A patch of some 200 KB at 40 KiB a second: several seconds to arrive.
    PatchSite site(Server::Http, versionTwo(200000), NginxOptions{.bytesPerSecond = 40 * 1024});
    const qint64 patchSize =
        manifestValue(site.manifest(), site.patchKey("bin\\app.bin", "Size")).toLongLong();
    ASSERT_GT(patchSize, 150000);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers;
    bool pressed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        // Part of the program's patch has arrived.
        if (!pressed && form.Label1->text().contains("app.bin(") && !form.Label1->text().endsWith("(0%)")) {
            pressed = true;
            form.SpeedButton1->click();
        }
    });
    poll.start(5);
    run(form);

    ASSERT_TRUE(pressed) << "the patch was never seen arriving";
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(answers.seen().isEmpty());
    EXPECT_TRUE(hasVersion(site.install, versionOne()));
    EXPECT_EQ(site.sent("app.bin"), 0) << "a stop is no reason to fetch the whole file";
    EXPECT_EQ(updateDirEntries(site.install).filter(".orvendal-part"), QStringList());
}

} // namespace
