/*
 * Turns a release directory into the list of files to publish, then gives each file its path in
 * the manifest and its staged name. listRelease() walks the tree, sets aside what the updater
 * reserves or the exclude rules match, and refuses entries that cannot be published as plain
 * files. checkReleasePaths() then works on that list in place, and needs it complete, since
 * whether a file is staged by name or by path depends on the others. Both stop at the first
 * problem by throwing PublishRefused, and neither reads a file's contents.
 */
#include "ReleaseTree.h"

#include "DirEntries.h"
#include "PublishErrors.h"
#include "manifest/ManifestPath.h"
#include "manifest/StagingLayout.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// Both paths must be canonical, as this compares text only. The added slash keeps a sibling out:
// with the root /srv/app, /srv/app/a.txt is inside and /srv/app2/a.txt is not.
bool isInside(const QString &canonical, const QString &canonicalRoot) {
    return canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

// A link is published as the file it leads to, as long as that file is part of the release:
// one that leads out would publish whatever lies there (a link to /etc/passwd did).
void checkLink(const QFileInfo &info, const QString &relative, const QString &canonicalRoot) {
    // Empty when the link leads nowhere, so that case has to be told apart before the test for
    // being inside.
    const QString target = info.canonicalFilePath();
    if (target.isEmpty())
        refuse(QStringLiteral("\"%1\" is a symbolic link to \"%2\", which does not exist; remove it or "
                              "leave it out with --exclude")
                   .arg(relative, info.symLinkTarget()));
    if (!isInside(target, canonicalRoot))
        refuse(QStringLiteral("\"%1\" is a symbolic link to \"%2\", outside the release; copy the file "
                              "into the release or leave the link out with --exclude")
                   .arg(relative, target));
    // The walk descends only into real directories; following a link to a parent directory would
    // never end.
    if (QFileInfo(target).isDir())
        refuse(QStringLiteral("\"%1\" is a link to a directory; put the files themselves into the release "
                              "or leave it out with --exclude")
                   .arg(relative));
}

} // namespace

ReleaseTree listRelease(const QString &dir, ExcludeRules &rules) {
    ReleaseTree tree;
    const QString root = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QStringList pending = {QString()}; // directories to read, relative to root
    while (!pending.isEmpty()) {
        // Taken from the end, so the walk uses no recursion. The order in which directories are
        // read does not matter, as both lists are sorted below.
        const QString at = pending.takeLast();
        const QString prefix = at.isEmpty() ? QString() : at + QLatin1Char('/');
        for (const DirEntry &entry : readDirectory(root + QLatin1Char('/') + at)) {
            const QString relative = prefix + entry.name;
            const QString source = root + QLatin1Char('/') + relative;
            // Checked before any rule, so no option brings them back: a release holding Config.ini
            // would wipe every installation's added and revoked keys and its settings.
            if (const std::optional<QString> own =
                    installationFileProblem(relative, entry.type == DirEntry::Dir)) {
                // The trailing slash marks a directory, and publishRelease() words its note by it.
                // A directory left out is never queued, so nothing beneath it is read or listed.
                tree.leftOut.append(
                    {entry.type == DirEntry::Dir ? relative + QLatin1Char('/') : relative, *own, true});
                continue;
            }
            // Asked before links and special files are looked at, so --exclude can get past the
            // refusals below that suggest it.
            if (const std::optional<QString> reason = rules.reason(relative, entry.type == DirEntry::Dir)) {
                tree.leftOut.append(
                    {entry.type == DirEntry::Dir ? relative + QLatin1Char('/') : relative, *reason});
                continue;
            }
            qint64 size = entry.size;
            if (entry.type == DirEntry::Dir) {
                pending.append(relative);
                continue;
            }
            if (entry.type == DirEntry::Link) {
                const QFileInfo info(source);
                checkLink(info, relative, canonicalRoot);
                // The size of the file the link leads to, since that file's bytes are what gets
                // hashed.
                size = info.size();
            } else if (entry.type != DirEntry::File) {
                refuse(QStringLiteral("\"%1\" is not a regular file (a pipe, a socket or a device); remove "
                                      "it or leave it out with --exclude")
                           .arg(relative));
            }
            // The manifest path and the digests are still unknown: checkReleasePaths() fills in
            // the former, hashFiles() the latter.
            tree.files.append({relative, source, QString(), entry.name, size, {}, {}});
        }
    }
    // Makes the manifest's order independent of the order the file system returns. The comparison
    // is by character code, so "B.txt" comes before "a.txt".
    std::sort(tree.files.begin(), tree.files.end(),
              [](const ReleaseFile &a, const ReleaseFile &b) { return a.relative < b.relative; });
    std::sort(tree.leftOut.begin(), tree.leftOut.end(),
              [](const LeftOut &a, const LeftOut &b) { return a.relative < b.relative; });
    return tree;
}

void checkReleasePaths(QList<ReleaseFile> &files) {
    for (ReleaseFile &file : files) {
        const QStringList levels = file.relative.split(QLatin1Char('/'));
        for (const QString &level : levels) {
            // Has to be caught before the join below: a file named "a\b" would come out the same
            // as a file "b" in a directory "a".
            if (level.contains(QLatin1Char('\\')))
                refuse(QStringLiteral("\"%1\": the name \"%2\" holds a backslash, which the updater reads as "
                                      "a directory separator")
                           .arg(file.relative, level));
        }
        // For example, "data/maps/a.txt" becomes "data\maps\a.txt".
        file.path = levels.join(QLatin1Char('\\'));
        if (const std::optional<QString> problem = manifestPathProblem(file.path))
            refuse(QStringLiteral("\"%1\": the updater refuses this path: %2").arg(file.relative, *problem));
    }
    // Files of one name (letter case aside) would share a staged copy and a name in the FTP
    // directory: they go by path instead, as the updater stages them.
    const StagingLayout layout =
        stagingLayout(files.size(), [&files](qsizetype i) { return splitManifestPath(files.at(i).path); });
    if (const std::optional<StagingRefusal> &refusal = layout.refusal) {
        // A negative index means the file is at fault by itself; otherwise two files clash and
        // both are named.
        if (refusal->other < 0)
            refuse(QStringLiteral("\"%1\" cannot be published: %2; rename it, or leave it out with --exclude")
                       .arg(files.at(refusal->file).relative, refusal->problem));
        refuse(
            QStringLiteral("\"%1\" and \"%2\" cannot both be published, as the updater would stage them "
                           "in Update/: %3; rename one of them, or leave one out with --exclude")
                .arg(files.at(refusal->file).relative, files.at(refusal->other).relative, refusal->problem));
    }
    // The layout's bits go by index, so the list must keep its order from stagingLayout() to here.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const ManifestPath split = splitManifestPath(files.at(i).path);
        files[i].staged = stagedName(split.directory, split.name, layout.byPath.testBit(i));
    }
}
