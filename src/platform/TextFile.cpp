#include "TextFile.h"

#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <langinfo.h>

namespace platform {

namespace {

QByteArray systemCodeset() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset && *codeset ? QByteArray(codeset) : QByteArray("UTF-8");
}

} // namespace

QString decodeSystem8Bit(const QByteArray &bytes) {
    QStringDecoder decoder(systemCodeset().constData());
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray encodeSystem8Bit(const QString &text) {
    QStringEncoder encoder(systemCodeset().constData());
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

QString readTextFile(const QString &path) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw FileOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    return decodeSystem8Bit(bytes);
}

} // namespace platform
