#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <array>
#include <cstdio>
#include <cstdlib>

// A property of the code under test that the input broke: says which and how, then aborts, so
// the fuzzer keeps the input as a crash and stops. The detail is made only then.
#define FUZZ_REQUIRE(holds, property, detail)                                                                \
    do {                                                                                                     \
        if (!(holds))                                                                                        \
            fuzzFailure(property, detail);                                                                   \
    } while (false)

[[noreturn]] inline void fuzzFailure(const char *property, const QString &detail) {
    std::fprintf(stderr, "property broken: %s\n%s\n", property, detail.toUtf8().constData());
    std::abort();
}

inline QByteArray bytesOf(const uint8_t *data, size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The text with every unit outside printable ASCII written as \uXXXX, for a readable report.
inline QString shown(const QString &text) {
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return u'"' + out + u'"';
}

// The texts a manifest's bytes are read as: as the updater decodes a manifest (code page 936),
// and byte for byte, so that every character below 256 (each control character among them)
// turns up as it is.
inline std::array<QString, 2> manifestTexts(const QByteArray &bytes) {
    return {QStringDecoder("GBK", QStringDecoder::Flag::Stateless).decode(bytes), QString::fromLatin1(bytes)};
}
