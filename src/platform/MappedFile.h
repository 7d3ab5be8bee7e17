#pragma once

#include <QString>
#include <cstddef>

namespace platform {

// A file's bytes mapped read-only into memory: the pages are read from the file as they are
// used and dropped by the system under pressure, so a large file costs address space, not heap.
// The mapping is private: what another process writes to the file later may or may not show.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // False when the file cannot be opened or mapped (missing, a directory, no permission). An
    // empty file maps to no bytes and succeeds.
    bool open(const QString &path);
    void close();

    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // Tells the system that the bytes before `end` will not be read again soon, so their pages
    // need not stay in memory.
    void dropBefore(std::size_t end) const;

private:
    const char *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace platform
