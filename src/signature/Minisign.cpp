/*
 * Reads, checks and writes minisign's key and signature files with libsodium. A file is cut into
 * lines, its base64 lines are decoded, and the fields are then sliced out by fixed byte offsets,
 * which is why the decoded length is checked before any slicing. verify() and parseSecretKey()
 * start the library before they call the helpers that hash and check, as those do not start it
 * themselves. Failures come back as a problem text or an empty optional, and what sign() lays out
 * is the form verify() takes apart.
 */
#include "Minisign.h"

#include <QList>
#include <algorithm>
#include <sodium.h>

namespace minisign {

namespace {

constexpr int KeyIdBytes = 8;
constexpr qsizetype PublicKeyBytes = 2 + KeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr qsizetype SignatureBytes = 2 + KeyIdBytes + crypto_sign_BYTES;
constexpr qsizetype ChecksumBytes = crypto_generichash_BYTES;
constexpr qsizetype SaltBytes = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
// Algorithm, kdf, checksum algorithm, salt, two limits, then key id, secret key and checksum.
constexpr qsizetype SecretHeaderBytes = 2 + 2 + 2 + SaltBytes + 8 + 8;
constexpr qsizetype SecretBodyBytes = KeyIdBytes + crypto_sign_SECRETKEYBYTES + ChecksumBytes;
// The header takes 2 + 2 + 2 + 32 + 8 + 8 = 54 bytes and the body 8 + 64 + 32 = 104, so a secret
// key decodes to 158 bytes.
constexpr qsizetype SecretKeyBytes = SecretHeaderBytes + SecretBodyBytes;

// The two tags differ in case alone. Keys carry "Ed" whichever form their signatures take; "ED"
// marks a signature over the hash of the message.
const QByteArray LegacyAlgorithm("Ed");
const QByteArray PrehashedAlgorithm("ED");
const QByteArray UntrustedPrefix("untrusted comment: ");
const QByteArray TrustedPrefix("trusted comment: ");

// The static runs sodium_init() once and keeps its answer, so a failed start is not tried again. A
// result of 1 means already started and counts as success.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char *bytes(const QByteArray &data) {
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Strict base64: anything but the alphabet and its padding is not a key or a signature.
std::optional<QByteArray> fromBase64(const QByteArray &text) {
    // Blanks around the text are dropped first, because the strict decoding would stop at them.
    // Empty text decodes to an empty array rather than to nothing, so callers must check the size
    // as well.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// The lines of a small text file, without their line breaks (LF or CR LF).
QList<QByteArray> linesOf(const QByteArray &file) {
    QList<QByteArray> lines = file.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // A final line break must not count as a line: four lines ending in a break split into five
    // pieces, and four are left here. Blank lines further up stay and do count.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray blake2b512(const QByteArray &message) {
    QByteArray hash(crypto_generichash_BYTES_MAX, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(hash.data()), size_t(hash.size()), bytes(message),
                       size_t(message.size()), nullptr, 0);
    return hash;
}

// The library is given no length for the signature or the key and reads 64 and 32 bytes, so
// callers must have checked both sizes.
bool signatureHolds(const QByteArray &signature, const QByteArray &message, const QByteArray &publicKey) {
    return crypto_sign_verify_detached(bytes(signature), bytes(message), quint64(message.size()),
                                       bytes(publicKey)) == 0;
}

QByteArray detachedSignature(const QByteArray &message, const QByteArray &secret) {
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr, bytes(message),
                         quint64(message.size()), bytes(secret));
    return signature;
}

// The first field that starts with "timestamp:" decides, even when its number is unreadable or
// negative, which gives nothing. The 10 is the length of that prefix.
std::optional<qint64> timestampOf(const QString &trustedComment) {
    for (const QString &field : trustedComment.split(u'\t')) {
        if (!field.startsWith(QLatin1String("timestamp:")))
            continue;
        bool ok = false;
        const qint64 seconds = field.mid(10).toLongLong(&ok);
        return ok && seconds >= 0 ? std::optional(seconds) : std::nullopt;
    }
    return std::nullopt;
}

Verification refused(const QString &problem) {
    Verification v;
    v.problem = problem;
    return v;
}

// Goes from the highest byte down, so the result does not depend on the machine's byte order: 01
// 02 and six zero bytes give 0x0201, or 513. The data must hold 8 bytes from at.
quint64 littleEndian64(const QByteArray &data, qsizetype at) {
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | quint8(data.at(at + i));
    return value;
}

// Feeding the parts one after another hashes the same as their concatenation, without building a
// joined copy of the secret. Their order is part of the file format.
QByteArray secretChecksum(const QByteArray &algorithm, const QByteArray &keyId, const QByteArray &secret) {
    QByteArray checksum(ChecksumBytes, Qt::Uninitialized);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, size_t(checksum.size()));
    for (const QByteArray *part : {&algorithm, &keyId, &secret})
        crypto_generichash_update(&state, bytes(*part), size_t(part->size()));
    crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(checksum.data()),
                             size_t(checksum.size()));
    return checksum;
}

} // namespace

std::optional<PublicKey> parsePublicKey(const QByteArray &text) {
    QByteArray keyLine;
    for (const QByteArray &line : linesOf(text)) {
        if (!line.trimmed().isEmpty() && !line.startsWith(UntrustedPrefix))
            keyLine = line;
    }
    const std::optional<QByteArray> decoded = fromBase64(keyLine);
    // An input without a key line leaves keyLine empty, and the size check refuses it here.
    if (!decoded || decoded->size() != PublicKeyBytes || !decoded->startsWith(LegacyAlgorithm))
        return std::nullopt;
    return PublicKey{decoded->mid(2, KeyIdBytes), decoded->mid(2 + KeyIdBytes)};
}

// The id is stored with its lowest byte first, so it is reversed for display: bytes 01 02 to 08
// read "0807060504030201".
QString keyIdText(const QByteArray &keyId) {
    QByteArray reversed = keyId;
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

Verification verify(const QByteArray &message, const QByteArray &signatureFile, const PublicKey &key) {
    if (!sodiumReady())
        return refused(QStringLiteral("the signature library could not start"));
    const QList<QByteArray> lines = linesOf(signatureFile);
    if (lines.size() != 4 || !lines[0].startsWith(UntrustedPrefix) || !lines[2].startsWith(TrustedPrefix))
        return refused(QStringLiteral("not a minisign signature file"));
    const std::optional<QByteArray> signatureLine = fromBase64(lines[1]);
    const std::optional<QByteArray> globalSignature = fromBase64(lines[3]);
    if (!signatureLine || signatureLine->size() != SignatureBytes || !globalSignature ||
        globalSignature->size() != crypto_sign_BYTES)
        return refused(QStringLiteral("the signature is malformed"));

    const QByteArray algorithm = signatureLine->left(2);
    if (algorithm != LegacyAlgorithm && algorithm != PrehashedAlgorithm)
        return refused(QStringLiteral("the signature uses an unknown algorithm"));
    const QByteArray keyId = signatureLine->mid(2, KeyIdBytes);
    // Compared before any signature is checked, so that a file made with another key is reported
    // as such and not as a mismatch.
    if (keyId != key.keyId) {
        Verification v = refused(QStringLiteral("the signature was made with key %1, not with key %2")
                                     .arg(keyIdText(keyId), keyIdText(key.keyId)));
        v.otherKey = true;
        return v;
    }
    const QByteArray signature = signatureLine->mid(2 + KeyIdBytes);
    // The prehashed form signs the 64-byte hash, the legacy form the message itself; the tag read
    // from the signature line picks which.
    const QByteArray signedBytes = algorithm == PrehashedAlgorithm ? blake2b512(message) : message;
    if (!signatureHolds(signature, signedBytes, key.key))
        return refused(QStringLiteral("the signature does not match the file"));

    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // prefix. It is checked on the bytes as read, since decoding to QString first could change
    // invalid UTF-8.
    const QByteArray trustedComment = lines[2].mid(TrustedPrefix.size());
    if (!signatureHolds(*globalSignature, signature + trustedComment, key.key))
        return refused(QStringLiteral("the trusted comment does not match its signature"));

    Verification v;
    v.valid = true;
    v.trustedComment = QString::fromUtf8(trustedComment);
    v.timestamp = timestampOf(v.trustedComment);
    return v;
}

// Looks at neither the algorithm nor the fourth line's content, so a file can yield claims here
// and still be refused by verify().
std::optional<SignatureClaims> signatureClaims(const QByteArray &signatureFile) {
    const QList<QByteArray> lines = linesOf(signatureFile);
    if (lines.size() != 4 || !lines[0].startsWith(UntrustedPrefix) || !lines[2].startsWith(TrustedPrefix))
        return std::nullopt;
    const std::optional<QByteArray> signatureLine = fromBase64(lines[1]);
    if (!signatureLine || signatureLine->size() != SignatureBytes)
        return std::nullopt;
    return SignatureClaims{signatureLine->mid(2, KeyIdBytes),
                           QString::fromUtf8(lines[2].mid(TrustedPrefix.size()))};
}

// Two zero kdf bytes mean no password. False is also the answer for something that is no secret
// key, so it does not show that the file can be parsed.
bool isEncrypted(const QByteArray &keyFile) {
    const QList<QByteArray> lines = linesOf(keyFile);
    const std::optional<QByteArray> decoded = lines.size() >= 2 ? fromBase64(lines[1]) : std::nullopt;
    return decoded && decoded->size() == SecretKeyBytes && decoded->mid(2, 2) != QByteArray(2, '\0');
}

SecretKeyResult parseSecretKey(const QByteArray &keyFile, const QByteArray &password) {
    if (!sodiumReady())
        return {std::nullopt, QStringLiteral("the signature library could not start")};
    const QList<QByteArray> lines = linesOf(keyFile);
    const std::optional<QByteArray> decoded =
        lines.size() == 2 && lines[0].startsWith(UntrustedPrefix) ? fromBase64(lines[1]) : std::nullopt;
    if (!decoded || decoded->size() != SecretKeyBytes || !decoded->startsWith(LegacyAlgorithm) ||
        decoded->mid(4, 2) != "B2")
        return {std::nullopt, QStringLiteral("not a minisign secret key file")};

    const QByteArray kdf = decoded->mid(2, 2);
    QByteArray body = decoded->mid(SecretHeaderBytes);
    const bool encrypted = kdf != QByteArray(2, '\0');
    if (encrypted) {
        if (kdf != "Sc")
            return {std::nullopt,
                    QStringLiteral("the secret key is protected in a way this tool does not know")};
        // Offsets in the header: salt at 6, the operations limit at 38, the memory limit at 46,
        // and the body from 54.
        const QByteArray salt = decoded->mid(6, SaltBytes);
        QByteArray stream(body.size(), Qt::Uninitialized);
        if (crypto_pwhash_scryptsalsa208sha256(reinterpret_cast<unsigned char *>(stream.data()),
                                               quint64(stream.size()), password.constData(),
                                               quint64(password.size()), bytes(salt),
                                               littleEndian64(*decoded, 6 + SaltBytes),
                                               size_t(littleEndian64(*decoded, 6 + SaltBytes + 8))) != 0)
            return {std::nullopt, QStringLiteral("there is not enough memory to unlock the secret key")};
        // The body is stored XORed with the scrypt output, so the same XOR restores it; the stream
        // has to be as long as the body, 104 bytes.
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(body.at(i) ^ stream.at(i));
        sodium_memzero(stream.data(), size_t(stream.size()));
    }
    SecretKey key{body.left(KeyIdBytes), body.mid(KeyIdBytes, crypto_sign_SECRETKEYBYTES)};
    const QByteArray checksum = body.mid(KeyIdBytes + crypto_sign_SECRETKEYBYTES);
    // A key saved without a password may carry no checksum at all.
    const bool noChecksum = !encrypted && checksum == QByteArray(ChecksumBytes, '\0');
    // A wrong password still yields a stream, only a different one, so this checksum is what
    // reveals it. Without encryption a mismatch can only mean damaged content.
    if (!noChecksum && checksum != secretChecksum(LegacyAlgorithm, key.keyId, key.secret))
        return {std::nullopt, encrypted ? QStringLiteral("the password is wrong")
                                        : QStringLiteral("the secret key file is damaged")};
    return {key, QString()};
}

// The last 32 of the 64 secret bytes are the public key. The leading "Ed" is what makes the base64
// text begin with "RW".
QByteArray publicKeyText(const SecretKey &key) {
    return (LegacyAlgorithm + key.keyId +
            key.secret.mid(crypto_sign_SECRETKEYBYTES - crypto_sign_PUBLICKEYBYTES))
        .toBase64();
}

QByteArray sign(const QByteArray &message, const SecretKey &key, const QString &trustedComment,
                const QString &untrustedComment) {
    sodiumReady();
    const QByteArray signature = detachedSignature(blake2b512(message), key.secret);
    const QByteArray trusted = trustedComment.toUtf8();
    // Must cover the same bytes that verify() rebuilds: the signature, then the comment without
    // its prefix.
    const QByteArray global = detachedSignature(signature + trusted, key.secret);
    // Neither comment may contain a line break, as verify() accepts exactly four lines. The
    // untrusted comment is covered by no signature.
    return UntrustedPrefix + untrustedComment.toUtf8() + '\n' +
           (PrehashedAlgorithm + key.keyId + signature).toBase64() + '\n' + TrustedPrefix + trusted + '\n' +
           global.toBase64() + '\n';
}

} // namespace minisign
