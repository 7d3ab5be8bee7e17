// The system's 8-bit code page and code page 936 on POSIX systems, through the toolkit's
// converters (which use ICU).
#include "CodePages.h"
#include "TextFile.h"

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

std::optional<QString> Cp936::decode(const QByteArray &bytes) {
    m_decoder.resetState();
    QString text = m_decoder.decode(bytes);
    if (m_decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> Cp936::encode(const QString &text) {
    m_encoder.resetState();
    const QByteArray bytes = m_encoder.encode(text);
    if (m_encoder.hasError())
        return std::nullopt;
    // A few characters are accepted by the encoder but come back as others.
    m_decoder.resetState();
    if (m_decoder.decode(bytes) != text || m_decoder.hasError())
        return std::nullopt;
    return bytes;
}

QString decodeChineseLenient(const QByteArray &bytes) {
    for (const char *name : {"GB18030", "GBK"}) {
        QStringDecoder chinese(name, QStringConverter::Flag::Stateless);
        if (chinese.isValid())
            return chinese.decode(bytes);
    }
    return QString::fromLatin1(bytes);
}

} // namespace platform
