/*
 * Prepares paths for the wide-character calls and puts error codes into words.
 */
#include "WindowsPaths.h"

#include <QDir>
#include <QFileInfo>
#include <windows.h>

namespace platform::windows {

std::wstring longPath(const QString &path) {
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // Tested before the plain "\\" below, which this prefix also begins with; otherwise it would
    // be taken for a share.
    if (native.startsWith(QLatin1String("\\\\?\\")))
        return native.toStdWString();
    if (native.startsWith(QLatin1String("\\\\")))
        native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
    else
        native = QLatin1String("\\\\?\\") + native;
    return native.toStdWString();
}

QString errorText(unsigned long error) {
    wchar_t *text = nullptr;
    // The system allocates the buffer and stores its address in `text`, hence the cast and the
    // LocalFree() below. On failure `text` stays null, which LocalFree() accepts.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed()
                                 : QStringLiteral("Windows error %1").arg(error);
    ::LocalFree(text);
    return message;
}

} // namespace platform::windows
