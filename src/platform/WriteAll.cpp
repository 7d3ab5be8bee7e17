/*
 * Repeats write() until the whole buffer is out, and turns errno values into text for messages.
 */
#include "WriteAll.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::detail {

int writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // After 3 of 10 bytes went out, the next turn starts at byte 3 with 7 left.
        data += n;
        size -= size_t(n);
    }
    return 0;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace platform::detail
