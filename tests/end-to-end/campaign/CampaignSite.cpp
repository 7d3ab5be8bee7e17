/*
 * Builds the world a kill campaign runs in: two releases made of generated files, published with
 * the real publishing tool to local test servers, and an installation that can be set back to the
 * old release. The constructor does the publishing once; installOld() then resets the installation
 * before a run, and the serve functions choose which manifest the web server offers. Release files
 * stay on the servers throughout, only the manifest at the web root changes. stageDownloads() must
 * have run before installOld(true), which copies what it collected.
 */
#include "CampaignSite.h"

#include "CampaignDriver.h"
#include "support/PublishTool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace campaign {

namespace {

// Signature times of the two releases, a day apart.
constexpr const char *OldSigningTime = "1800000000";
constexpr const char *NewSigningTime = "1800086400";

const QString OwnProgram = QStringLiteral("orvendal-updater");

// The bytes depend only on seed and size, so each run gets the same files. i * 31 alone would
// repeat every 256 bytes; i >> 9 raises the values by one after each 512, which keeps neighbouring
// blocks different.
QByteArray pattern(char seed, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 31 + (i >> 9));
    return bytes;
}

// The next version of a file: a few bytes changed in its middle and some added, so that a patch
// from the old one is small.
QByteArray nextVersion(QByteArray bytes, int grow = 0) {
    // The mark is 20 bytes long and replaces as many, so only `grow` changes the size. Content of
    // 40 bytes or less gets no mark, and with no growth it would come back unchanged, as a file
    // the release keeps.
    const QByteArray mark("-- changed in 2.0 --");
    if (bytes.size() > mark.size() * 2)
        bytes.replace(bytes.size() / 2, mark.size(), mark);
    return bytes + pattern('z', grow);
}

QByteArray builtDriver() {
    QFile file(QStringLiteral(TEST_DRIVER));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the built driver");
    return file.readAll();
}

QList<Managed> releaseFiles(const Road &road, ReleaseSize size) {
    const bool large = size == ReleaseSize::Large;
    // 6 MiB for the large release, 512 KiB for the small one.
    const QByteArray exe = pattern('a', large ? 6 << 20 : 512 << 10);
    // A large file replaced, a small one (the notes), one added, one the release keeps.
    QList<Managed> files = {
        {"Orvendal.exe", exe, nextVersion(exe)},
        {"readme.txt", "old notes", "new notes, longer than before"},
        {"plugins/extra.cfg", {}, "setting=1"},
        {"data/same.dat", "unchanged", "unchanged"},
    };
    // The large release also covers a file that grows (core, from 4 to 5 MiB), one that shrinks
    // (table, from 300 to 200 KiB) and one added in a directory of its own.
    if (large) {
        const QByteArray core = pattern('b', 4 << 20);
        const QByteArray table = pattern('d', 300 << 10);
        files += {
            {"lib/core.dll", core, nextVersion(core, 1 << 20)},
            {"lib/small.dll", "old small", "new small"},
            {"plugins/new/extra.dll", {}, pattern('c', 3 << 20)},
            {"data/table.dat", table, nextVersion(table.left(200 << 10))},
            {"help/index.txt", "old help", "new help, longer than before"},
        };
    }
    if (road.ownProgram) {
        // The next version of the updater: the built one with bytes after its end, which change
        // its digests and nothing of what it does.
        const QByteArray driver = builtDriver();
        files.append({OwnProgram, driver, driver + "\n-- orvendal-updater, next version --\n", true});
    }
    // installOld() puts a directory at this path, which is what keeps the file from being put in
    // place.
    if (road.rollsBack)
        files.append({"plugins/blocked.dat", {}, "cannot be put in place", false, true});
    return files;
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void emptyDirectory(const QString &dir) {
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link to a directory is removed as a link; its target is not emptied.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void copyTree(const QString &from, const QString &to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Both directories are passed without a final '/', so the rest of the source path brings
        // the separator along.
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy() refuses to overwrite, so an earlier target has to go first.
        QFile::remove(target);
        if (!QFile::copy(source, target))
            throw std::runtime_error("cannot copy " + source.toStdString());
    }
}

} // namespace

const QList<Road> &roads() {
    static const QList<Road> all = {
        {.name = "ftp", .source = Source::Ftp},
        {.name = "http", .source = Source::Http, .stagedBeforehand = false},
        {.name = "patches", .source = Source::Http, .patches = true, .stagedBeforehand = false},
        {.name = "own_program", .source = Source::Ftp, .ownProgram = true},
        {.name = "rollback", .source = Source::Http, .rollsBack = true},
        {.name = "signed", .source = Source::Ftp, .isSigned = true},
    };
    return all;
}

void PrintTo(const Road &road, std::ostream *os) {
    *os << road.name;
}

// Servers and key come first because publish() uses them, and both release trees are written
// before publishing because patches are made from the old one. Files the release adds are left out
// of the old tree.
Site::Site(const Road &road, ReleaseSize size)
    : road(road)
    , files(releaseFiles(road, size)) {
    if (road.source == Source::Ftp)
        m_ftp = std::make_unique<FtpTestServer>();
    if (road.isSigned)
        m_key = std::make_unique<SigningKey>();
    const QString oldRelease = m_maker.filePath("release-1"), newRelease = m_maker.filePath("release-2");
    for (const Managed &f : files) {
        if (!f.oldBytes.isEmpty())
            writeBytes(oldRelease + '/' + f.path, f.oldBytes);
        writeBytes(newRelease + '/' + f.path, f.newBytes);
    }
    publish(newRelease, newVersion(), "release", m_maker.filePath("www-2/UpdateInfo.txt"), NewSigningTime);
    // The old release stays on the servers (under another directory), as a maker's earlier
    // release does: someone may serve its signed manifest again.
    if (road.isSigned)
        publish(oldRelease, oldVersion(), "release-1", m_maker.filePath("www-1/UpdateInfo.txt"),
                OldSigningTime);
    serveNewRelease();
}

void Site::publish(const QString &releaseDir, const QString &version, const QString &filesDir,
                   const QString &manifest, const QString &signingTime) const {
    QStringList args = {"--version", version, "--first-file", "readme.txt"};
    if (road.source == Source::Ftp) {
        args += {"--ftp-host", m_ftp->host(), "--ftp-port",     QString::number(m_ftp->port()),
                 "--ftp-user", m_ftp->user(), "--ftp-password", m_ftp->password(),
                 "--ftp-dir",  filesDir,      "--ftp-out",      m_ftp->rootDir() + '/' + filesDir};
    } else {
        args += {"--mode",         "0",
                 "--download-url", m_web.url('/' + filesDir + '/'),
                 "--ftp-out",      m_web.rootDir() + '/' + filesDir};
    }
    // Only the new release has a predecessor to make patches from.
    if (road.patches && version == newVersion())
        args += {"--patches-from", m_maker.filePath("release-1")};
    // The leading :: is needed: inside this member, plain publish would name the member itself.
    const PublishRun run = ::publish(args + QStringList{releaseDir, manifest});
    if (run.exitCode != 0)
        throw std::runtime_error("orvendal-publish failed: " + run.err.toStdString());
    // Without this check the patch road could pass while fetching whole files only, and so test
    // nothing of its own.
    if (road.patches && version == newVersion() && patchedFiles().isEmpty())
        throw std::runtime_error("the publisher made no patch for the patch road");
    // Signing comes last, once the tool has written the manifest.
    if (m_key)
        m_key->sign(manifest, "timestamp:" + signingTime + "\tfile:UpdateInfo.txt\thashed");
}

// Empty on an unsigned road, which is also what the Checker reads from a Config.ini without a
// timestamp.
QString Site::oldSigningTime() const {
    return road.isSigned ? QString(OldSigningTime) : QString();
}

QString Site::newSigningTime() const {
    return road.isSigned ? QString(NewSigningTime) : QString();
}

// On the own-program road the installed copy runs and so has to replace itself; a start after the
// update runs the new version.
QString Site::program() const {
    return road.ownProgram ? install.path(OwnProgram) : QStringLiteral(TEST_DRIVER);
}

void Site::installOld(bool staged) {
    // Starts from nothing, so that leftovers of a killed run cannot reach the next one.
    emptyDirectory(install.dir());
    for (const Managed &f : files) {
        if (f.program) {
            // Copied rather than written from its bytes, because QFile::copy() also carries over
            // the permissions, and the program must be executable.
            if (!QFile::copy(QStringLiteral(TEST_DRIVER), install.path(f.path)))
                throw std::runtime_error("cannot copy the driver into the installation");
        } else if (f.blocked) {
            QDir().mkpath(install.path(f.path));
        } else if (!f.oldBytes.isEmpty()) {
            install.write(f.path, f.oldBytes);
        }
    }
    QByteArray config;
    // These keys stand before the [Version] header, since after it they would belong to that
    // section. The old signing time is the starting point the Checker accepts as the old record.
    if (road.isSigned)
        config += "PublicKey=" + m_key->publicKey() + "\r\nManifestTimestamp=" + OldSigningTime + "\r\n";
    config += "[Version]\r\nVersion=" + oldVersion().toUtf8() + "\r\n";
    install.writeConfig(m_web.url(""), config);
    if (staged)
        copyTree(m_staged.path(), install.path("Update"));
}

// Collects the downloads of one complete run answered No, so that later runs can start with them
// in place. The new release must be served at that time. The installation is left as that run left
// it, so call installOld() before the next one.
void Site::stageDownloads() {
    installOld(false);
    emptyDirectory(m_staged.path());
    {
        Driver driver({.program = program(), .installDir = install.dir(), .answerNo = true});
        if (!driver.waitForExit(60000) || !driver.completed())
            throw std::runtime_error("the run that downloads the release did not end");
    }
    copyTree(install.path("Update"), m_staged.path());
    // The log belongs to that run, not to the downloads; lastRecord() below still reads the
    // installation's own copy.
    QFile::remove(m_staged.filePath("update.log"));
    if (QDir(m_staged.path()).isEmpty(QDir::Files))
        throw std::runtime_error("nothing was downloaded: " + lastRecord().toStdString());
}

void Site::serveManifestFrom(const QString &dir) const {
    // Clears both files first: copying does not overwrite, and a signature left from another
    // release must not lie beside an unsigned manifest.
    serveNothing();
    QFile::copy(dir + "/UpdateInfo.txt", m_web.rootDir() + "/UpdateInfo.txt");
    if (QFileInfo::exists(dir + "/UpdateInfo.txt.minisig"))
        QFile::copy(dir + "/UpdateInfo.txt.minisig", m_web.rootDir() + "/UpdateInfo.txt.minisig");
}

void Site::serveNewRelease() const {
    serveManifestFrom(m_maker.filePath("www-2"));
}

void Site::serveNothing() const {
    QFile::remove(m_web.rootDir() + "/UpdateInfo.txt");
    QFile::remove(m_web.rootDir() + "/UpdateInfo.txt.minisig");
}

void Site::serveOlderRelease() const {
    // The old release is published only on signed roads, so elsewhere www-1 holds no manifest to
    // serve.
    if (!road.isSigned)
        throw std::logic_error("only a signed road keeps its old release on the servers");
    serveManifestFrom(m_maker.filePath("www-1"));
}

QStringList Site::patchedFiles() const {
    const QString text = decodeCp936(readFile(m_maker.filePath("www-2/UpdateInfo.txt")));
    const QRegularExpression file(QStringLiteral("^File(\\d+)=(.*)$"), QRegularExpression::MultilineOption);
    QStringList patched;
    for (QRegularExpressionMatchIterator it = file.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A file counts as patched when its number has a first patch: "File3=lib\core.dll"
        // together with "File3Patch0Name=" gives lib/core.dll. "Patch" right after the number
        // keeps File1 from matching File11.
        if (text.contains("File" + m.captured(1) + "Patch0Name="))
            patched << m.captured(2).trimmed().replace(u'\\', u'/');
    }
    return patched;
}

int Site::wholeDownloads(const QString &path) const {
    // The space ends the path in the request line, so a longer name that merely begins with this
    // one does not match.
    const QString request = "/release/" + path.mid(path.lastIndexOf(u'/') + 1) + ' ';
    int count = 0;
    for (const NginxServer::Request &r : m_web.requests()) {
        // Partial answers (206) count as well, so a file fetched in two ranges counts twice. Only
        // the web server's requests are looked at, not downloads by FTP.
        if (r.line.contains(request) && (r.status == 200 || r.status == 206))
            ++count;
    }
    return count;
}

QString Site::lastRecord(int lines) const {
    QFile log(install.path("Update/update.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no record of runs)");
    const QStringList all = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // With 10 lines and a limit of 4 this starts at line index 6; a shorter log gives a negative
    // start, which max() raises to 0.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
}

} // namespace campaign
