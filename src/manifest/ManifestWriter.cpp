#include "ManifestWriter.h"

#include "ManifestKeys.h"
#include "ManifestLines.h"

#include "platform/CodePages.h"

namespace {

// The manifest is public, but a refusal message should still not put the password on a
// terminal or into a build log.
QString shownValue(const ManifestEntry &entry) {
    if (entry.key == ManifestKey::FtpPassword)
        return QStringLiteral("(the password)");
    return QLatin1Char('"') + entry.value + QLatin1Char('"');
}

// Every character that some reader of the file takes for the end of a line, not just the
// CR and LF the updater splits at: an editor would show such a manifest differently.
bool isLineBreak(char16_t c) {
    return c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Code page 936 both ways, with one converter for a whole check: a manifest of 100,000 files
// has 200,000 values.
class Cp936 {
public:
    std::optional<QByteArray> encode(const QString &text) { return m_converter.encode(text); }

    // The first character of text (a whole code point) that code page 936 cannot carry.
    std::optional<QString> firstUnencodable(const QString &text) {
        if (encode(text))
            return std::nullopt;
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString character = text.mid(i, length);
            if (!encode(character))
                return character;
            i += length;
        }
        return std::nullopt;
    }

private:
    platform::Cp936 m_converter;
};

QString codePoint(const QString &character) {
    const char32_t ucs4 = character.toUcs4().value(0);
    return QStringLiteral("U+%1").arg(quint32(ucs4), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QList<ManifestEntry> manifestEntries(const ManifestSettings &s) {
    QList<ManifestEntry> entries;
    entries.reserve(3 * s.files.size() + 10);
    entries.append({ManifestKey::Version, s.version});
    entries.append({ManifestKey::FtpFileCount, QString::number(s.files.size())});
    for (qsizetype i = 0; i < s.files.size(); ++i) {
        entries.append({ManifestKey::file(i), s.files.at(i).path});
        entries.append({ManifestKey::fileMd5(i), s.files.at(i).md5});
        if (!s.files.at(i).sha256.isEmpty())
            entries.append({ManifestKey::fileSha256(i), s.files.at(i).sha256});
        if (s.files.at(i).size >= 0)
            entries.append({ManifestKey::fileSize(i), QString::number(s.files.at(i).size)});
        const QList<FilePatch> &patches = s.files.at(i).patches;
        if (patches.isEmpty())
            continue;
        entries.append({ManifestKey::filePatchCount(i), QString::number(patches.size())});
        for (qsizetype j = 0; j < patches.size(); ++j) {
            const FilePatch &patch = patches.at(j);
            entries.append({ManifestKey::filePatchName(i, j), patch.name});
            entries.append({ManifestKey::filePatchSize(i, j), QString::number(patch.size)});
            entries.append({ManifestKey::filePatchSha256(i, j), patch.sha256});
            entries.append({ManifestKey::filePatchBaseSha256(i, j), patch.baseSha256});
            entries.append({ManifestKey::filePatchBaseMd5(i, j), patch.baseMd5});
        }
    }
    if (!s.removed.isEmpty()) {
        entries.append({ManifestKey::RemoveCount, QString::number(s.removed.size())});
        for (qsizetype i = 0; i < s.removed.size(); ++i) {
            entries.append({ManifestKey::remove(i), s.removed.at(i).path});
            entries.append({ManifestKey::removeMd5(i), s.removed.at(i).md5});
            if (!s.removed.at(i).sha256.isEmpty())
                entries.append({ManifestKey::removeSha256(i), s.removed.at(i).sha256});
        }
    }
    entries.append({ManifestKey::Mode, QString::number(s.mode)});
    entries.append({ManifestKey::FtpMode, QString::number(s.ftpPassive ? 1 : 0)});
    entries.append({ManifestKey::FtpUrl, s.ftpHost});
    entries.append({ManifestKey::FtpPort, QString::number(s.ftpPort)});
    entries.append({ManifestKey::FtpUser, s.ftpUser});
    entries.append({ManifestKey::FtpPassword, s.ftpPassword});
    entries.append({ManifestKey::FtpDir, s.ftpDir});
    if (s.downloadUrl)
        entries.append({ManifestKey::DownloadUrl, *s.downloadUrl});
    if (s.openUrl)
        entries.append({ManifestKey::OpenUrl, *s.openUrl});
    if (s.rollout)
        entries.append({ManifestKey::Rollout, QString::number(*s.rollout)});
    if (s.minimumVersion)
        entries.append({ManifestKey::MinimumVersion, *s.minimumVersion});
    return entries;
}

QString manifestText(const QList<ManifestEntry> &entries) {
    qsizetype size = 0;
    for (const ManifestEntry &entry : entries)
        size += entry.key.size() + entry.value.size() + 2;
    QString text;
    text.reserve(size);
    for (const ManifestEntry &entry : entries) {
        text += entry.key;
        text += entry.value;
        text += QLatin1String("\r\n");
    }
    return text;
}

std::optional<QString> manifestProblem(const ManifestSettings &settings) {
    const QList<ManifestEntry> entries = manifestEntries(settings);

    for (const ManifestEntry &entry : entries) {
        for (const QChar c : entry.value) {
            if (isLineBreak(c.unicode()))
                return QStringLiteral("the value of %1 %2 holds a line break; a manifest value is one line")
                    .arg(entry.key, shownValue(entry));
        }
    }
    Cp936 cp936;
    const QString text = manifestText(entries);
    const std::optional<QByteArray> bytes = cp936.encode(text);
    if (!bytes) {
        for (const ManifestEntry &entry : entries) {
            if (const std::optional<QString> bad = cp936.firstUnencodable(entry.value))
                return QStringLiteral(
                           "the value of %1 %2 holds \"%3\" (%4), which code page 936 cannot carry")
                    .arg(entry.key, shownValue(entry), *bad, codePoint(*bad));
        }
        return QStringLiteral("the manifest holds a text that code page 936 cannot carry");
    }
    if (bytes->size() > MaxManifestBytes)
        return QStringLiteral(
                   "the manifest would be %1 bytes, more than the %2 (%3 MiB) an updater reads, so no "
                   "installation could fetch it; publish fewer files, or under shorter paths")
            .arg(bytes->size())
            .arg(MaxManifestBytes)
            .arg(MaxManifestBytes >> 20);

    // Read the manifest back exactly as the updater will: its bytes decoded (encode() found
    // that they decode to the text itself), its lines joined, each key looked up by its first
    // occurrence.
    ManifestLines readBack;
    readBack.setText(text);

    QList<std::pair<QString, std::optional<QString>>> meant;
    for (const ManifestEntry &entry : entries)
        meant.append({entry.key, entry.value});
    // Looked up even when the manifest leaves it out: a stray occurrence would replace the
    // updater's own default page.
    if (!settings.openUrl)
        meant.append({ManifestKey::OpenUrl, std::nullopt});
    // Likewise a stray share or oldest version would hold back installations the maker meant to
    // update, or send them to the download page.
    if (!settings.rollout)
        meant.append({ManifestKey::Rollout, std::nullopt});
    if (!settings.minimumVersion)
        meant.append({ManifestKey::MinimumVersion, std::nullopt});

    for (const auto &[key, value] : meant) {
        if (readBack.find(key) == value)
            continue;
        for (const ManifestEntry &line : entries) {
            if (!(line.key + line.value).contains(key))
                continue;
            if (line.key == key)
                break;
            if (!value)
                return QStringLiteral(
                           "the value of %1 %2 holds the text \"%3\", so the updater would read %3 "
                           "from that line although the manifest sets none")
                    .arg(line.key, shownValue(line), key);
            return QStringLiteral("the value of %1 %2 holds the text \"%3\" and comes first, so the updater "
                                  "would read %3 from that line instead of its own")
                .arg(line.key, shownValue(line), key);
        }
        return QStringLiteral("the updater would not read %1 as written").arg(key);
    }
    return std::nullopt;
}

QByteArray manifestBytes(const ManifestSettings &settings) {
    return Cp936().encode(manifestText(manifestEntries(settings))).value_or(QByteArray());
}
