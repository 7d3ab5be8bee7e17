// Free space on POSIX systems.
#include "DiskSpace.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

std::optional<Volume> volumeOf(const QString &path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat st;
    struct statvfs fs;
    if (::stat(local.constData(), &st) != 0 || ::statvfs(local.constData(), &fs) != 0)
        return std::nullopt;
    // The blocks kept for the administrator are free to one; everyone else may use only the rest.
    const unsigned long long blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    return Volume{QString::number(quint64(st.st_dev)), qint64(blocks * fs.f_frsize)};
}

bool lastFailureWasDiskFull() {
    return errno == ENOSPC || errno == EDQUOT;
}

} // namespace platform
