/*
 * Loads the manifest of an earlier release from a web address or a local path, and sorts the paths
 * of two releases into added, changed and removed. Reading goes in one direction: the bytes are
 * fetched, decoded, split into lines and turned into one entry per file, and the signature beside
 * the manifest is consulted last. A manifest that cannot be read or parsed ends in a refusal,
 * while an absent signature only leaves its fields unset. The comparison works on two plain lists
 * and shares no state with the reading.
 */
#include "PreviousRelease.h"

#include "PublishErrors.h"
#include "manifest/ManifestKeys.h"
#include "manifest/ManifestLines.h"
#include "platform/CodePages.h"
#include "platform/HttpClient.h"
#include "signature/Minisign.h"
#include "signature/TrustedComment.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

bool isWebAddress(const QString &given) {
    return given.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           given.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QByteArray fetch(const QString &given) {
    if (isWebAddress(given)) {
        platform::HttpClient http;
        const std::optional<QByteArray> body = http.get(given);
        if (!body)
            refuse(QStringLiteral("--previous: cannot fetch \"%1\": %2").arg(given, http.lastError()));
        return *body;
    }
    QFile file(given);
    // The directory test comes first and skips open(), so errorString() would have no cause to
    // report; the message names the directory itself.
    if (QFileInfo(given).isDir() || !file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("--previous: cannot read \"%1\": %2")
                   .arg(given,
                        QFileInfo(given).isDir() ? QStringLiteral("it is a directory") : file.errorString()));
    return file.readAll();
}

// The signature beside the manifest, when there is one: a signature file is a few hundred bytes.
std::optional<QByteArray> signatureBeside(const QString &from) {
    const QString path = from + QStringLiteral(".minisig");
    if (isWebAddress(from)) {
        platform::HttpClient http;
        return http.get(path, {}, minisign::MaxSignatureFileBytes);
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read stops at the limit, so a large file under this name is cut off rather than loaded
    // whole.
    return file.read(minisign::MaxSignatureFileBytes);
}

// Treats a key with an empty value like a missing one, so that the callers' value_or() defaults
// cover both.
std::optional<QString> lookUp(const ManifestLines &lines, const QString &key) {
    std::optional<QString> value = lines.find(key);
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

// An empty `given` falls back to the manifest about to be replaced; if that is no file either,
// there is no previous release and nothing is returned. A manifest named explicitly must be
// readable.
std::optional<PreviousRelease> readPreviousRelease(const QString &given, const QString &replaced) {
    QString from = given;
    if (from.isEmpty()) {
        if (!QFileInfo(replaced).isFile())
            return std::nullopt;
        from = replaced;
    }
    const QString what = given.isEmpty() ? QStringLiteral("the manifest to be replaced, \"%1\",").arg(from)
                                         : QStringLiteral("--previous \"%1\"").arg(from);
    const QByteArray bytes = fetch(from);

    ManifestLines lines;
    // Code page 936 as the updater reads it, by the system's own converter; a manifest that is
    // not is still compared, its strange bytes read as replacement characters.
    std::optional<QString> text = platform::Cp936().decode(bytes);
    lines.setText(text ? *text : platform::decodeChineseLenient(bytes));
    if (lines.isEmpty() || !lines.find(ManifestKey::Version))
        refuse(QStringLiteral("%1 is not a manifest (it has no Version= line); name the published one with "
                              "--previous, or remove the file")
                   .arg(what));
    PreviousRelease previous;
    previous.from = from;
    // A Version key that is present but empty passes the check above and becomes "0.00" here.
    previous.version = lookUp(lines, ManifestKey::Version).value_or(QStringLiteral("0.00"));
    qint32 count = 0;
    try {
        count = integerFromText(lookUp(lines, ManifestKey::FtpFileCount).value_or(QStringLiteral("0")));
    } catch (const ConvertError &e) {
        refuse(QStringLiteral("%1 cannot be read as the updater reads it: FtpFileCount= %2")
                   .arg(what, e.message()));
    }
    // Each file takes two lines; a larger count only lists files of one blank path.
    count = std::min<qint64>(count, lines.lines().size());
    // With FtpFileCount=1000000 in a manifest of 50 lines, this runs 50 times; a zero or negative
    // count lists no files.
    for (qint32 i = 0; i < count; ++i) {
        // The SHA-256 too: a signed release that removes a file names it, so that updaters that
        // check strong hashes remove only that file.
        previous.files.append({lookUp(lines, ManifestKey::file(i)).value_or(QStringLiteral(" ")),
                               lookUp(lines, ManifestKey::fileMd5(i)).value_or(QStringLiteral(" ")),
                               lookUp(lines, ManifestKey::fileSha256(i)).value_or(QString()).toLower()});
    }
    if (const std::optional<QByteArray> signature = signatureBeside(from)) {
        // Only the signature's own bytes go in, neither a key nor the manifest, so the revoked key
        // ids are what the signature file states. Both fields are set together or not at all.
        if (const std::optional<minisign::SignatureClaims> claims = minisign::signatureClaims(*signature)) {
            previous.signatureFrom = from + QStringLiteral(".minisig");
            previous.revokedKeyIds = minisign::parseTrustedComment(claims->trustedComment).revokedKeyIds;
        }
    }
    return previous;
}

ReleaseChanges compareReleases(const QList<PublishedFile> &before, const QList<PublishedFile> &after) {
    QHash<QString, QString> old;
    for (const PublishedFile &file : before)
        old.insert(file.path, file.md5);
    ReleaseChanges changes;
    for (const PublishedFile &file : after) {
        const auto found = old.constFind(file.path);
        if (found == old.constEnd())
            changes.added.append(file.path);
        else if (*found != file.md5)
            changes.changed.append(file.path);
        // Paths met in the new release leave the hash, so what remains after the loop is what the
        // new release no longer has.
        old.remove(file.path);
    }
    // Walking the list instead of the hash reports removed files in manifest order, as QHash has
    // no stable order.
    for (const PublishedFile &file : before) {
        if (old.contains(file.path))
            changes.removed.append(file.path);
    }
    return changes;
}
