/*
 * Unbuffered file output: openForWriting() gives the descriptor, writeAll() sends the bytes, and
 * errnoText() words the errno of a failure.
 */
#include "WriteAll.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include "WindowsPaths.h"

#include <sys/stat.h>
#endif

namespace platform::detail {

int writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // Interrupted before anything was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return errno;
        }
        // After a short write of 4 out of 10 bytes, the next call starts 4 further on with 6 left.
        data += n;
        size -= size_t(n);
    }
    return 0;
}

int openForWriting(const QString &path, bool append) {
    const int how = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
#ifdef _WIN32
    // Bytes as they are (no text mode), by the long-path name.
    return ::_wopen(windows::longPath(path).c_str(), how | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    return ::open(QFile::encodeName(path).constData(), how | O_CLOEXEC, 0666);
#endif
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace platform::detail
