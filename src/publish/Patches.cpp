#include "Patches.h"

#include "Parallel.h"
#include "PatchMaker.h"
#include "PublishErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// digests stays empty until the parallel pass in planPatches has run.
struct EarlierFile {
    qsizetype file; // the new release's file of the same path
    QString source;
    qint64 size;
    FileDigests digests = {};
};

} // namespace

// The name depends only on the two contents, 16 digits of each, so equal pairs share one patch
// file.
QString patchName(const QString &baseSha256, const QString &targetSha256) {
    return baseSha256.left(16) + QLatin1Char('-') + targetSha256.left(16) + QStringLiteral(".zst");
}

QList<PatchJob> planPatches(const QStringList &earlierReleases, const QList<ReleaseFile> &files,
                            const QStringList &excludes, QList<PatchSkipped> &skipped) {
    QHash<QString, qsizetype> byPath;
    for (qsizetype i = 0; i < files.size(); ++i)
        byPath.insert(files[i].relative, i);

    QList<EarlierFile> earlier;
    qint64 bytes = 0;
    for (const QString &dir : earlierReleases) {
        if (!QFileInfo(dir).isDir())
            refuse(QStringLiteral("the earlier release \"%1\" (--patches-from) is not a directory").arg(dir));
        ExcludeRules rules(excludes);
        for (const ReleaseFile &old : listRelease(dir, rules).files) {
            const auto found = byPath.constFind(old.relative);
            // Nothing to gain from an empty file on either side.
            if (found == byPath.constEnd() || old.size == 0 || files[*found].size == 0)
                continue;
            // Not hashed either: which of them changed does not matter, none gets a patch.
            if (old.size + files[*found].size > MaxPatchSpan) {
                skipped.append(
                    {*found, old.source,
                     QStringLiteral("it and this earlier version are %1 together, more than the %2 "
                                    "a patch reaches over (zstd's largest window)")
                         .arg(sizeText(old.size + files[*found].size), sizeText(MaxPatchSpan))});
                continue;
            }
            earlier.append({*found, old.source, old.size});
            bytes += old.size;
        }
    }
    {
        Progress progress(QStringLiteral("hashing earlier releases"), bytes, earlier.size());
        EarlierFile *const file = earlier.data(); // not detached by the threads
        runInParallel(earlier.size(), progress, [file](qsizetype k, const ChunkDone &chunkDone) {
            file[k].digests = digestsOfReleaseFile(file[k].source, file[k].size, chunkDone);
        });
    }

    QList<PatchJob> jobs;
    QSet<QString> names;
    for (const EarlierFile &old : earlier) {
        const ReleaseFile &target = files[old.file];
        const QString name = patchName(old.digests.sha256, target.sha256);
        if (old.digests.sha256 == target.sha256 || names.contains(name))
            continue;
        names.insert(name);
        PatchJob job;
        job.file = old.file;
        job.base = old.source;
        job.baseSize = old.size;
        job.patch.name = name;
        job.patch.baseSha256 = old.digests.sha256;
        job.patch.baseMd5 = old.digests.md5Text;
        jobs.append(job);
    }
    return jobs;
}

QList<PatchJob> writePatches(const QString &dir, const QList<PatchJob> &jobs, const QList<ReleaseFile> &files,
                             QList<PatchSkipped> &skipped) {
    if (jobs.isEmpty())
        return {};
    if (!QDir().mkpath(dir))
        throw PublishError(QStringLiteral("cannot make the FTP directory \"%1\"").arg(dir));
    qint64 bytes = 0;
    for (const PatchJob &job : jobs)
        bytes += files[job.file].size;
    // One at a time: making a patch holds the earlier file's pages while zstd reads it in (at most
    // MaxPatchSpan) and zstd's tables for its window; the zstd tool's check holds both files.
    Progress progress(QStringLiteral("making patches"), bytes, jobs.size());
    const ChunkDone chunkDone = [&progress](qint64 done) { progress.addBytes(done); };
    QList<PatchJob> offered;
    for (const PatchJob &job : jobs) {
        const ReleaseFile &target = files[job.file];
        const QString final = dir + QLatin1Char('/') + job.patch.name;
        // Hidden while it is written and checked: the server never offers half a patch, and a
        // --prune never takes one left by an interrupted run for the release's.
        const QString temporary =
            dir + QStringLiteral("/.") + job.patch.name + QStringLiteral(".orvendal-new");
        const std::optional<qint64> size =
            writePatch(job.base, target.source, temporary, target.size / 2, chunkDone);
        progress.fileDone();
        if (!size) {
            skipped.append({job.file, job.base, QStringLiteral("its patch would be at least half the file")});
            continue;
        }
        const FileDigests expected{target.md5, target.sha256, target.digest};
        if (!zstdRebuilds(job.base, temporary, expected)) {
            QFile::remove(temporary);
            throw PublishError(
                QStringLiteral("the patch from \"%1\" to \"%2\" does not rebuild the new file with "
                               "the zstd tool; nothing was published")
                    .arg(job.base, target.relative));
        }
        PatchJob done = job;
        done.patch.size = *size;
        done.patch.sha256 = digestsOfReleaseFile(temporary, *size, [](qint64) {}).sha256;
        QFile::remove(final);
        if (!QFile::rename(temporary, final))
            throw PublishError(QStringLiteral("cannot put the patch \"%1\" in place").arg(final));
        offered.append(done);
    }
    return offered;
}
