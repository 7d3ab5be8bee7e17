#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace platform {

// A file being written through memory: made (or emptied) at its final size, its room on the disk
// taken at once, and mapped for writing, so that a full disk fails the open and never a write
// through the mapping (a bus error, or an exception on Windows).
class MappedOutput {
public:
    enum class Opened { Yes, CannotWrite, NoRoom };

    MappedOutput() = default;
    ~MappedOutput();
    MappedOutput(const MappedOutput &) = delete;
    MappedOutput &operator=(const MappedOutput &) = delete;

    Opened open(const QString &path, qint64 size);
    char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // The pages before `end` leave this process's memory; what was written stays in the file,
    // and a later read of it comes back from there.
    void release(std::size_t end) const;
    // Unmaps and closes the file; false when either failed.
    bool finish();

private:
    std::intptr_t m_file = -1; // a descriptor, or a Windows handle
    char *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace platform
