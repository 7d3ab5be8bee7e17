/*
 * Lists a directory tree without following symbolic links, each folder ahead of its parent.
 */
#include "FileSystem.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace platform {

QStringList foldersDeepestFirst(const QString &top) {
    const QFileInfo info(top);
    // isDir() follows links, so a linked top needs its own test.
    if (!info.isDir() || info.isSymLink())
        return {};
    QStringList folders;
    QDirIterator it(top, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.append(it.next());
    // More slashes means deeper: "/a/b/c" (3) precedes "/a/b" (2).
    std::stable_sort(folders.begin(), folders.end(),
                     [](const QString &a, const QString &b) { return a.count(u'/') > b.count(u'/'); });
    // Added after sorting, so a trailing slash cannot lift it above a child.
    folders.append(top);
    return folders;
}

} // namespace platform
