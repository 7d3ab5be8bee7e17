/*
 * Lists a directory in one pass, taking each entry's type from readdir() and making a status call
 * only where that type is unknown or a regular file's size is wanted.
 */
#include "DirEntries.h"

#include "PublishErrors.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

DirEntry::Type typeOf(unsigned direntType) {
    switch (direntType) {
    case DT_DIR:
        return DirEntry::Dir;
    case DT_REG:
        return DirEntry::File;
    case DT_LNK:
        return DirEntry::Link;
    default:
        return DirEntry::Other;
    }
}

} // namespace

QList<DirEntry> readDirectory(const QString &path) {
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        refuse(QStringLiteral("cannot read the directory \"%1\": %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    QList<DirEntry> entries;
    while (const dirent *d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        struct stat st {};
        // Some file systems leave the type to a status call.
        const bool needStat = d->d_type == DT_REG || d->d_type == DT_UNKNOWN;
        // A link is described as itself, not as what it leads to. When the status call fails, say
        // because the entry has just vanished, mode and size are 0: an entry of unknown type then
        // becomes Other, while one readdir() called a regular file stays a File of size 0.
        if (needStat && ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            st.st_mode = 0;
        DirEntry entry{QFile::decodeName(d->d_name),
                       typeOf(d->d_type == DT_UNKNOWN ? IFTODT(st.st_mode) : d->d_type)};
        entry.size = entry.type == DirEntry::File ? qint64(st.st_size) : 0;
        entries.append(entry);
    }
    ::closedir(dir);
    return entries;
}
