#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// 8-bit text in the system's code page, which on Linux is the locale's encoding.
QString decodeSystem8Bit(const QByteArray &bytes);
QByteArray encodeSystem8Bit(const QString &text);

// The start of a text file, at most `maxChars` UTF-16 units of it: a byte-order mark selects
// UTF-8 or UTF-16; without one, valid UTF-8 is read as UTF-8 and anything else as code page 936
// (GB18030), whatever the system's code page. Only the bytes those
// characters can take are read, so a huge or endless file costs no more than a short one.
// Throws FileOpenError when the file cannot be read.
QString readTextFileStart(const QString &path, qsizetype maxChars);

} // namespace platform
