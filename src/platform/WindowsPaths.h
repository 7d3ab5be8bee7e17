#pragma once

// Windows only: paths as the system's wide-character calls take them, and its error texts.
#ifndef _WIN32
#error "WindowsPaths.h is part of the Windows platform layer"
#endif

#include <QString>
#include <string>

namespace platform::windows {

// The absolute path in the form that lifts the 260-character limit ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), with backslashes and without "." or ".." steps, which that form
// does not resolve.
std::wstring longPath(const QString &path);

// The system's own text for an error code of GetLastError().
QString errorText(unsigned long error);

} // namespace platform::windows
