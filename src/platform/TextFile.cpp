#include "TextFile.h"

#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <langinfo.h>

namespace platform {

namespace {

// The 8-bit code page stands for the Windows ANSI code page: the locale's encoding, asked
// afresh on every use.
QByteArray systemCodePageName() {
    QByteArray name(nl_langinfo(CODESET));
    const QByteArray lower = name.toLower();
    if (lower == "utf-8" || lower == "utf8")
        return "UTF-8";
    // The plain C locale reports ASCII; Latin-1 reads the same for ASCII and still carries
    // every other byte through unchanged.
    if (name.isEmpty() || lower == "ansi_x3.4-1968" || lower == "ascii" || lower == "us-ascii")
        return "ISO-8859-1";
    return name;
}

} // namespace

QString decodeSystem8Bit(const QByteArray &bytes) {
    const QByteArray name = systemCodePageName();
    if (name == "UTF-8")
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    return decoder.isValid() ? decoder.decode(bytes) : QString::fromLatin1(bytes);
}

QByteArray encodeSystem8Bit(const QString &text) {
    const QByteArray name = systemCodePageName();
    if (name == "UTF-8")
        return text.toUtf8();
    QStringEncoder encoder(name.constData(), QStringConverter::Flag::Stateless);
    return encoder.isValid() ? QByteArray(encoder.encode(text)) : text.toLatin1();
}

QString readTextFileStart(const QString &path, qsizetype maxChars) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw FileOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    // A byte-order mark, then at most four bytes for each character (UTF-8's longest).
    const qint64 maxBytes = 4 + 4 * qint64(maxChars);
    QByteArray bytes;
    while (bytes.size() < maxBytes) {
        const QByteArray chunk = file.read(std::min<qint64>(maxBytes - bytes.size(), 64 * 1024));
        if (chunk.isEmpty())
            break; // the end, or an error: what was read is shown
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
        text = decodeSystem8Bit(bytes);
    if (text.size() > maxChars) {
        text.truncate(maxChars);
        if (text.back().isHighSurrogate())
            text.chop(1); // half a character is none
    }
    return text;
}

} // namespace platform
