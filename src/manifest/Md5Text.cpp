#include "Md5Text.h"

#include "platform/Errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

QString md5TextFromDigest(const QByteArray &digest) {
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(digest.size());
    for (const char byte : digest)
        text += QLatin1Char(digits[(static_cast<unsigned char>(byte) >> 4) & 0xF]);
    return text;
}

QString md5TextOfFile(const QString &path) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw FileOpenError(
            QStringLiteral("Cannot open file \"%1\". %2")
                .arg(QFileInfo(path).absoluteFilePath(),
                     QFileInfo(path).isDir() ? QStringLiteral("Is a directory") : file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            throw FileOpenError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), got));
    }
    return md5TextFromDigest(hash.result());
}
