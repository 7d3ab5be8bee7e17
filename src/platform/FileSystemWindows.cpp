// The file operations on Windows. Files are opened by their long-path names, renames are written
// through to the disk before they return, and a file is in use when it cannot be opened without
// sharing. The program this process runs can be renamed, but neither replaced nor removed: it
// leaves its name by a rename, to its backup's or to a name set aside.
#include "FileSystem.h"

#include "FileSteps.h"
#include "WindowsPaths.h"

#include <QFileInfo>
#include <cerrno>
#include <optional>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <restartmanager.h>

namespace platform {

using windows::longPath;

namespace {

// What a file being written is called until it is whole.
constexpr const wchar_t *TemporaryEnding = L".orvendal-new";
// What a running program's file is renamed to when it has to leave its name.
constexpr const wchar_t *SetAsideEnding = L".orvendal-old";

// Closes a handle on every way out of a function.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE)
        : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (valid())
            ::CloseHandle(m_handle);
        m_handle = handle;
    }
    bool close() {
        const bool ok = !valid() || ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_handle;
};

// Every kind of sharing: for looking at a file, never for taking it over.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The identity of a file whatever name it is reached by: its volume and its index there.
struct FileId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileId &) const = default;
};

std::optional<FileId> idOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::optional<FileId> idOf(const std::wstring &path) {
    // Opened for no access at all: also a file another process holds without sharing.
    Handle file(::CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
    return file.valid() ? idOfHandle(file.get()) : std::nullopt;
}

std::wstring ownProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (got == 0)
            return {};
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        path.resize(path.size() * 2); // cut off: a longer buffer
    }
}

// Taken as the program starts: once the program is renamed to its backup, the path it was
// started from names its copy.
const std::optional<FileId> OwnProgramId = idOf(ownProgramPath());

bool isOwnProgram(const std::wstring &path) {
    const std::optional<FileId> file = idOf(path);
    return OwnProgramId && file && *OwnProgramId == *file;
}

// The processes other than this one that the Restart Manager knows to use the file, or nothing
// when it cannot tell (no session, or a system without it).
std::optional<std::vector<RM_PROCESS_INFO>> otherUsers(const std::wstring &path) {
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::vector<RM_PROCESS_INFO>> found;
    LPCWSTR files[] = {path.c_str()};
    if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> processes(8);
        for (int attempt = 0; attempt < 4; ++attempt) {
            UINT needed = 0;
            UINT count = UINT(processes.size());
            DWORD reasons = 0;
            const DWORD result = ::RmGetList(session, &needed, &count, processes.data(), &reasons);
            if (result == ERROR_MORE_DATA) {
                processes.resize(needed + 4);
                continue;
            }
            if (result == ERROR_SUCCESS) {
                processes.resize(count);
                std::erase_if(processes, [](const RM_PROCESS_INFO &p) {
                    return p.Process.dwProcessId == ::GetCurrentProcessId();
                });
                found = std::move(processes);
            }
            break;
        }
    }
    ::RmEndSession(session);
    return found;
}

QString programName(const RM_PROCESS_INFO &process) {
    // The program's file name, as the task manager shows it; the Restart Manager's own name of
    // the application when the process cannot be looked at.
    if (HANDLE handle =
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.Process.dwProcessId)) {
        WCHAR image[MAX_PATH * 4];
        DWORD size = DWORD(std::size(image));
        const bool named = ::QueryFullProcessImageNameW(handle, 0, image, &size);
        ::CloseHandle(handle);
        if (named)
            return QFileInfo(QString::fromWCharArray(image, int(size))).fileName();
    }
    return QString::fromWCharArray(process.strAppName);
}

bool readOnlyAttribute(const std::wstring &path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// Errno for the failure GetLastError() reports, as far as the callers tell failures apart: a
// full disk above all (DiskSpace.h).
void keepReasonInErrno() {
    switch (::GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    default:
        errno = EIO;
        break;
    }
}

// Removes what a failed step left, keeping the reason of the failure for the caller.
void removeLeftover(const std::wstring &path) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(path.c_str());
    ::SetLastError(error);
}

bool flushFile(const std::wstring &path) {
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid() && ::FlushFileBuffers(file.get());
}

// Writes a copy of `from` beside `target` under a temporary name, with its bytes on the disk,
// and returns that name. A stale temporary from an interrupted copy is replaced. The copy keeps
// the time `from` was last written; it is read-only when `permissionsOf` (the file it replaces),
// else `from`, is.
std::optional<std::wstring> temporaryCopy(const QString &from, const std::wstring &target,
                                          const QString &permissionsOf) {
    const std::wstring source = longPath(from);
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        keepReasonInErrno();
        return std::nullopt;
    }
    const std::wstring temporary = target + TemporaryEnding;
    fileStep();
    ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(temporary.c_str());
    // The system's copy: bytes, attributes and times, sparse and compressed files as they are.
    if (!::CopyFileExW(source.c_str(), temporary.c_str(), nullptr, nullptr, nullptr,
                       COPY_FILE_FAIL_IF_EXISTS)) {
        keepReasonInErrno();
        removeLeftover(temporary);
        return std::nullopt;
    }
    const bool readOnly = readOnlyAttribute(permissionsOf.isEmpty() ? source : longPath(permissionsOf));
    const DWORD copied = ::GetFileAttributesW(temporary.c_str());
    const bool ok = copied != INVALID_FILE_ATTRIBUTES &&
                    ::SetFileAttributesW(temporary.c_str(), copied & ~DWORD(FILE_ATTRIBUTE_READONLY)) &&
                    flushFile(temporary) &&
                    (!readOnly || ::SetFileAttributesW(temporary.c_str(), copied | FILE_ATTRIBUTE_READONLY));
    if (!ok) {
        keepReasonInErrno();
        removeLeftover(temporary);
        return std::nullopt;
    }
    return temporary;
}

// Renames in one step, on the disk when it returns; replaces a file at `to` only when asked.
bool moveWrittenThrough(const std::wstring &from, const std::wstring &to, bool replace) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExW(from.c_str(), to.c_str(), flags))
        return true;
    keepReasonInErrno();
    return false;
}

// Deletes a file set aside earlier; false while its program still runs.
bool deleteSetAside(const std::wstring &path) {
    fileStep();
    return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Renames a running program's file to a free name beside it that ends in SetAsideEnding (one
// whose program has ended is removed and taken); the name, or nothing when none could be had.
std::optional<std::wstring> moveAside(const std::wstring &path) {
    constexpr int Names = 100;
    for (int n = 1; n <= Names; ++n) {
        const std::wstring aside =
            path + (n == 1 ? std::wstring() : L"." + std::to_wstring(n)) + SetAsideEnding;
        if (::GetFileAttributesW(aside.c_str()) != INVALID_FILE_ATTRIBUTES && !deleteSetAside(aside))
            continue; // the program set aside there still runs
        fileStep();
        if (moveWrittenThrough(path, aside, false))
            return aside;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// What was set aside is out of the user's sight, and the system removes it at its next restart
// where this process may ask for that (an administrator's); otherwise removeFilesSetAside does,
// at the updater's next start.
void leaveAside(const std::wstring &aside) {
    Handle file(::CreateFileW(aside.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    // A file with other names is seen under those too: hiding it would hide them.
    if (file.valid() && ::GetFileInformationByHandle(file.get(), &info) && info.nNumberOfLinks == 1)
        ::SetFileAttributesW(aside.c_str(), info.dwFileAttributes | FILE_ATTRIBUTE_HIDDEN);
    ::MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// Moves `from` to `to`, the program this process runs, which only a rename can move out of the
// way: it is set aside first, and put back when the move fails.
bool moveOverRunningProgram(const std::wstring &from, const std::wstring &to) {
    const std::optional<std::wstring> aside = moveAside(to);
    if (!aside)
        return false;
    fileStep();
    if (moveWrittenThrough(from, to, false)) {
        leaveAside(*aside);
        return true;
    }
    fileStep();
    ::MoveFileExW(aside->c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    return false;
}

// The backup of the program this process runs: the program is renamed to the backup and a copy
// of it, written whole first, is renamed into its place, so that the program keeps one name. Only
// between the two renames is the name empty; a journal's recovery then finds the program under
// its backup's.
bool moveProgramToBackup(const QString &path, const std::wstring &program, const std::wstring &backup) {
    if (::GetFileAttributesW(backup.c_str()) != INVALID_FILE_ATTRIBUTES) {
        errno = EEXIST;
        return false;
    }
    const std::optional<std::wstring> copy = temporaryCopy(path, program, path);
    if (!copy)
        return false;
    fileStep();
    if (!moveWrittenThrough(program, backup, false)) {
        removeLeftover(*copy);
        return false;
    }
    fileStep();
    if (moveWrittenThrough(*copy, program, false))
        return true;
    fileStep();
    ::MoveFileExW(backup.c_str(), program.c_str(), MOVEFILE_WRITE_THROUGH);
    removeLeftover(*copy);
    return false;
}

} // namespace

bool isFileInUse(const QString &path) {
    const std::wstring name = longPath(path);
    // A file nobody may write is read-only, also for an administrator who could change that.
    if (readOnlyAttribute(name))
        return true;
    // Taken over when it opens for reading and writing with no sharing at all: no other process
    // has it open, mapped or running.
    Handle file(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid())
        return false;
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
        return true; // missing, a directory, no permission, a read-only medium
    // Held, by whichever process: a file open without sharing is in use. Only the updater's own
    // program, which runs, is free when it can be renamed to its backup and replaced: when the
    // Restart Manager names no other process that holds it and its folder takes the rename.
    if (!isOwnProgram(name))
        return true;
    const std::optional<std::vector<RM_PROCESS_INFO>> others = otherUsers(name);
    if (!others || !others->empty())
        return true;
    const QString folder = QFileInfo(path).absolutePath();
    const DWORD folderAttributes = ::GetFileAttributesW(longPath(folder).c_str());
    return folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<FileHolder> processHolding(const QString &path) {
    const std::wstring name = longPath(path);
    if (::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    const std::optional<std::vector<RM_PROCESS_INFO>> others = otherUsers(name);
    if (!others || others->empty())
        return std::nullopt;
    const RM_PROCESS_INFO &first = others->front();
    return FileHolder{qint64(first.Process.dwProcessId), programName(first)};
}

bool isOwnProgram(const QString &path) {
    return isOwnProgram(longPath(path));
}

bool moveFileNoReplace(const QString &from, const QString &to) {
    fileStep();
    return moveWrittenThrough(longPath(from), longPath(to), false);
}

bool renameReplacing(const QString &from, const QString &to) {
    fileStep();
    return moveWrittenThrough(longPath(from), longPath(to), true);
}

bool copyFileNoReplace(const QString &from, const QString &to, const QString &permissionsOf) {
    errno = 0; // a refusal below that no call explains leaves no earlier call's reason behind
    const std::wstring target = longPath(to);
    if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const std::optional<std::wstring> temporary = temporaryCopy(from, target, permissionsOf);
    if (!temporary)
        return false;
    fileStep();
    if (moveWrittenThrough(*temporary, target, false))
        return true;
    removeLeftover(*temporary);
    return false;
}

bool replaceWithCopy(const QString &from, const QString &to, const QString &permissionsOf) {
    errno = 0; // as for copyFileNoReplace
    const std::wstring target = longPath(to);
    const std::optional<std::wstring> temporary = temporaryCopy(from, target, permissionsOf);
    if (!temporary)
        return false;
    fileStep();
    if (moveWrittenThrough(*temporary, target, true))
        return true;
    removeLeftover(*temporary);
    return false;
}

bool backUpFile(const QString &path, const QString &backup) {
    const std::wstring original = longPath(path);
    const std::wstring copy = longPath(backup);
    if (isOwnProgram(original))
        return moveProgramToBackup(path, original, copy);
    fileStep();
    // A second name for the same bytes: the file itself stays where it is, also the running
    // program, and the backup costs no space.
    if (::CreateHardLinkW(copy.c_str(), original.c_str(), nullptr))
        return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return false;
    // File systems without hard links (FAT, some shares) get a copy.
    return copyFileNoReplace(path, backup, path);
}

bool restoreBackup(const QString &backup, const QString &path) {
    const std::wstring from = longPath(backup);
    const std::wstring to = longPath(path);
    // A backup that is a second name of the very file it backs up: the file is already what it
    // was, and only the backup's name goes.
    const std::optional<FileId> backupId = idOf(from);
    if (backupId && backupId == idOf(to))
        return removeFile(backup);
    fileStep();
    // One step: the file at `path` is the new one or the old one, never missing.
    if (moveWrittenThrough(from, to, true))
        return true;
    return isOwnProgram(to) && moveOverRunningProgram(from, to);
}

bool removeFile(const QString &path) {
    const std::wstring name = longPath(path);
    fileStep();
    if (::DeleteFileW(name.c_str()))
        return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return true;
    if (!isOwnProgram(name))
        return false;
    const std::optional<std::wstring> aside = moveAside(name);
    if (aside)
        leaveAside(*aside);
    return aside.has_value();
}

void removeFilesSetAside(const QString &directory) {
    const std::wstring folder = longPath(directory);
    const std::wstring pattern = folder + L"\\*" + SetAsideEnding;
    WIN32_FIND_DATAW entry;
    HANDLE find =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> found;
    do {
        const std::wstring name = entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name.ends_with(SetAsideEnding))
            found.push_back(folder + L'\\' + name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    for (const std::wstring &path : found)
        deleteSetAside(path); // one whose program still runs stays for the next start
}

bool removeEmptyDirectory(const QString &path) {
    const std::wstring name = longPath(path);
    fileStep();
    if (::RemoveDirectoryW(name.c_str()))
        return true;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool syncDirectory(const QString &directory) {
    // Renames are written through when they are made (MOVEFILE_WRITE_THROUGH); a directory's
    // own handle can still be flushed, for what another call left in the cache. A file system
    // that refuses to flush a directory (FAT) has written its entries already.
    Handle dir(::CreateFileW(longPath(directory).c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!dir.valid())
        return false;
    if (::FlushFileBuffers(dir.get()))
        return true;
    const DWORD error = ::GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED;
}

bool replaceFileContents(const QString &path, const QByteArray &bytes) {
    const std::wstring target = longPath(path);
    const std::wstring temporary = target + TemporaryEnding;
    fileStep();
    // Written through the cache to the disk, so that the rename below never shows a name whose
    // bytes a power cut could still lose.
    Handle out(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!out.valid())
        return false;
    bool ok = true;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        DWORD put = 0;
        const DWORD part = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 30));
        ok = ::WriteFile(out.get(), bytes.constData() + done, part, &put, nullptr) && put > 0;
        done += put;
    }
    ok = ok && ::FlushFileBuffers(out.get());
    ok = out.close() && ok;
    if (ok) {
        fileStep();
        ok = moveWrittenThrough(temporary, target, true);
    }
    if (!ok) {
        removeLeftover(temporary);
        return false;
    }
    return true;
}

std::optional<QSet<QString>> namesIn(const QString &directory, std::string_view ending) {
    WIN32_FIND_DATAW entry;
    const std::wstring pattern = longPath(directory) + L"\\*";
    HANDLE find =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const QString wanted = QString::fromUtf8(ending.data(), qsizetype(ending.size()));
    QSet<QString> names;
    bool whole = true;
    for (;;) {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String("..") && name.endsWith(wanted))
            names.insert(name);
        if (!::FindNextFileW(find, &entry)) {
            whole = ::GetLastError() == ERROR_NO_MORE_FILES;
            break;
        }
    }
    ::FindClose(find);
    if (!whole)
        return std::nullopt; // read part-way: what is missing is unknown
    return names;
}

} // namespace platform
