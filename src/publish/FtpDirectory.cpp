#include "FtpDirectory.h"

#include "DirEntries.h"
#include "Parallel.h"
#include "PublishErrors.h"
#include "manifest/StagingLayout.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>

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

// What lies at a name below the top of the directory: read for the few files staged by path.
std::optional<DirEntry> entryAt(const QString &dir, const QString &name) {
    const QFileInfo info(pathIn(dir, name));
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    const DirEntry::Type type = info.isSymLink() ? DirEntry::Link
                                : info.isDir()   ? DirEntry::Dir
                                : info.isFile()  ? DirEntry::File
                                                 : DirEntry::Other;
    return DirEntry{info.fileName(), type, type == DirEntry::File ? info.size() : 0};
}

// A file staged by path needs each folder above it: none may be anything but a directory.
void checkFoldersOf(const QString &dir, const ReleaseFile &file, const QHash<QString, DirEntry> &existing) {
    const QStringList levels = file.staged.split(QLatin1Char('/'));
    QString folder;
    for (qsizetype i = 0; i + 1 < levels.size(); ++i) {
        folder += (i > 0 ? QStringLiteral("/") : QString()) + levels.at(i);
        const std::optional<DirEntry> entry =
            i == 0
                ? (existing.contains(folder) ? std::optional<DirEntry>(existing.value(folder)) : std::nullopt)
                : entryAt(dir, folder);
        if (!entry)
            return; // made as the file is copied
        if (entry->type != DirEntry::Dir)
            refuse(
                QStringLiteral("the FTP directory holds \"%1\", which is not a directory, where the folder "
                               "of \"%2\" must go (as \"%3\"); remove it")
                    .arg(folder, file.relative, file.staged));
    }
}

// What lies at a file's staged name now, if anything.
std::optional<DirEntry> entryOf(const QString &dir, const ReleaseFile &file,
                                const QHash<QString, DirEntry> &existing) {
    if (!file.staged.contains(QLatin1Char('/'))) {
        const auto found = existing.constFind(file.staged);
        return found == existing.constEnd() ? std::nullopt : std::optional<DirEntry>(*found);
    }
    checkFoldersOf(dir, file, existing);
    return entryAt(dir, file.staged);
}

// Which files already lie there with the release's bytes: same name, same size, same digest.
QSet<qsizetype> filesAlreadyThere(const QString &dir, const QList<ReleaseFile> &files,
                                  const QHash<QString, DirEntry> &existing, QSet<qsizetype> &present) {
    QList<qsizetype> candidates;
    qint64 bytes = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const std::optional<DirEntry> found = entryOf(dir, files[i], existing);
        if (!found)
            continue;
        present.insert(i);
        if (found->type == DirEntry::Dir)
            refuse(QStringLiteral("the FTP directory holds a directory \"%1\" where the file \"%2\" must go")
                       .arg(files[i].staged, files[i].relative));
        if (found->type == DirEntry::File && found->size == files[i].size) {
            candidates.append(i);
            bytes += files[i].size;
        }
    }
    QList<char> same(candidates.size(), 0);
    Progress progress(QStringLiteral("checking"), bytes, candidates.size());
    runInParallel(candidates.size(), progress, [&](qsizetype k, const ChunkDone &chunkDone) {
        const ReleaseFile &file = files[candidates[k]];
        same[k] = md5DigestOfFile(pathIn(dir, file.staged), file.size, chunkDone) == file.digest;
    });
    QSet<qsizetype> kept;
    for (qsizetype k = 0; k < candidates.size(); ++k) {
        if (same[k])
            kept.insert(candidates[k]);
    }
    return kept;
}

// The folders under top and top itself, each removed when nothing is left in it: what removing
// the files staged by path of an earlier release leaves.
void removeEmptyFolders(const QString &top) {
    for (const QString &folder : platform::foldersDeepestFirst(top))
        QDir().rmdir(folder); // refused while anything is left in it
}

} // namespace

FtpPlan planFtpDirectory(const QString &dir, const QList<ReleaseFile> &files, bool prune,
                         const QStringList &keepNames) {
    FtpPlan plan;
    plan.dir = dir;
    QHash<QString, DirEntry> existing;
    if (QFileInfo(dir).isDir()) {
        for (const DirEntry &entry : readDirectory(dir))
            existing.insert(entry.name, entry);
    }
    QSet<qsizetype> present;
    const QSet<qsizetype> same = filesAlreadyThere(dir, files, existing, present);

    QSet<QString> byPath; // the release's names under by-path/
    for (qsizetype i = 0; i < files.size(); ++i) {
        const ReleaseFile &file = files[i];
        const FtpStep::Action action = same.contains(i)      ? FtpStep::Keep
                                       : present.contains(i) ? FtpStep::Replace
                                                             : FtpStep::Copy;
        plan.steps.append({action, file.staged, i, file.size});
        if (file.staged.contains(QLatin1Char('/')))
            byPath.insert(file.staged);
        else
            existing.remove(file.staged);
    }
    if (!prune)
        return plan;
    // What is left of the directory is not the release's. Hidden files and subdirectories are
    // the server's or someone else's: the publisher never puts any there, but for by-path/, which
    // holds only the files it staged by path.
    QList<std::pair<QString, qint64>> stale;
    for (const DirEntry &entry : std::as_const(existing)) {
        if (entry.type != DirEntry::Dir && !keepNames.contains(entry.name) &&
            !entry.name.startsWith(QLatin1Char('.')))
            stale.append({entry.name, entry.size});
    }
    const QString byPathDir = pathIn(dir, ByPathDirectory);
    if (const auto top = existing.constFind(ByPathDirectory);
        top != existing.constEnd() && top->type == DirEntry::Dir) {
        // Links are removed themselves and never followed.
        QDirIterator it(byPathDir, QDir::Files | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = path.mid(dir.size() + 1);
            if (!byPath.contains(name))
                stale.append({name, it.fileInfo().isSymLink() ? 0 : it.fileInfo().size()});
        }
    }
    std::sort(stale.begin(), stale.end());
    for (const auto &[name, size] : std::as_const(stale))
        plan.steps.append({FtpStep::Remove, name, -1, size});
    return plan;
}

void applyFtpPlan(const FtpPlan &plan, const QList<ReleaseFile> &files) {
    if (!QDir().mkpath(plan.dir))
        throw PublishError(QStringLiteral("cannot make the FTP directory \"%1\"").arg(plan.dir));
    QList<const FtpStep *> copies;
    for (const FtpStep &step : plan.steps) {
        if (step.action != FtpStep::Copy && step.action != FtpStep::Replace)
            continue;
        copies.append(&step);
        // A file staged by path goes into its folder, made here before the copies run side by side.
        if (step.name.contains(QLatin1Char('/')) &&
            !QDir().mkpath(QFileInfo(pathIn(plan.dir, step.name)).absolutePath()))
            throw PublishError(QStringLiteral("cannot make the directory of \"%1\" in the FTP directory")
                                   .arg(pathIn(plan.dir, step.name)));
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
    for (const FtpStep &step : plan.steps) {
        // Removes a link itself, never what it leads to, so nothing outside the directory goes.
        if (step.action == FtpStep::Remove && !QFile::remove(pathIn(plan.dir, step.name)))
            throw PublishError(QStringLiteral("cannot remove \"%1\" from the FTP directory")
                                   .arg(pathIn(plan.dir, step.name)));
    }
    removeEmptyFolders(pathIn(plan.dir, ByPathDirectory));
    syncDirectory(plan.dir);
}
