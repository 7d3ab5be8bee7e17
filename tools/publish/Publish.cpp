/*
 * Turns a release directory into the updater's manifest and, when asked, a flat directory of
 * copies for the FTP server. publishRelease drives the steps over one list of ReleaseFile: it is
 * gathered, ordered, checked against itself and the output places, hashed, then copied and
 * described in the manifest. Steps fill fields that later ones read, so their order matters: the
 * manifest needs the paths, and the copying needs the MD5 texts. Trouble met before writing goes
 * through refuse and becomes PublishRefused, while trouble during writing throws a plain
 * PublishError.
 */
#include "Publish.h"

#include "Progress.h"
#include "manifest/ManifestPath.h"
#include "manifest/Md5Text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <algorithm>

namespace {

// listRelease leaves path and md5 empty; checkPaths sets the first and hashFiles the second.
struct ReleaseFile {
    QString relative; // '/' between levels, as it lies in the release directory
    QString source;   // full path
    QString path;     // as the manifest lists it, '\' between levels
    QString name;     // the bare name: the staged copy's and the FTP file's
    qint64 size = 0;
    QString md5;
};

[[noreturn]] void refuse(const QString &message) {
    throw PublishRefused(message);
}

// The canonical form of a path that may not exist yet: its deepest existing ancestor
// resolved, the rest appended. Lets "is it inside" see through links and "..".
QString resolvedPath(const QString &path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // Each turn moves one missing level from existing to the front of rest. If only /data exists
    // and links to /mnt/d, /data/new/x gives rest "/x", then "/new/x", and the result is
    // /mnt/d/new/x.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest.prepend(QLatin1Char('/') + QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    // The root becomes empty because rest brings its own slash; otherwise "/" and "/new" would
    // join as "//new".
    return (canonical == QLatin1String("/") ? QString() : canonical) + rest;
}

bool isSameOrInside(const QString &path, const QString &dir) {
    const QString p = resolvedPath(path);
    const QString d = resolvedPath(dir);
    // The added slash keeps siblings apart: /srv/rel-2 starts with /srv/rel but does not lie
    // inside it.
    return p == d || p.startsWith(d + QLatin1Char('/'));
}

QList<ReleaseFile> listRelease(const QString &dir) {
    QList<ReleaseFile> files;
    const QString root = QFileInfo(dir).absoluteFilePath();
    // Without FollowSymlinks the iterator does not enter linked directories. System makes it
    // report broken links, pipes and devices too, so that they are refused below instead of being
    // left out silently.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir rootDir(root);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = rootDir.relativeFilePath(info.filePath());
        // The iterator enters real directories by itself, so they need no entry; an empty one
        // therefore leaves no trace in the manifest.
        if (info.isDir() && !info.isSymLink())
            continue;
        // isDir follows links, so this can only be a link to a directory, whose contents the
        // iterator does not visit.
        if (info.isDir())
            refuse(
                QStringLiteral("\"%1\" is a link to a directory; put the files themselves into the release")
                    .arg(relative));
        // isFile follows links as well: a link to a regular file passes and is listed under the
        // link's name.
        if (!info.isFile())
            refuse(QStringLiteral("\"%1\" is not a regular file (a broken link, a pipe or a device)")
                       .arg(relative));
        files.append({relative, info.filePath(), QString(), info.fileName(), info.size(), QString()});
    }
    return files;
}

// The manifest form of every path, refused where the updater would not install it as it
// lies in the release.
void checkPaths(QList<ReleaseFile> &files) {
    for (ReleaseFile &file : files) {
        const QStringList levels = file.relative.split(QLatin1Char('/'));
        for (const QString &level : levels) {
            if (level.contains(QLatin1Char('\\')))
                refuse(
                    QStringLiteral("\"%1\": the name \"%2\" holds a backslash, which the updater reads as a "
                                   "directory separator")
                        .arg(file.relative, level));
        }
        // data/a.txt becomes data\a.txt. A backslash inside a name would be indistinguishable from
        // these separators, hence the check above.
        file.path = levels.join(QLatin1Char('\\'));
        if (const std::optional<QString> problem = manifestPathProblem(file.path))
            refuse(QStringLiteral("\"%1\": the updater refuses this path: %2").arg(file.relative, *problem));
    }
}

// Staged copies lie flat in the update directory and the FTP directory is flat too, so two
// files of one name would overwrite each other. Names differing only in letter case clash
// as well on the file systems the maker's servers and users often have.
void checkNamesAreUnique(const QList<ReleaseFile> &files) {
    QHash<QString, QString> seen;
    for (const ReleaseFile &file : files) {
        // Readme.txt and docs/README.TXT share one key. The value keeps the earlier relative path
        // so that the refusal can name both files.
        const QString key = file.name.toCaseFolded();
        const auto earlier = seen.constFind(key);
        if (earlier != seen.constEnd())
            refuse(QStringLiteral("\"%1\" and \"%2\" have the same name; the updater stages every file "
                                  "and the FTP directory holds it under its bare name, so one would "
                                  "overwrite the other")
                       .arg(*earlier, file.relative));
        seen.insert(key, file.relative);
    }
}

void putFirst(QList<ReleaseFile> &files, const QString &firstFile) {
    if (firstFile.isEmpty())
        return;
    // Accepts the manifest's spelling too: docs\notes.txt and ./docs/notes.txt both become
    // docs/notes.txt. Letter case must match the release.
    const QString wanted = QDir::cleanPath(QString(firstFile).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const auto found =
        std::find_if(files.begin(), files.end(), [&](const ReleaseFile &f) { return f.relative == wanted; });
    if (found == files.end())
        refuse(QStringLiteral("--first-file \"%1\" is not a file of the release").arg(firstFile));
    // Moves one file to the front and keeps the others in order: a, b, c, d with c wanted becomes
    // c, a, b, d.
    std::rotate(files.begin(), found, found + 1);
}

// Serves both manifest checks. Before hashing, zeros fill the place of the empty md5 so that
// manifestProblem can already judge the other values; after hashing, the real texts go in. Any
// file list in the request is dropped in favour of the release's own.
ManifestSettings settingsWith(const PublishRequest &request, const QList<ReleaseFile> &files) {
    ManifestSettings settings = request.settings;
    settings.files.clear();
    for (const ReleaseFile &file : files)
        settings.files.append(
            {file.path, file.md5.isEmpty() ? QStringLiteral("0000000000000000") : file.md5});
    return settings;
}

// Only a directory that already exists gets the default name; any other path is taken as the
// manifest file itself.
QString manifestFile(const QString &given) {
    if (QFileInfo(given).isDir())
        return QDir(given).filePath(QStringLiteral("UpdateInfo.txt"));
    return given;
}

void checkOutputs(const PublishRequest &request, const QString &manifest, const QList<ReleaseFile> &files) {
    const QFileInfo manifestInfo(manifest);
    // writeManifest makes no directories, so the parent must exist. The FTP directory may be
    // missing, since writeFtpDirectory makes it.
    if (!QFileInfo(manifestInfo.absolutePath()).isDir())
        refuse(QStringLiteral("the directory of the manifest \"%1\" does not exist").arg(manifest));
    if (manifestInfo.exists() && !manifestInfo.isFile())
        refuse(QStringLiteral("the manifest \"%1\" exists and is not a file").arg(manifest));
    if (isSameOrInside(manifest, request.releaseDir))
        refuse(QStringLiteral("the manifest \"%1\" would lie inside the release directory, and the next "
                              "release would list it")
                   .arg(manifest));
    if (request.ftpOut.isEmpty())
        return;

    const QFileInfo outInfo(request.ftpOut);
    if (outInfo.exists() && !outInfo.isDir())
        refuse(QStringLiteral("the FTP directory \"%1\" exists and is not a directory").arg(request.ftpOut));
    if (isSameOrInside(request.ftpOut, request.releaseDir))
        refuse(QStringLiteral("the FTP directory \"%1\" would lie inside the release directory")
                   .arg(request.ftpOut));
    // Resolved forms are compared so that two spellings of one directory, or a link to it, count
    // as the same. The manifest is written after the copies and would replace a release file of
    // its name.
    const bool manifestInFtpOut = resolvedPath(manifestInfo.absolutePath()) == resolvedPath(request.ftpOut);
    for (const ReleaseFile &file : files) {
        const QFileInfo target(QDir(request.ftpOut).filePath(file.name));
        if (target.exists() && target.isDir())
            refuse(QStringLiteral("the FTP directory holds a directory \"%1\" where the file \"%2\" must go")
                       .arg(file.name, file.relative));
        if (manifestInFtpOut && file.name.toCaseFolded() == manifestInfo.fileName().toCaseFolded())
            refuse(QStringLiteral("the file \"%1\" would take the manifest's place in the FTP directory")
                       .arg(file.relative));
    }
}

void hashFiles(QList<ReleaseFile> &files, qint64 totalBytes) {
    Progress progress(QStringLiteral("hashed"), files.size(), totalBytes);
    for (ReleaseFile &file : files) {
        // Nothing has been written at this stage, so a file that cannot be opened becomes a
        // refusal.
        try {
            file.md5 = md5TextOfFile(file.source);
        } catch (const FileOpenError &e) {
            refuse(e.message());
        }
        progress.advance(file.size);
    }
}

// Copies while hashing the bytes that go out, and keeps the copy only when they are the
// bytes the manifest describes: a file changed during publishing must not reach users.
void copyChecked(const ReleaseFile &file, const QString &target) {
    QFile in(file.source);
    if (!in.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read \"%1\": %2").arg(file.source, in.errorString()));
    // QSaveFile writes to a temporary file and puts it in the target's place only on commit. Any
    // throw before that discards the temporary file and leaves an earlier target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw PublishError(QStringLiteral("cannot write \"%1\": %2").arg(target, out.errorString()));
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        // read gives -1 on an error and 0 at the end, and may return less than a full chunk, so
        // just the first got bytes are hashed and written.
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0)
            throw PublishError(QStringLiteral("cannot read \"%1\": %2").arg(file.source, in.errorString()));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), got));
        if (out.write(chunk.constData(), got) != got)
            throw PublishError(QStringLiteral("cannot write \"%1\": %2").arg(target, out.errorString()));
    }
    // This compares with the text from hashFiles, so the source must have had the same bytes in
    // both passes.
    if (md5TextFromDigest(hash.result()) != file.md5) {
        out.cancelWriting();
        throw PublishError(QStringLiteral("\"%1\" changed while it was being published").arg(file.relative));
    }
    if (!out.commit())
        throw PublishError(QStringLiteral("cannot write \"%1\": %2").arg(target, out.errorString()));
}

void writeFtpDirectory(const QString &dir, const QList<ReleaseFile> &files, qint64 totalBytes) {
    // mkpath also succeeds when the directory is already there.
    if (!QDir().mkpath(dir))
        throw PublishError(QStringLiteral("cannot make the FTP directory \"%1\"").arg(dir));
    Progress progress(QStringLiteral("copied"), files.size(), totalBytes);
    for (const ReleaseFile &file : files) {
        // A failure stops the loop by its exception. Copies committed earlier stay, and
        // publishRelease does not get as far as the manifest.
        copyChecked(file, QDir(dir).filePath(file.name));
        progress.advance(file.size);
    }
}

void writeManifest(const QString &path, const QByteArray &bytes) {
    QSaveFile out(path);
    // The tests run from left to right and stop at the first failure, so commit is reached only
    // after the complete text was accepted.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw PublishError(
            QStringLiteral("cannot write the manifest \"%1\": %2").arg(path, out.errorString()));
}

} // namespace

PublishResult publishRelease(const PublishRequest &request) {
    if (!QFileInfo(request.releaseDir).isDir())
        refuse(QStringLiteral("the release directory \"%1\" does not exist").arg(request.releaseDir));
    if (request.settings.version.isEmpty())
        refuse(QStringLiteral("the version is empty; the updater would read it as 0.00"));

    QList<ReleaseFile> files = listRelease(request.releaseDir);
    if (files.isEmpty())
        refuse(QStringLiteral("the release directory \"%1\" holds no files").arg(request.releaseDir));
    // The iterator promises no order, so sorting makes the listing repeatable. The comparison goes
    // by code units: B.txt comes before a.txt.
    std::sort(files.begin(), files.end(),
              [](const ReleaseFile &a, const ReleaseFile &b) { return a.relative < b.relative; });
    // Has to follow the sort, which would undo it.
    putFirst(files, request.firstFile);
    // Has to come before settingsWith, which reads the path set here.
    checkPaths(files);
    checkNamesAreUnique(files);
    const QString manifest = manifestFile(request.manifest);
    checkOutputs(request, manifest, files);
    // Everything but the MD5 texts is known now; hashing a large release takes a while, so
    // a value that cannot be published is found before it.
    if (const std::optional<QString> problem = manifestProblem(settingsWith(request, files)))
        refuse(*problem);

    qint64 totalBytes = 0;
    for (const ReleaseFile &file : files)
        totalBytes += file.size;
    hashFiles(files, totalBytes);
    // Built anew because the earlier settings lacked the MD5 texts. This check is the last point
    // at which a refusal can still say that nothing was written.
    const ManifestSettings settings = settingsWith(request, files);
    if (const std::optional<QString> problem = manifestProblem(settings))
        refuse(*problem);

    if (!request.ftpOut.isEmpty())
        writeFtpDirectory(request.ftpOut, files, totalBytes);
    writeManifest(manifest, manifestBytes(settings));
    return {manifest, files.size(), totalBytes};
}
