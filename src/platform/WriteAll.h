#pragma once

#include <QString>
#include <cstddef>

// Writing a whole buffer to a file descriptor, as every download and copy must.
namespace platform::detail {

// Writes all `size` bytes, again after an interrupted call and after a short write. Returns 0,
// or the errno of the write that failed.
int writeAll(int fd, const char *data, size_t size);

// Opens a file to write with writeAll(), made when missing, emptied or (with `append`) added to;
// not handed on to programs this process starts. The descriptor, or -1 with errno set.
int openForWriting(const QString &path, bool append);

// The system's text for an errno value.
QString errnoText(int error);

} // namespace platform::detail
