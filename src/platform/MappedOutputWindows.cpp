/*
 * Writes a file through a mapped view: open() reserves the clusters, sets the length and only then
 * maps, and the file handle stays open beside the view until finish() gives up both.
 */
#include "MappedOutput.h"
#include "WindowsPaths.h"

#include <utility>
#include <windows.h>

namespace platform {

namespace {
HANDLE handleOf(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}
} // namespace

MappedOutput::~MappedOutput() {
    finish();
}

MappedOutput::Opened MappedOutput::open(const QString &path, qint64 size) {
    finish();
    const HANDLE file =
        ::CreateFileW(windows::longPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Opened::CannotWrite;
    m_file = reinterpret_cast<std::intptr_t>(file);
    // CreateFileMappingW fails on an empty file, so none is made and data() stays null.
    if (size == 0)
        return Opened::Yes;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = size;
    LARGE_INTEGER end{};
    end.QuadPart = size;
    HANDLE mapping = nullptr;
    // Wine has no such call; moving the end takes the clusters too, of a file not sparse.
    const bool allocated =
        ::SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation) ||
        ::GetLastError() == ERROR_CALL_NOT_IMPLEMENTED;
    // The zero sizes passed below make the mapping as long as the file, so its end must be moved
    // first; reserving clusters alone leaves the length at 0.
    if (allocated && ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file))
        mapping = ::CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    void *const data = mapping ? ::MapViewOfFile(mapping, FILE_MAP_WRITE | FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (mapping)
        ::CloseHandle(mapping); // the view keeps it
    if (!data) {
        finish();
        return Opened::NoRoom;
    }
    m_data = static_cast<char *>(data);
    m_size = std::size_t(size);
    return Opened::Yes;
}

void MappedOutput::release(std::size_t end) const {
    // Unlocking pages that are not locked takes them out of the working set.
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    // VirtualUnlock takes in every page its range touches, hence the rounding down: with 4096-byte
    // pages, 5000 gives 4096 and 4000 makes no call.
    const std::size_t page = system.dwPageSize;
    if (m_data && end / page > 0)
        ::VirtualUnlock(m_data, end / page * page);
}

bool MappedOutput::finish() {
    // A failed unmap does not keep the handle from being closed; the two results are joined only
    // at the end.
    const bool unmapped = !m_data || ::UnmapViewOfFile(m_data);
    m_data = nullptr;
    m_size = 0;
    const bool closed = m_file == -1 || ::CloseHandle(handleOf(std::exchange(m_file, -1)));
    return unmapped && closed;
}

} // namespace platform
