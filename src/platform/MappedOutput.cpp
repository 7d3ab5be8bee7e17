/*
 * Writes a file through a shared mapping: open() reserves the disk blocks before it maps them, and
 * finish() runs on reopening, failed mapping and destruction alike.
 */
#include "MappedOutput.h"

#include <QFile>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace platform {

MappedOutput::~MappedOutput() {
    finish();
}

MappedOutput::Opened MappedOutput::open(const QString &path, qint64 size) {
    finish();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Opened::CannotWrite;
    m_file = fd;
    // mmap refuses a length of zero, so an empty file has no mapping.
    if (size == 0)
        return Opened::Yes;
    void *const data = ::posix_fallocate(fd, 0, off_t(size)) == 0
                           ? ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                           : MAP_FAILED;
    if (data == MAP_FAILED) {
        finish();
        return Opened::NoRoom;
    }
    m_data = static_cast<char *>(data);
    m_size = std::size_t(size);
    return Opened::Yes;
}

void MappedOutput::release(std::size_t end) const {
    // Rounded down, so the page holding `end` stays: with 4096-byte pages, 10000 gives 8192.
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    if (m_data && end / page > 0)
        ::madvise(m_data, end / page * page, MADV_DONTNEED);
}

bool MappedOutput::finish() {
    const bool unmapped = !m_data || ::munmap(m_data, m_size) == 0;
    m_data = nullptr;
    m_size = 0;
    // Cleared before the close, so a second finish() closes nothing and returns true.
    const bool closed = m_file < 0 || ::close(int(std::exchange(m_file, -1))) == 0;
    return unmapped && closed;
}

} // namespace platform
