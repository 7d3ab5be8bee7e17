#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

namespace platform {

// Code page 936 (GBK), the manifest's encoding, both ways and strictly: a text that does not
// come back as it went is refused. One converter serves a whole manifest: looking one up costs
// far more than converting a line.
class Cp936 {
public:
    // Nothing when the bytes are no code page 936 text.
    std::optional<QString> decode(const QByteArray &bytes);
    // Nothing when the text holds a character code page 936 cannot carry.
    std::optional<QByteArray> encode(const QString &text);

private:
#ifndef _WIN32
    QStringEncoder m_encoder{"GBK", QStringEncoder::Flag::Stateless};
    QStringDecoder m_decoder{"GBK", QStringDecoder::Flag::Stateless};
#endif
};

// Chinese text of an editor that wrote no byte-order mark and no UTF-8: GB18030 where the system
// has it (a superset of code page 936), else code page 936; bytes neither can read become
// replacement characters. Latin-1 when the system knows neither.
QString decodeChineseLenient(const QByteArray &bytes);

} // namespace platform
