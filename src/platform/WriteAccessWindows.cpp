// Whether files and folders can be written, on Windows.
#include "WriteAccess.h"

#include "WindowsPaths.h"

#include <QString>
#include <windows.h>

namespace platform {

namespace {

std::optional<WriteProblem> problemOf(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    // Held by another process: in use, which is a matter of its own.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return std::nullopt;
    case ERROR_WRITE_PROTECT:
        return WriteProblem{WriteProblem::Kind::ReadOnlyFileSystem, windows::errorText(error)};
    case ERROR_ACCESS_DENIED:
        return WriteProblem{WriteProblem::Kind::NoPermission, windows::errorText(error)};
    default:
        return WriteProblem{WriteProblem::Kind::Other, windows::errorText(error)};
    }
}

} // namespace

std::optional<WriteProblem> folderWriteProblem(const QString &directory) {
    // A file that the system removes when it is closed, also when the process is killed first.
    const std::wstring probe = windows::longPath(directory) + L"\\.orvendal-probe-" +
                               std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(::GetTickCount64());
    const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return problemOf(::GetLastError());
    ::CloseHandle(file);
    return std::nullopt;
}

std::optional<WriteProblem> fileWriteProblem(const QString &path) {
    const std::wstring name = windows::longPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // The read-only attribute is the file's own choice, also for an administrator.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return WriteProblem{WriteProblem::Kind::ReadOnlyFile, windows::errorText(ERROR_ACCESS_DENIED)};
    // Opened for writing with every sharing, so that only this process's rights decide.
    const HANDLE file =
        ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? std::nullopt
                                                                              : problemOf(error);
    }
    ::CloseHandle(file);
    return std::nullopt;
}

} // namespace platform
