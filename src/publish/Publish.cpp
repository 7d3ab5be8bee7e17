#include "Publish.h"

#include "FirstFile.h"
#include "Parallel.h"
#include "PatchMaker.h"
#include "manifest/ManifestPath.h"
#include "manifest/Md5Text.h"
#include "manifest/ReleaseChannel.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <cstdio>

namespace {

void note(const QString &text) {
    std::fputs(QStringLiteral("orvendal-publish: %1\n").arg(text).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// The canonical form of a path that may not exist yet: its deepest existing ancestor
// resolved, the rest appended. Lets "is it inside" see through links and "..".
QString resolvedPath(const QString &path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest.prepend(QLatin1Char('/') + QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return (canonical == QLatin1String("/") ? QString() : canonical) + rest;
}

bool isSameOrInside(const QString &path, const QString &dir) {
    const QString p = resolvedPath(path);
    const QString d = resolvedPath(dir);
    return p == d || p.startsWith(d + QLatin1Char('/'));
}

// The deepest part of path that exists must be a directory for path to be made there.
void checkCanBeMade(const QString &path, const QString &what) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).absolutePath();
    if (!QFileInfo(existing).isDir())
        refuse(
            QStringLiteral("%1 \"%2\" cannot be made: \"%3\" is not a directory").arg(what, path, existing));
}

QString manifestFile(const QString &given, const QString &channelName) {
    if (QFileInfo(given).isDir())
        return QDir(given).filePath(channel::manifestFileName(channelName));
    // A manifest written under another channel's name would be fetched by that channel's
    // installations; one signed for its own channel they refuse, an unsigned one they install.
    const std::optional<QString> named = channel::channelOfFileName(QFileInfo(given).fileName());
    if (named && *named != channelName)
        refuse(QStringLiteral("the manifest \"%1\" is named as %2's, but it is %3's: write it as %4%5")
                   .arg(given,
                        named->isEmpty() ? QStringLiteral("the main releases")
                                         : QStringLiteral("the channel \"%1\"").arg(*named),
                        channelName.isEmpty() ? QStringLiteral("the main releases")
                                              : QStringLiteral("the channel \"%1\"").arg(channelName),
                        channel::manifestFileName(channelName),
                        channelName.isEmpty() ? QStringLiteral(", or give --channel %1").arg(*named)
                                              : QString()));
    return given;
}

void checkRelease(const QString &dir) {
    const QFileInfo info(dir);
    if (!info.exists())
        refuse(QStringLiteral("the release directory \"%1\" does not exist").arg(dir));
    if (!info.isDir())
        refuse(QStringLiteral("the release directory \"%1\" is a file, not a directory").arg(dir));
}

// What a name in the FTP directory takes at its top: the bare name, or by-path/.
QString topLevel(const QString &staged) {
    return staged.section(QLatin1Char('/'), 0, 0);
}

void checkOutputs(const PublishRequest &request, const QString &manifest, const QList<ReleaseFile> &files) {
    const QFileInfo manifestInfo(manifest);
    if (manifestInfo.exists() && !manifestInfo.isFile())
        refuse(QStringLiteral("the manifest \"%1\" exists and is not a file").arg(manifest));
    checkCanBeMade(manifestInfo.absolutePath(), QStringLiteral("the directory of the manifest"));
    if (isSameOrInside(manifest, request.releaseDir))
        refuse(QStringLiteral("the manifest \"%1\" would lie inside the release directory, and the next "
                              "release would list it")
                   .arg(manifest));
    if (request.ftpOut.isEmpty())
        return;

    const QFileInfo outInfo(request.ftpOut);
    if (outInfo.exists() && !outInfo.isDir())
        refuse(QStringLiteral("the FTP directory \"%1\" exists and is not a directory").arg(request.ftpOut));
    checkCanBeMade(request.ftpOut, QStringLiteral("the FTP directory"));
    if (isSameOrInside(request.ftpOut, request.releaseDir))
        refuse(QStringLiteral("the FTP directory \"%1\" would lie inside the release directory")
                   .arg(request.ftpOut));
    if (isSameOrInside(request.releaseDir, request.ftpOut))
        refuse(
            QStringLiteral("the release directory lies inside the FTP directory \"%1\"").arg(request.ftpOut));
    if (resolvedPath(manifestInfo.absolutePath()) != resolvedPath(request.ftpOut))
        return;
    for (const ReleaseFile &file : files) {
        if (topLevel(file.staged).toCaseFolded() == manifestInfo.fileName().toCaseFolded())
            refuse(QStringLiteral("the file \"%1\" would take the manifest's place in the FTP directory (as "
                                  "\"%2\")")
                       .arg(file.relative, file.staged));
    }
}

ManifestSettings settingsWith(const ManifestSettings &base, const QList<ReleaseFile> &files) {
    ManifestSettings settings = base;
    settings.files.clear();
    settings.files.reserve(files.size());
    for (const ReleaseFile &file : files)
        settings.files.append({file.path, file.md5.isEmpty() ? QStringLiteral("0000000000000000") : file.md5,
                               file.sha256.isEmpty() ? QString(64, u'0') : file.sha256, file.size});
    return settings;
}

void hashFiles(QList<ReleaseFile> &files, qint64 totalBytes) {
    Progress progress(QStringLiteral("hashing"), totalBytes, files.size());
    ReleaseFile *const file = files.data(); // not detached by the threads
    runInParallel(files.size(), progress, [file](qsizetype i, const ChunkDone &chunkDone) {
        const FileDigests digests = digestsOfReleaseFile(file[i].source, file[i].size, chunkDone);
        file[i].digest = digests.md5Bytes;
        file[i].md5 = digests.md5Text;
        file[i].sha256 = digests.sha256;
    });
}

void checkAgainstPrevious(const PublishResult &result) {
    if (!result.previous || result.previous->version != result.settings.version || result.changes.isEmpty())
        return;
    refuse(QStringLiteral("version %1 is already published in \"%2\" with other files (%3 added, %4 changed, "
                          "%5 removed), and installations record only the version, so the two could not be "
                          "told apart; give a new --version")
               .arg(result.settings.version, result.previous->from)
               .arg(result.changes.added.size())
               .arg(result.changes.changed.size())
               .arg(result.changes.removed.size()));
}

// The previous release's files this one no longer has, with the digests an installation checks
// before it removes one.
void listRemovedFiles(PublishResult &result) {
    if (!result.previous)
        refuse(QStringLiteral("--remove-gone lists the files the previous release had: give --previous, or "
                              "publish over the manifest being replaced"));
    const QSet<QString> removed(result.changes.removed.cbegin(), result.changes.removed.cend());
    // A path the release has under another letter case is the same file where case is ignored.
    QSet<QString> kept;
    for (const PublishedFile &file : std::as_const(result.settings.files))
        kept.insert(file.path.toCaseFolded());
    for (const PublishedFile &file : std::as_const(result.previous->files)) {
        if (!removed.contains(file.path) || kept.contains(file.path.toCaseFolded()))
            continue;
        // An updater never removes what it keeps for itself, and refuses a manifest that asks.
        if (const std::optional<QString> own = installationFileProblem(file.path)) {
            note(QStringLiteral("\"%1\" of the previous release is not listed for removal: %2")
                     .arg(file.path, *own));
            continue;
        }
        // Without the previous file's own MD5 text no updater could tell it from another.
        if (!isMd5Text(file.md5)) {
            note(QStringLiteral(
                     "\"%1\" of the previous release is not listed for removal: its manifest gives no "
                     "MD5 text for it")
                     .arg(file.path));
            continue;
        }
        result.settings.removed.append(
            {file.path, file.md5, isLowerSha256Text(file.sha256) ? file.sha256 : QString()});
    }
    if (const std::optional<QString> problem = manifestProblem(result.settings))
        refuse(*problem);
}

// Installations that took the previous manifest recorded the keys its signature revoked and
// refuse anything signed with them: a maker signing with one by mistake would find every updated
// installation refusing the release, and nothing on the maker's side saying why.
void checkSigningKey(const PublishRequest &request, const PreviousRelease &previous) {
    const QString id = minisign::keyIdText(request.signingKey->keyId);
    if (previous.revokedKeyIds.contains(id))
        refuse(
            QStringLiteral("--sign: key %1 was revoked by the manifest being replaced (the trusted comment "
                           "of \"%2\" says revoke:%1), so every installation that took it would refuse this "
                           "release; sign with a key installations still trust")
                .arg(id, previous.signatureFrom));
    // A revocation said once reaches only the installations that checked while it was served.
    for (const QString &revoked : previous.revokedKeyIds) {
        if (!request.statements.revokedKeyIds.contains(revoked))
            note(QStringLiteral("the manifest being replaced revoked key %1 and this one does not; give "
                                "--revoke-key %1 again, so that installations that missed it learn it too")
                     .arg(revoked));
    }
}

void writeWhole(const QString &path, const QByteArray &bytes, const QString &what) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw PublishError(QStringLiteral("cannot make the directory of the %1 \"%2\"").arg(what, path));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw PublishError(
            QStringLiteral("cannot write the %1 \"%2\": %3").arg(what, path, out.errorString()));
}

// The patches worth trying: one per earlier file that differs from the new one, except under a
// name a file of the release already takes in the FTP directory.
QList<PatchJob> patchesToTry(const PublishRequest &request, const QList<ReleaseFile> &files,
                             QList<PatchSkipped> &skipped) {
    QSet<QString> taken;
    for (const ReleaseFile &file : files)
        taken.insert(topLevel(file.staged).toCaseFolded());
    QList<PatchJob> jobs = planPatches(request.patchesFrom, files, request.excludes, skipped);
    jobs.removeIf([&taken](const PatchJob &job) { return taken.contains(job.patch.name.toCaseFolded()); });
    return jobs;
}

// Writes the patches beside the files, on disk before the manifest names them, and adds the
// ones worth offering to their files' rows.
void offerPatches(PublishResult &result, const QString &dir) {
    result.patches = writePatches(dir, result.patches, result.files, result.patchesSkipped);
    syncDirectory(dir);
    ManifestSettings withPatches = result.settings;
    for (const PatchJob &job : std::as_const(result.patches))
        withPatches.files[job.file].patches.append(job.patch);
    // The new keys are read back as the updater reads them, like every other line. The files are
    // in the FTP directory by now, and patches only save bytes: where their keys would spoil the
    // manifest (make it larger than an updater reads, say), the release goes out without them.
    if (const std::optional<QString> problem = manifestProblem(withPatches)) {
        note(QStringLiteral("no patches offered (they stay in \"%1\"): with them %2").arg(dir, *problem));
        result.patches.clear();
        return;
    }
    result.settings = std::move(withPatches);
}

} // namespace

PublishResult publishRelease(const PublishRequest &request) {
    checkRelease(request.releaseDir);
    // The tools first: a missing one found after the files were copied left a release half out.
    if (!request.patchesFrom.isEmpty())
        zstdTool();
    ExcludeRules rules(request.excludes);
    ReleaseTree tree = listRelease(request.releaseDir, rules);
    PublishResult result;
    result.leftOut = tree.leftOut;
    for (const QString &glob : rules.unused())
        note(QStringLiteral("--exclude \"%1\" matched nothing").arg(glob));
    for (const LeftOut &left : std::as_const(tree.leftOut)) {
        if (left.installationFile)
            note(QStringLiteral("left out \"%1\": %2; the updater refuses a manifest that lists %3")
                     .arg(left.relative, left.reason,
                          left.relative.endsWith(QLatin1Char('/')) ? QStringLiteral("a file in it")
                                                                   : QStringLiteral("it")));
    }
    if (tree.files.isEmpty())
        refuse(
            QStringLiteral("the release directory \"%1\" holds no files to publish%2")
                .arg(request.releaseDir,
                     tree.leftOut.isEmpty()
                         ? QString()
                         : QStringLiteral(" (%1 left out; --dry-run lists them)").arg(tree.leftOut.size())));
    const std::optional<QString> firstNote = putFirstFile(tree.files, tree.leftOut, request.firstFile);
    checkReleasePaths(tree.files);
    result.manifest = manifestFile(request.manifest, request.channel);
    checkOutputs(request, result.manifest, tree.files);
    // Everything but the MD5 texts is known now; hashing a large release takes a while, so a
    // value that cannot be published, or a previous manifest that cannot be read, is found
    // before it.
    if (const std::optional<QString> problem = manifestProblem(settingsWith(request.settings, tree.files)))
        refuse(*problem);
    result.previous = readPreviousRelease(request.previous, result.manifest);
    if (request.signingKey && result.previous)
        checkSigningKey(request, *result.previous);
    if (firstNote)
        note(*firstNote);

    for (const ReleaseFile &file : tree.files)
        result.bytes += file.size;
    hashFiles(tree.files, result.bytes);
    result.files = tree.files;
    // No second manifestProblem(): an MD5 text or a SHA-256 is hexadecimal digits, which hold no line break,
    // no character code page 936 lacks, and no part of a key (each has a letter past F and an
    // '='), so the real texts read back as the placeholders did.
    result.settings = settingsWith(request.settings, result.files);
    if (result.previous)
        result.changes = compareReleases(result.previous->files, result.settings.files);
    checkAgainstPrevious(result);
    if (request.removeGone)
        listRemovedFiles(result);

    if (!request.patchesFrom.isEmpty())
        result.patches = patchesToTry(request, result.files, result.patchesSkipped);
    if (!request.ftpOut.isEmpty()) {
        const bool manifestThere =
            resolvedPath(QFileInfo(result.manifest).absolutePath()) == resolvedPath(request.ftpOut);
        // This release's patches stay when --prune clears out the ones of earlier releases.
        QStringList keep = manifestThere ? QStringList{QFileInfo(result.manifest).fileName()} : QStringList();
        for (const PatchJob &job : std::as_const(result.patches))
            keep.append(job.patch.name);
        result.ftp = planFtpDirectory(request.ftpOut, result.files, request.prune, keep);
    }
    if (request.signingKey) {
        result.signature = result.manifest + QStringLiteral(".minisig");
        result.signingPublicKey = QString::fromLatin1(minisign::publicKeyText(*request.signingKey));
        result.signingKeyId = minisign::keyIdText(request.signingKey->keyId);
        // The time lets the updater refuse an older release replayed.
        result.trustedComment = trustedComment(QFileInfo(result.manifest).fileName(),
                                               QDateTime::currentSecsSinceEpoch(), request.statements);
    }
    if (request.dryRun)
        return result;
    if (result.ftp)
        applyFtpPlan(*result.ftp, result.files);
    if (!result.patches.isEmpty())
        offerPatches(result, request.ftpOut);
    const QByteArray manifest = manifestBytes(result.settings);
    writeWhole(result.manifest, manifest, QStringLiteral("manifest"));
    if (request.signingKey) {
        // Signed now, after the files are in place: the time is the signature's.
        result.trustedComment = trustedComment(QFileInfo(result.manifest).fileName(),
                                               QDateTime::currentSecsSinceEpoch(), request.statements);
        writeWhole(
            result.signature,
            minisign::sign(manifest, *request.signingKey, result.trustedComment,
                           QStringLiteral("signature from orvendal-publish, key ") + result.signingKeyId),
            QStringLiteral("signature"));
    }
    return result;
}
