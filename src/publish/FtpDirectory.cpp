/*
 * Brings a flat directory in line with a release in two stages. planFtpDirectory() compares names,
 * then sizes, then digests, and makes one step for each release file and, with prune, one for each
 * stale name; applyFtpPlan() carries the steps out. Steps refer to files by index, so both calls
 * need the same list in the same order. Nothing here undoes earlier steps when a later one throws.
 */
#include "FtpDirectory.h"

#include "DirEntries.h"
#include "Parallel.h"
#include "PublishErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

qsizetype FtpPlan::count(FtpStep::Action action) const {
    return std::count_if(steps.begin(), steps.end(),
                         [action](const FtpStep &s) { return s.action == action; });
}

qint64 FtpPlan::bytes(FtpStep::Action action) const {
    qint64 total = 0;
    for (const FtpStep &step : steps) {
        if (step.action == action)
            total += step.bytes;
    }
    return total;
}

namespace {

QString pathIn(const QString &dir, const QString &name) {
    return dir + QLatin1Char('/') + name;
}

// Which files already lie there with the release's bytes: same name, same size, same digest.
QSet<qsizetype> filesAlreadyThere(const QString &dir, const QList<ReleaseFile> &files,
                                  const QHash<QString, DirEntry> &existing) {
    QList<qsizetype> candidates;
    qint64 bytes = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto found = existing.constFind(files[i].name);
        if (found == existing.constEnd())
            continue;
        if (found->type == DirEntry::Dir)
            refuse(QStringLiteral("the FTP directory holds a directory \"%1\" where the file \"%2\" must go")
                       .arg(files[i].name, files[i].relative));
        // A different size already proves different bytes, so only regular files of equal size are
        // worth reading. A link is no candidate, even if it leads to the same bytes, and ends up
        // as a Replace step.
        if (found->type == DirEntry::File && found->size == files[i].size) {
            candidates.append(i);
            bytes += files[i].size;
        }
    }
    // Each parallel call writes only its own slot, so no lock is needed; the set is filled
    // afterwards in a plain loop. k counts candidates, not files: with files 1 and 4 as
    // candidates, k = 1 stands for file 4.
    QList<char> same(candidates.size(), 0);
    Progress progress(QStringLiteral("checking"), bytes, candidates.size());
    runInParallel(candidates.size(), progress, [&](qsizetype k, const ChunkDone &chunkDone) {
        const ReleaseFile &file = files[candidates[k]];
        same[k] = md5DigestOfFile(pathIn(dir, file.name), file.size, chunkDone) == file.digest;
    });
    QSet<qsizetype> kept;
    for (qsizetype k = 0; k < candidates.size(); ++k) {
        if (same[k])
            kept.insert(candidates[k]);
    }
    return kept;
}

} // namespace

FtpPlan planFtpDirectory(const QString &dir, const QList<ReleaseFile> &files, bool prune,
                         const QStringList &keepNames) {
    FtpPlan plan;
    plan.dir = dir;
    QHash<QString, DirEntry> existing;
    // A directory that does not exist yet leaves the map empty: nothing is hashed and each file
    // becomes a Copy.
    if (QFileInfo(dir).isDir()) {
        for (const DirEntry &entry : readDirectory(dir))
            existing.insert(entry.name, entry);
    }
    const QSet<qsizetype> same = filesAlreadyThere(dir, files, existing);

    for (qsizetype i = 0; i < files.size(); ++i) {
        const ReleaseFile &file = files[i];
        // A file that is there but not the same is a Replace, which copyChecked() writes beside
        // the old one and renames over it; only a name not yet taken is written in place.
        const FtpStep::Action action = same.contains(i)               ? FtpStep::Keep
                                       : existing.contains(file.name) ? FtpStep::Replace
                                                                      : FtpStep::Copy;
        plan.steps.append({action, file.name, i, file.size});
        // Whatever remains in the map after the loop is foreign to the release, which is what
        // pruning goes by. This counts on each name occurring once among the files.
        existing.remove(file.name);
    }
    if (!prune)
        return plan;
    // What is left of the directory is not the release's. Hidden files and subdirectories are
    // the server's or someone else's: the publisher never puts any there.
    QStringList stale;
    for (const DirEntry &entry : std::as_const(existing)) {
        if (entry.type != DirEntry::Dir && !keepNames.contains(entry.name) &&
            !entry.name.startsWith(QLatin1Char('.')))
            stale.append(entry.name);
    }
    // A QHash has no dependable order; sorting lists the removals the same way on every run.
    stale.sort();
    // A link to be removed adds 0 bytes, since readDirectory() gives a size to regular files only.
    for (const QString &name : stale)
        plan.steps.append({FtpStep::Remove, name, -1, existing.value(name).size});
    return plan;
}

void applyFtpPlan(const FtpPlan &plan, const QList<ReleaseFile> &files) {
    // mkpath() also succeeds when the directory is already there, so first and later releases take
    // the same way.
    if (!QDir().mkpath(plan.dir))
        throw PublishError(QStringLiteral("cannot make the FTP directory \"%1\"").arg(plan.dir));
    // Keep steps need no work and are passed over. The pointers stay good because the plan is
    // const and outlives them.
    QList<const FtpStep *> copies;
    for (const FtpStep &step : plan.steps) {
        if (step.action == FtpStep::Copy || step.action == FtpStep::Replace)
            copies.append(&step);
    }
    {
        Progress progress(QStringLiteral("copying"), plan.bytes(FtpStep::Copy) + plan.bytes(FtpStep::Replace),
                          copies.size());
        runInParallel(copies.size(), progress, [&](qsizetype k, const ChunkDone &chunkDone) {
            const FtpStep &step = *copies[k];
            const ReleaseFile &file = files[step.file];
            copyChecked(file.source, pathIn(plan.dir, step.name), file.digest,
                        step.action == FtpStep::Replace, chunkDone);
        });
    }
    // A file that has vanished since the plan was made ends the run here too, as remove() fails on
    // a missing name.
    for (const FtpStep &step : plan.steps) {
        // Removes a link itself, never what it leads to, so nothing outside the directory goes.
        if (step.action == FtpStep::Remove && !QFile::remove(pathIn(plan.dir, step.name)))
            throw PublishError(QStringLiteral("cannot remove \"%1\" from the FTP directory")
                                   .arg(pathIn(plan.dir, step.name)));
    }
    // copyChecked() leaves its copies unsynced, so they are sure to be on disk only once this
    // returns.
    syncDirectory(plan.dir);
}
