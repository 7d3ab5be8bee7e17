// A directory's entries on Windows, from one search of the directory: the search gives each
// entry's type and size, so no status call per file is needed.
#include "DirEntries.h"

#include "PublishErrors.h"

#include "platform/WindowsPaths.h"

#include <windows.h>

QList<DirEntry> readDirectory(const QString &path) {
    WIN32_FIND_DATAW found;
    const std::wstring pattern = platform::windows::longPath(path) + L"\\*";
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
        refuse(QStringLiteral("cannot read the directory \"%1\": %2")
                   .arg(path, platform::windows::errorText(::GetLastError())));
    QList<DirEntry> entries;
    for (;;) {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String("..")) {
            DirEntry entry{name, DirEntry::Other};
            // Symbolic links and junctions are reparse points, which a release does not follow.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                entry.type = DirEntry::Link;
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                entry.type = DirEntry::Dir;
            else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE))
                entry.type = DirEntry::File;
            if (entry.type == DirEntry::File)
                entry.size = qint64((quint64(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
            entries.append(entry);
        }
        if (!::FindNextFileW(search, &found)) {
            const DWORD error = ::GetLastError();
            ::FindClose(search);
            if (error != ERROR_NO_MORE_FILES)
                refuse(QStringLiteral("cannot read the directory \"%1\": %2")
                           .arg(path, platform::windows::errorText(error)));
            break;
        }
    }
    return entries;
}
