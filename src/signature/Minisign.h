#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Ed25519 signatures in the files of the minisign tool, so that a maker can sign with the tool
// they know and check with it: a public key is the base64 text "RW..." (the second line of a
// minisign.pub); a signature file holds an untrusted comment, the signature of the file
// (prehashed with BLAKE2b-512, or over the file itself in the legacy form), a trusted comment
// and a global signature over the signature and the trusted comment together.
namespace minisign {

// A signature file is a few hundred bytes; anything much larger is not one, and is read no further.
inline constexpr qint64 MaxSignatureFileBytes = 8 * 1024;

struct PublicKey {
    QByteArray keyId; // 8 bytes, as stored
    QByteArray key;   // 32 bytes
};

// The key of a "RW..." text or of a whole public key file (its last non-comment line), or
// nothing when it is not one.
std::optional<PublicKey> parsePublicKey(const QByteArray &text);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
QString keyIdText(const QByteArray &keyId);

struct Verification {
    bool valid = false;
    QString problem;        // why not, when not valid
    bool otherKey = false;  // not valid because it was made with another key
    QString trustedComment; // when valid
    // The "timestamp:" of the trusted comment, in seconds since 1970, when it has one.
    std::optional<qint64> timestamp;
};

// Whether `signatureFile` is a good signature of `message` by `key`, the trusted comment
// included.
Verification verify(const QByteArray &message, const QByteArray &signatureFile, const PublicKey &key);

// What a signature file says of itself, before anything is verified: the id of the key it was
// made with and its trusted comment, or nothing when it is not a minisign signature file. Not to
// be taken at its word: only verify() vouches for either.
struct SignatureClaims {
    QByteArray keyId; // 8 bytes, as stored
    QString trustedComment;
};
std::optional<SignatureClaims> signatureClaims(const QByteArray &signatureFile);

struct SecretKey {
    QByteArray keyId;  // 8 bytes
    QByteArray secret; // 64 bytes: Ed25519 seed and public key
};

// Whether a secret key file is protected by a password.
bool isEncrypted(const QByteArray &keyFile);

struct SecretKeyResult {
    std::optional<SecretKey> key;
    QString problem; // when there is no key: not a key file, or a wrong password
};

// The secret key of a file made by `minisign -G` (password-protected) or `minisign -G -W`.
SecretKeyResult parseSecretKey(const QByteArray &keyFile, const QByteArray &password);

// The public half of a secret key, as a "RW..." text.
QByteArray publicKeyText(const SecretKey &key);

// A signature file for `message` in minisign's current (prehashed) form.
QByteArray sign(const QByteArray &message, const SecretKey &key, const QString &trustedComment,
                const QString &untrustedComment);

} // namespace minisign
