// The system's 8-bit code page and code page 936 on Windows, through the system's own
// conversions: the toolkit built without ICU knows no code page 936 by name.
#include "CodePages.h"
#include "TextFile.h"

#include <windows.h>

namespace platform {

namespace {

// Nothing when `strict` and the bytes are no text of the code page.
std::optional<QString> toText(unsigned codePage, const QByteArray &bytes, bool strict) {
    if (bytes.isEmpty())
        return QString();
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int size = ::MultiByteToWideChar(codePage, flags, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring wide(size_t(size), L'\0');
    ::MultiByteToWideChar(codePage, flags, bytes.constData(), int(bytes.size()), wide.data(), size);
    return QString::fromStdWString(wide);
}

// Nothing when the text holds a character the code page has not: the system would put its
// default character in its place.
std::optional<QByteArray> toBytes(unsigned codePage, const QString &text) {
    if (text.isEmpty())
        return QByteArray();
    const std::wstring wide = text.toStdWString();
    BOOL usedDefault = FALSE;
    const int size = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                                           nullptr, 0, nullptr, &usedDefault);
    if (size <= 0 || usedDefault)
        return std::nullopt;
    QByteArray bytes(size, '\0');
    ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), bytes.data(), size,
                          nullptr, nullptr);
    return bytes;
}

constexpr unsigned Gbk = 936;
constexpr unsigned Gb18030 = 54936;

} // namespace

// The ANSI code page, which is what the 8-bit code page means on Windows.
QString decodeSystem8Bit(const QByteArray &bytes) {
    return toText(CP_ACP, bytes, false).value_or(QString::fromLatin1(bytes));
}

QByteArray encodeSystem8Bit(const QString &text) {
    // Characters the code page has not become its default character, as the system writes them.
    if (text.isEmpty())
        return QByteArray();
    const std::wstring wide = text.toStdWString();
    const int size =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return text.toLatin1();
    QByteArray bytes(size, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::optional<QString> Cp936::decode(const QByteArray &bytes) {
    return toText(Gbk, bytes, true);
}

std::optional<QByteArray> Cp936::encode(const QString &text) {
    std::optional<QByteArray> bytes = toBytes(Gbk, text);
    // A character that comes back as another is not carried either.
    if (!bytes || toText(Gbk, *bytes, true) != text)
        return std::nullopt;
    return bytes;
}

QString decodeChineseLenient(const QByteArray &bytes) {
    for (const unsigned codePage : {Gb18030, Gbk}) {
        if (std::optional<QString> text = toText(codePage, bytes, false))
            return *text;
    }
    return QString::fromLatin1(bytes);
}

} // namespace platform
