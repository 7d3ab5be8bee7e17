#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// 8-bit text in the system's code page, which on Linux is the locale's encoding.
QString decodeSystem8Bit(const QByteArray &bytes);
QByteArray encodeSystem8Bit(const QString &text);

// A text file's content: a byte-order mark selects UTF-8 or UTF-16, anything else is read
// in the system's code page. Throws FileOpenError when the file cannot be read.
QString readTextFile(const QString &path);

} // namespace platform
