#include "TextFile.h"

#include "CodePages.h"
#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace platform {

namespace {

// Text without a byte-order mark is UTF-8 when it is valid UTF-8, and otherwise code page 936,
// which a Chinese maker's editor writes (the manifest's own encoding); GB18030 reads all of it.
QString decodeUnmarked(const QByteArray &bytes, bool whole) {
    // Only the start of a longer file may end in the middle of a character, which is no fault.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        whole ? QStringConverter::Flag::Stateless : QStringConverter::Flag::Default);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeChineseLenient(bytes);
}

} // namespace

QString readTextFileStart(const QString &path, qsizetype maxChars) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw FileOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    // A byte-order mark, then at most four bytes for each character (UTF-8's longest).
    const qint64 maxBytes = 4 + 4 * qint64(maxChars);
    QByteArray bytes;
    bool whole = false;
    while (bytes.size() < maxBytes) {
        const QByteArray chunk = file.read(std::min<qint64>(maxBytes - bytes.size(), 64 * 1024));
        if (chunk.isEmpty()) {
            whole = true; // the end, or an error: what was read is shown
            break;
        }
        bytes += chunk;
    }

    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE"))
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    else
        text = decodeUnmarked(bytes, whole);
    if (text.size() > maxChars) {
        text.truncate(maxChars);
        if (text.back().isHighSurrogate())
            text.chop(1); // half a character is none
    }
    return text;
}

} // namespace platform
