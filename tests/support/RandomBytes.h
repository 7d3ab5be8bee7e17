#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Bytes that do not compress and are the same for the same seed, so a failure can be repeated.
inline QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}
