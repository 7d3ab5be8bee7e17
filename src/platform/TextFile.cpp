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

// Text without a byte-order mark is UTF-8 when it is valid UTF-8, and otherwise code page 936,
// which a Chinese maker's editor writes (the manifest's own encoding); GB18030 reads all of it.
QString decodeUnmarked(const QByteArray &bytes, bool whole) {
    // Only the start of a longer file may end in the middle of a character, which is no fault.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        whole ? QStringConverter::Flag::Stateless : QStringConverter::Flag::Default);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    for (const char *name : {"GB18030", "GBK"}) {
        QStringDecoder chinese(name, QStringConverter::Flag::Stateless);
        if (chinese.isValid())
            return chinese.decode(bytes);
    }
    return QString::fromLatin1(bytes);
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
