// Waiting for a process, and the program's own file, on Windows.
#include "ProcessEnd.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <windows.h>

namespace platform {

bool waitForProcessEnd(qint64 pid, int timeoutMs) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process) {
        // No such process any more (its id is no longer valid); one that is there but out of
        // reach has not ended.
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    }
    const DWORD result = ::WaitForSingleObject(process, DWORD(std::max(timeoutMs, 0)));
    ::CloseHandle(process);
    return result == WAIT_OBJECT_0;
}

QString runningProgramDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (got == 0)
            return QString();
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(path.size() * 2);
    }
    return QFileInfo(QDir::fromNativeSeparators(QString::fromStdWString(path))).absolutePath() +
           QLatin1Char('/');
}

void reachParentConsole() {
    // Kept where the parent redirected the output (a pipe, a file); else the console of the
    // command line that started the program, when there is one.
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

} // namespace platform
