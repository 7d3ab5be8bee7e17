/*
 * Stores one manifest, its optional signature and a small text of "key=value" lines in a
 * directory, and reads them back as a pair. The text ties the other two files together by digest,
 * so load() starts from it and turns down the pair at the first mismatch. keep() relies on the
 * pair an earlier load() returned to decide which files on disk can stay as they are, and falls
 * back on drop() when a write fails.
 */
#include "KeptManifest.h"

#include "manifest/ManifestPath.h"
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>

namespace {

const QLatin1String ManifestFile("manifest");
const QLatin1String SignatureFile("signature");
const QLatin1String ValidatorsFile("validators");

// More than any manifest the client reads, so a damaged file is not read whole.
constexpr qint64 MaxKeptBytes = platform::HttpClient::MaxBodyBytes;

QByteArray sha256(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The address as a digest: a server's address may carry a user and a password.
QByteArray addressDigest(const QString &url) {
    return sha256(url.toUtf8());
}

// Gives nothing when the file cannot be opened, is larger than MaxKeptBytes or fails while being
// read; an empty file still gives an empty array.
std::optional<QByteArray> readKept(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxKeptBytes)
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got even after an error, so only error() tells a short read
    // from a complete one.
    if (file.error() != QFile::NoError)
        return std::nullopt;
    return bytes;
}

// "key=value" lines; a value never holds a line break (validators are printable ASCII).
QMap<QByteArray, QByteArray> readLines(const QByteArray &text) {
    QMap<QByteArray, QByteArray> values;
    for (const QByteArray &line : text.split('\n')) {
        // Only the first '=' splits, so the line signature-etag="a=b" keeps "a=b" with its quotes
        // as the value. The empty piece after the last line break has no '=' and is skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

} // namespace

// The parts are joined as they stand, so updateDir must end with a slash.
KeptManifest::KeptManifest(const QString &updateDir)
    : m_directory(updateDir + InstallationFile::KeptManifest + QLatin1Char('/')) {}

QString KeptManifest::path(QLatin1String name) const {
    return m_directory + name;
}

std::optional<KeptManifest::Pair> KeptManifest::load(const QString &url, bool signatureRequired,
                                                     QString *why) const {
    const auto none = [why](const QString &reason) -> std::optional<Pair> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (why)
        why->clear();
    // Returns with `why` left empty, which lets the caller tell that nothing was kept from a pair
    // that was turned down.
    if (!QFileInfo::exists(path(ValidatorsFile)))
        return std::nullopt;
    const std::optional<QByteArray> text = readKept(path(ValidatorsFile));
    if (!text)
        return none(QStringLiteral("its validators cannot be read"));
    const QMap<QByteArray, QByteArray> values = readLines(*text);
    if (values.value("address-sha256") != addressDigest(url))
        return none(QStringLiteral("kept for another address"));
    bool timeRead = false;
    const qint64 keptAt = values.value("kept-at").toLongLong(&timeRead);
    // With a limit of 1814400 seconds, a pair exactly that old still passes and one a second older
    // does not.
    const qint64 age = QDateTime::currentSecsSinceEpoch() - keptAt;
    // A time ahead of the clock is as doubtful as an old one.
    if (!timeRead || age < 0 || age > MaxAgeSeconds)
        return none(QStringLiteral("kept too long ago"));

    Pair pair;
    pair.keptAt = keptAt;
    const std::optional<QByteArray> manifest = readKept(path(ManifestFile));
    if (!manifest || sha256(*manifest) != values.value("manifest-sha256"))
        return none(QStringLiteral("the kept manifest is damaged"));
    pair.manifest = {*manifest, {values.value("manifest-etag"), values.value("manifest-last-modified")}};
    // The validators decide whether a signature belongs to the pair, not the file on disk; one
    // that is named must match even when none is required.
    if (values.contains("signature-sha256")) {
        const std::optional<QByteArray> signature = readKept(path(SignatureFile));
        if (!signature || sha256(*signature) != values.value("signature-sha256"))
            return none(QStringLiteral("the kept signature is damaged"));
        pair.signature =
            Part{*signature, {values.value("signature-etag"), values.value("signature-last-modified")}};
    } else if (signatureRequired) {
        return none(QStringLiteral("kept without a signature"));
    }
    return pair;
}

bool KeptManifest::keep(const QString &url, const Pair &pair, const std::optional<Pair> &previous) {
    // Equal bytes mean the file is left alone, so `previous` must describe what is on disk now;
    // without it everything is written.
    const bool sameManifest = previous && previous->manifest.bytes == pair.manifest.bytes;
    const bool sameSignature = previous && pair.signature && previous->signature &&
                               previous->signature->bytes == pair.signature->bytes;
    QByteArray text = "address-sha256=" + addressDigest(url) + '\n';
    // A pair first kept 20 days ago whose server only sends a new etag stays 20 days old, so
    // unchanged bytes cannot put off the full fetch.
    text += "kept-at=" +
            QByteArray::number(sameManifest ? previous->keptAt : QDateTime::currentSecsSinceEpoch()) + '\n';
    text += "manifest-sha256=" + sha256(pair.manifest.bytes) + '\n';
    text += "manifest-etag=" + pair.manifest.validators.etag + '\n';
    text += "manifest-last-modified=" + pair.manifest.validators.lastModified + '\n';
    if (pair.signature) {
        text += "signature-sha256=" + sha256(pair.signature->bytes) + '\n';
        text += "signature-etag=" + pair.signature->validators.etag + '\n';
        text += "signature-last-modified=" + pair.signature->validators.lastModified + '\n';
    }
    // The validators go last: until they are written, whatever else changed reads as damaged.
    const bool written =
        QDir().mkpath(m_directory) &&
        (sameManifest || platform::replaceFileContents(path(ManifestFile), pair.manifest.bytes)) &&
        (sameSignature ||
         (pair.signature ? platform::replaceFileContents(path(SignatureFile), pair.signature->bytes)
                         : platform::removeFile(path(SignatureFile)))) &&
        platform::replaceFileContents(path(ValidatorsFile), text);
    if (!written)
        drop();
    return written;
}

void KeptManifest::drop() {
    if (!QFileInfo::exists(m_directory))
        return;
    // The validators first: without them, nothing left behind is taken for a pair.
    for (const QLatin1String name : {ValidatorsFile, ManifestFile, SignatureFile})
        platform::removeFile(path(name));
    // rmdir() removes only an empty directory, so one that holds anything else stays.
    QDir().rmdir(m_directory);
}
