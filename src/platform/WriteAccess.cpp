// Whether files and folders can be written, on POSIX systems.
#include "WriteAccess.h"

#include "WriteAll.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool hasWriteBits(const struct stat &st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::optional<WriteProblem> problemOf(int error) {
    switch (error) {
    case 0:
    case ENOSPC:
    case EDQUOT:
        return std::nullopt;
    case EROFS:
        return WriteProblem{WriteProblem::Kind::ReadOnlyFileSystem, detail::errnoText(error)};
    case EACCES:
        return WriteProblem{WriteProblem::Kind::NoPermission, detail::errnoText(error)};
    case EPERM:
        return WriteProblem{WriteProblem::Kind::Unchangeable, detail::errnoText(error)};
    default:
        return WriteProblem{WriteProblem::Kind::Other, detail::errnoText(error)};
    }
}

// Makes a file in `dir` and removes it; 0 or the errno of the failure.
int tryCreatingIn(const QByteArray &dir) {
    // A file without a name leaves nothing behind, even when the process is killed here.
    const int fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    // A file system without unnamed files: a named one, removed at once.
    QByteArray name = dir + "/.orvendal-probe-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0)
        return errno;
    ::close(named);
    ::unlink(name.constData());
    return 0;
}

} // namespace

std::optional<WriteProblem> folderWriteProblem(const QString &directory) {
    return problemOf(tryCreatingIn(QFile::encodeName(directory)));
}

std::optional<WriteProblem> fileWriteProblem(const QString &path) {
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int error = fd < 0 ? errno : 0;
    struct stat st;
    const bool known = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(local.constData(), &st) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!known || error == ENOENT || S_ISDIR(st.st_mode))
        return std::nullopt;
    // Permissions that let nobody write are the file's own choice, also for an administrator whom
    // the system would let write anyway; they are told apart from another user's file.
    const bool ownFile = st.st_uid == ::geteuid() || ::geteuid() == 0;
    if (!hasWriteBits(st) && ownFile && (error == 0 || error == EACCES || error == ETXTBSY))
        return WriteProblem{WriteProblem::Kind::ReadOnlyFile, detail::errnoText(EACCES)};
    // A program that runs cannot be opened for writing, but it can be replaced once it ends.
    if (error == ETXTBSY)
        return std::nullopt;
    return problemOf(error);
}

} // namespace platform
