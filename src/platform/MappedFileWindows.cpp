// A file's bytes mapped into memory on Windows.
#include "MappedFile.h"

#include "WindowsPaths.h"

#include <algorithm>
#include <windows.h>

namespace platform {

MappedFile::~MappedFile() {
    close();
}

bool MappedFile::open(const QString &path) {
    close();
    // Others may go on reading and writing the file, as on other systems.
    const HANDLE file = ::CreateFileW(windows::longPath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool mapped = false;
    LARGE_INTEGER size{};
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size)) {
        if (size.QuadPart == 0) {
            mapped = true; // no mapping of nothing: the system refuses one
        } else if (const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
            if (const void *view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
                m_data = static_cast<const char *>(view);
                m_size = std::size_t(size.QuadPart);
                mapped = true;
            }
            ::CloseHandle(mapping); // the view keeps the mapping, and the mapping the file
        }
    }
    ::CloseHandle(file);
    return mapped;
}

void MappedFile::close() {
    if (m_data)
        ::UnmapViewOfFile(m_data);
    m_data = nullptr;
    m_size = 0;
}

void MappedFile::dropBefore(std::size_t end) const {
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    const std::size_t whole = std::min(end, m_size) / page * page;
    // Unlocking pages that are not locked takes them out of the process's working set: the
    // documented way to let the system drop them early.
    if (m_data && whole > 0)
        ::VirtualUnlock(const_cast<char *>(m_data), whole);
}

} // namespace platform
