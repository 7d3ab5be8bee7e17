/*
 * Maps a regular file read-only into memory and unmaps it again. Opening first releases any
 * earlier mapping, so one object serves several files in turn, and the destructor releases the
 * last. Pointers handed out earlier are invalid after either step.
 */
#include "MappedFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

MappedFile::~MappedFile() {
    close();
}

bool MappedFile::open(const QString &path) {
    close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool mapped = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // mmap refuses a length of zero, so an empty file succeeds without a mapping and m_data
        // stays null.
        if (info.st_size == 0) {
            mapped = true;
        } else {
            void *const data = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                // Read front to back, mostly: the system may read ahead.
                ::madvise(data, std::size_t(info.st_size), MADV_SEQUENTIAL);
                m_data = static_cast<const char *>(data);
                m_size = std::size_t(info.st_size);
                mapped = true;
            }
        }
    }
    ::close(fd); // the mapping keeps the file
    return mapped;
}

void MappedFile::close() {
    if (m_data)
        ::munmap(const_cast<char *>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
}

void MappedFile::dropBefore(std::size_t end) const {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounded down to whole pages, so the page holding `end` stays: with 4096-byte pages, 10000
    // gives 8192. Dropped bytes remain readable; touching them loads them from the file again.
    const std::size_t whole = std::min(end, m_size) / page * page;
    if (m_data && whole > 0)
        ::madvise(const_cast<char *>(m_data), whole, MADV_DONTNEED);
}

} // namespace platform
