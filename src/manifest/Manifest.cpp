#include "Manifest.h"

#include "ManifestKeys.h"
#include "platform/CodePages.h"
#include "platform/Errors.h"

namespace {

// The body is handed over, so that a large manifest is never held twice. No byte-order mark is
// looked for.
std::optional<ManifestLines> decode(QByteArray &&body) {
    ManifestLines lines;
    // Plain ASCII reads the same in code page 936, and opening that converter costs more than
    // decoding a whole manifest of a thousand files.
    unsigned char bits = 0;
    for (const char c : body)
        bits |= static_cast<unsigned char>(c);
    if (bits < 0x80) {
        lines.setLatin1Text(std::move(body));
        return lines;
    }
    std::optional<QString> text = platform::Cp936().decode(body);
    if (!text)
        return std::nullopt;
    body = QByteArray();
    lines.setText(*text);
    return lines;
}

// A count of files that the manifest cannot possibly describe: more files than it has lines.
// Building rows for it would only fill the memory with rows of defaults. A count that is no
// integer is left to the planning, which reports it.
bool countsBeyondItself(const ManifestLines &lines) {
    const std::optional<QString> count = lines.find(ManifestKey::FtpFileCount);
    if (!count || count->isEmpty())
        return false;
    try {
        return integerFromText(*count) > lines.lineCount();
    } catch (const ConvertError &) {
        return false;
    }
}

} // namespace

ManifestNumber::ManifestNumber(const ManifestLines &lines, const QString &key, qint32 fallback)
    : m_value(fallback) {
    const std::optional<QString> text = lines.find(key);
    if (!text || text->isEmpty())
        return;
    try {
        m_value = integerFromText(*text);
    } catch (const ConvertError &) {
        m_notANumber = *text;
    }
}

qint32 ManifestNumber::value() const {
    if (m_notANumber)
        return integerFromText(*m_notANumber); // throws, naming the text
    return m_value;
}

std::optional<Manifest> Manifest::fromBody(QByteArray &&body) {
    std::optional<ManifestLines> lines = decode(std::move(body));
    if (!lines || (!lines->find(ManifestKey::Version) && !lines->find(ManifestKey::FtpFileCount)) ||
        countsBeyondItself(*lines))
        return std::nullopt;
    return Manifest(std::move(*lines));
}

Manifest::Manifest(ManifestLines lines)
    : m_lines(std::move(lines)) {
    version = ReadInfoString(ManifestKey::Version, QStringLiteral("0.00"));
    fileCount = ManifestNumber(m_lines, ManifestKey::FtpFileCount, 0);
    removeCount = ManifestNumber(m_lines, ManifestKey::RemoveCount, 0);
    mode = ManifestNumber(m_lines, ManifestKey::Mode, 1);
    source.downloadUrl = ReadInfoString(ManifestKey::DownloadUrl, QString());
    source.ftpHost = ReadInfoString(ManifestKey::FtpUrl, QString());
    source.ftpPort = ManifestNumber(m_lines, ManifestKey::FtpPort, 21);
    source.ftpUser = ReadInfoString(ManifestKey::FtpUser, QString());
    source.ftpPassword = ReadInfoString(ManifestKey::FtpPassword, QString());
    source.ftpMode = ManifestNumber(m_lines, ManifestKey::FtpMode, 1);
    source.ftpDir = ReadInfoString(ManifestKey::FtpDir, QString());
    openUrl = ReadInfoString(ManifestKey::OpenUrl, QString());
    rollout = ManifestNumber(m_lines, ManifestKey::Rollout, 100);
    minimumVersion = ReadInfoString(ManifestKey::MinimumVersion, QString());
}

QString Manifest::ReadInfoString(const QString &Key, const QString &Default) const {
    const std::optional<QString> value = m_lines.find(Key);
    return value && !value->isEmpty() ? *value : Default;
}

qint32 Manifest::ReadInfoInteger(const QString &Key, qint32 Default) const {
    return ManifestNumber(m_lines, Key, Default).value();
}

std::variant<ManifestRow, RowRefusal> Manifest::row(qint64 i) const {
    return readManifestRow(m_lines, i, trust.signatureRequired);
}

std::variant<ManifestRemoval, RowRefusal> Manifest::removal(qint64 i) const {
    return readManifestRemoval(m_lines, i);
}

QList<FilePatch> Manifest::patches(qint64 i) const {
    return readFilePatches(m_lines, i);
}
