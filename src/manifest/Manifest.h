#pragma once

#include "FilePatch.h"
#include "ManifestLines.h"
#include "ManifestRow.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

// A whole number of the manifest. A missing or empty value is its default; a text that is no
// integer is an error only where the number is used, as a look-up made there would be: a bad
// FtpPort= does not stop a release that is taken by its download page.
class ManifestNumber {
public:
    explicit ManifestNumber(qint32 fallback = 0)
        : m_value(fallback) {}
    ManifestNumber(const ManifestLines &lines, const QString &key, qint32 fallback);

    // Throws ConvertError naming the text when it is no integer.
    qint32 value() const;

private:
    qint32 m_value;
    std::optional<QString> m_notANumber;
};

// Where the files come from: the web server the manifest names, or else its FTP server.
struct FileSourceSettings {
    QString downloadUrl; // empty: the FTP server
    QString ftpHost;
    ManifestNumber ftpPort{21};
    QString ftpUser;
    QString ftpPassword;
    ManifestNumber ftpMode{1}; // 0 active, anything else passive
    QString ftpDir;
};

// What the trust check found: whether the manifest had to be signed with the maker's key (then
// it names a SHA-256 for every file), and the signature's time, recorded with the version.
struct ManifestTrust {
    bool signatureRequired = false;
    std::optional<qint64> signedAt;
};

// Every value of the manifest the run goes by, read once under its key's default: what the
// phases after planning are handed, whole.
struct ManifestValues {
    QString version = QStringLiteral("0.00");
    ManifestNumber fileCount;   // 0
    ManifestNumber removeCount; // 0
    ManifestNumber mode{1};     // 0 from the file source, 1 by the download page
    FileSourceSettings source;
    QString openUrl;             // the download page; empty when none is named
    ManifestNumber rollout{100}; // the percentage of installations that take it by themselves
    QString minimumVersion;      // the oldest version updated in place; empty when none is named
    ManifestTrust trust;
};

// The manifest as the updater takes it: its values, and the files, removals and patches read by
// their numbers. The lines stay for the look-ups by any key and for the rows, which are read
// once each into the file table instead of being held twice.
class Manifest : public ManifestValues {
public:
    // Decodes a fetched body (code page 936; a body of plain ASCII is taken as it is, without
    // being copied). Nothing when it is no code page 936 text, or not a manifest at all: a page
    // that names neither the version nor the files is what a server or a proxy answers instead (an
    // error page sent with 200), and one counting more files than it has lines cannot describe
    // them.
    static std::optional<Manifest> fromBody(QByteArray &&body);
    explicit Manifest(ManifestLines lines);

    // The look-ups: the rest of the line after the key's first occurrence anywhere in the text;
    // a missing or empty value is the default. An integer that is not one throws ConvertError.
    QString ReadInfoString(const QString &Key, const QString &Default) const;
    qint32 ReadInfoInteger(const QString &Key, qint32 Default) const;

    // The i-th file, or why it is refused (a SHA-256 is required of a signed manifest).
    std::variant<ManifestRow, RowRefusal> row(qint64 i) const;
    // The i-th file the release removes, or why it is refused.
    std::variant<ManifestRemoval, RowRefusal> removal(qint64 i) const;
    // The patches offered for the i-th file.
    QList<FilePatch> patches(qint64 i) const;
    // A bound on anything counted once per key, and on what all its values hold together.
    qsizetype keyCount() const { return m_lines.keyCount(); }
    qsizetype size() const { return m_lines.size(); }

private:
    ManifestLines m_lines;
};
