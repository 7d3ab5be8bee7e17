// Free space on Windows.
#include "DiskSpace.h"

#include "WindowsPaths.h"

#include <cerrno>
#include <windows.h>

namespace platform {

std::optional<Volume> volumeOf(const QString &path) {
    const std::wstring name = windows::longPath(path);
    if (::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    // The volume's root ("C:\", a share, or a folder a volume is mounted on) names the volume.
    wchar_t root[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(name.c_str(), root, MAX_PATH))
        return std::nullopt;
    DWORD serial = 0;
    if (!::GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return std::nullopt;
    // What this user may still write there, after quotas.
    ULARGE_INTEGER freeToCaller{};
    if (!::GetDiskFreeSpaceExW(root, &freeToCaller, nullptr, nullptr))
        return std::nullopt;
    return Volume{QString::number(serial), qint64(freeToCaller.QuadPart)};
}

bool lastFailureWasDiskFull() {
    // The C library's calls report in errno, the system's own in GetLastError().
    const DWORD error = ::GetLastError();
    return errno == ENOSPC || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

} // namespace platform
