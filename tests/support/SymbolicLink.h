#pragma once

// Making a symbolic link for a test. Header-only.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

// A symbolic link at `link` to `target` (as the link reads it: relative to the link's directory,
// or absolute). False where the system made none: Windows lets only some accounts make one, and
// Wine reports success but makes none, so the result is what is on disk.
inline bool makeSymbolicLink(const QString &target, const QString &link) {
#ifdef Q_OS_WIN
    const bool toDirectory = QFileInfo(QDir(QFileInfo(link).absolutePath()).filePath(target)).isDir();
    const DWORD flags =
        (toDirectory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    ::CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                          reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()), flags);
#else
    QFile::link(target, link);
#endif
    return QFileInfo(link).isSymbolicLink();
}
