// Signatures in minisign's files, both ways against the real minisign tool: what it signs we
// verify, what we sign it verifies, and every kind of forgery or mix-up is refused.
#include "support/SigningKey.h"
#include "support/TempInstall.h"

#include "signature/Minisign.h"
#include "signature/TrustedComment.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs signatures between minisign's tool, reached through SigningKey, and the minisign functions
// under test: what the tool signs goes into verify, and what sign produces goes back to the tool.
// The Manifest bytes are the message in both directions, and this helper puts them on disk,
// without newline translation, where the tool needs a file. Keys are parsed from text first,
// because verify and sign take the parsed form. The refusal tests change one thing at a time in
// otherwise good input, and the trusted comment test gives its text straight to the parser with no
// signature around it.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return file.fileName();
}

// The same bytes are written to disk for the tool and passed to verify or sign in memory, so the
// CR LF line ends must be alike in both; a single changed byte breaks the signature.
const QByteArray Manifest = "Version=2.0\r\nFtpFileCount=1\r\nFile0=a.dll\r\nFile0MD5=0123456789ABCDEF\r\n";

TEST(Signature, WhatMinisignSignsIsVerifiedInBothForms) {
    SigningKey key;
    QTemporaryDir dir;
    const QString file = writeFile(dir, "UpdateInfo.txt", Manifest);
    const std::optional<minisign::PublicKey> publicKey = minisign::parsePublicKey(key.publicKey());
    ASSERT_TRUE(publicKey);
    for (const bool legacy : {false, true}) {
        // The empty second argument asks for no comment of the test's own, so the file name and
        // time checked below are the ones put in at signing.
        const QByteArray signature = key.sign(file, QString(), legacy);
        const minisign::Verification v = minisign::verify(Manifest, signature, *publicKey);
        EXPECT_TRUE(v.valid) << (legacy ? "legacy: " : "prehashed: ") << v.problem.toStdString();
        EXPECT_TRUE(v.trustedComment.contains("file:UpdateInfo.txt"));
        // Stops here when there is no time, because the next line dereferences the optional.
        ASSERT_TRUE(v.timestamp);
        // The clock moves between signing and this check, so ten minutes either way are allowed.
        // EXPECT_NEAR takes doubles, which hold seconds since the epoch exactly.
        EXPECT_NEAR(double(*v.timestamp), double(QDateTime::currentSecsSinceEpoch()), 600.0);
    }
    // The whole public key file reads the same as its key line.
    QFile pub(key.publicKeyFile());
    pub.open(QIODevice::ReadOnly);
    EXPECT_EQ(minisign::parsePublicKey(pub.readAll())->key, publicKey->key);
}

// Every way a signature can fail to vouch for the manifest.
TEST(Signature, ForgeriesAndMixUpsAreRefused) {
    SigningKey key;
    SigningKey otherKey;
    QTemporaryDir dir;
    const QString file = writeFile(dir, "UpdateInfo.txt", Manifest);
    const QByteArray good = key.sign(file, "timestamp:1700000000\tfile:UpdateInfo.txt");
    // Four lines matter: the untrusted comment, the signature in base64, the trusted comment, and
    // the signature in base64 that covers the trusted comment. The cases below put them together
    // again with one of them changed.
    const QList<QByteArray> lines = good.split('\n');
    const minisign::PublicKey publicKey = *minisign::parsePublicKey(key.publicKey());

    // The change is made in the decoded bytes and encoded again, so the line stays valid base64
    // and the refusal must come from the check itself. Two bytes of algorithm and eight of key id
    // come first: byte 20 lies in the signature, byte 3 in the key id.
    QByteArray flippedSignature = QByteArray::fromBase64(lines[1]);
    flippedSignature[20] = char(flippedSignature[20] ^ 1);
    QByteArray otherId = QByteArray::fromBase64(lines[1]);
    otherId[3] = char(otherId[3] ^ 1);
    QByteArray tamperedManifest = Manifest;
    // Index 9 is the dot after "Version=2", so the text becomes "Version=230" with its length
    // unchanged.
    tamperedManifest[9] = '3';
    const QString otherFile = writeFile(dir, "Other.txt", "Version=9.9\r\n");

    const struct {
        const char *name;
        QByteArray message;
        QByteArray signature;
        minisign::PublicKey key;
    } cases[] = {
        {"a byte of the manifest changed", tamperedManifest, good, publicKey},
        {"a bit of the signature changed", Manifest,
         lines[0] + '\n' + flippedSignature.toBase64() + '\n' + lines[2] + '\n' + lines[3] + '\n', publicKey},
        {"the trusted comment changed", Manifest,
         lines[0] + '\n' + lines[1] + '\n' + "trusted comment: timestamp:1900000000\tfile:UpdateInfo.txt\n" +
             lines[3] + '\n',
         publicKey},
        {"another key", Manifest, good, *minisign::parsePublicKey(otherKey.publicKey())},
        {"another key with this key's id", Manifest, good,
         minisign::PublicKey{publicKey.keyId, minisign::parsePublicKey(otherKey.publicKey())->key}},
        {"a key id that is not the key's", Manifest,
         lines[0] + '\n' + otherId.toBase64() + '\n' + lines[2] + '\n' + lines[3] + '\n', publicKey},
        {"the signature of another file", Manifest, key.sign(otherFile), publicKey},
        {"no signature at all", Manifest, QByteArray(), publicKey},
        {"an HTML page", Manifest, "<html><body>Not found</body></html>\n", publicKey},
        {"lines missing", Manifest, lines[0] + '\n' + lines[1] + '\n', publicKey},
    };
    // The checks are EXPECT, so one failing case does not hide those after it, and the name tells
    // which it was. A refusal must also give a reason, not just an invalid result.
    for (const auto &c : cases) {
        const minisign::Verification v = minisign::verify(c.message, c.signature, c.key);
        EXPECT_FALSE(v.valid) << c.name;
        EXPECT_FALSE(v.problem.isEmpty()) << c.name;
    }
}

// A key saved without a password, and one protected by a password (unlocking it takes scrypt
// with a gigabyte of memory, some seconds each time).
class SecretKeys : public ::testing::TestWithParam<const char *> {};

TEST_P(SecretKeys, WhatWeSignMinisignVerifies) {
    // The parameter "" becomes an empty QByteArray, which stands for a key without a password in
    // the rest of the test.
    const QByteArray password = GetParam();
    {
        SigningKey key(password);
        QFile secretFile(key.secretKeyFile());
        ASSERT_TRUE(secretFile.open(QIODevice::ReadOnly));
        const QByteArray secretBytes = secretFile.readAll();
        EXPECT_EQ(minisign::isEncrypted(secretBytes), !password.isEmpty());

        const minisign::SecretKeyResult secret = minisign::parseSecretKey(secretBytes, password);
        ASSERT_TRUE(secret.key) << secret.problem.toStdString();
        // The public key is derived from the parsed secret key, so equality with the tool's own
        // text shows that the secret key file was read correctly before anything is signed with
        // it.
        EXPECT_EQ(minisign::publicKeyText(*secret.key), key.publicKey());

        QTemporaryDir dir;
        const QString file = writeFile(dir, "UpdateInfo.txt", Manifest);
        // The signature goes beside the file under the file's name plus ".minisig";
        // verifiedByMinisign below is given only the path of the file itself.
        writeFile(dir, "UpdateInfo.txt.minisig",
                  minisign::sign(Manifest, *secret.key, "timestamp:1800000000\tfile:UpdateInfo.txt\thashed",
                                 "signature from orvendal-publish"));
        EXPECT_TRUE(key.verifiedByMinisign(file)) << (password.isEmpty() ? "no password" : "password");

        // Only a protected key can be opened with a wrong password. The result must hold no key,
        // and the exact text tells this case from a damaged file.
        if (!password.isEmpty()) {
            const minisign::SecretKeyResult wrong = minisign::parseSecretKey(secretBytes, "wrong");
            EXPECT_FALSE(wrong.key);
            EXPECT_EQ(wrong.problem, QString("the password is wrong"));
        }
    }
}

// Looks at the first character of the parameter: for "" it is the terminating zero, giving
// NoPassword; for "correct horse" it is 'c', giving Password. GoogleTest wants names without
// spaces, so the password itself would not do.
INSTANTIATE_TEST_SUITE_P(Signature, SecretKeys, ::testing::Values("", "correct horse"), [](const auto &info) {
    return std::string(*info.param ? "Password" : "NoPassword");
});

// What a trusted comment states, read from minisign's own form and from ours; a statement of
// ours that cannot be read makes the whole comment untrustworthy, minisign's fields never do.
TEST(TrustedComment, StatementsAreReadAndUnreadableOnesAreAProblem) {
    SigningKey next;
    const QString nextKey = QString::fromLatin1(next.publicKey());
    const minisign::TrustedComment full =
        minisign::parseTrustedComment("timestamp:1800000000\tfile:UpdateInfo.txt\thashed\texpires:"
                                      "1802592000\tproduct:Orvendal Pro\tchannel:beta\tnextkey:" +
                                      nextKey + "\trevoke:00112233aabbccdd\trevoke:FFEEDDCCBBAA9988");
    EXPECT_TRUE(full.problem.isEmpty()) << full.problem.toStdString();
    EXPECT_EQ(full.timestamp, 1800000000);
    EXPECT_EQ(full.expires, 1802592000);
    EXPECT_EQ(full.product, QStringLiteral("Orvendal Pro"));
    EXPECT_EQ(full.channel, QStringLiteral("beta"));
    EXPECT_EQ(full.nextKeys, QStringList{nextKey});
    // Repeated revoke fields add up in their order, and the ids come out in upper case:
    // 00112233aabbccdd is read as 00112233AABBCCDD.
    EXPECT_EQ(full.revokedKeyIds, (QStringList{"00112233AABBCCDD", "FFEEDDCCBBAA9988"}));

    // Fields end at tabs, so the space in the file name splits nothing. Statements that are absent
    // stay empty and are no problem.
    const minisign::TrustedComment plain =
        minisign::parseTrustedComment("timestamp:1800000000\tfile:a b.txt");
    EXPECT_TRUE(plain.problem.isEmpty());
    EXPECT_FALSE(plain.expires);
    EXPECT_TRUE(plain.product.isEmpty() && plain.channel.isEmpty());
    EXPECT_TRUE(plain.nextKeys.isEmpty() && plain.revokedKeyIds.isEmpty());

    // Covers a value that is no number, a negative one, empty ones, a statement given twice, a key
    // that does not parse, and ids of the wrong form: 0011 is too short, and 00112233AABBCCDX has
    // sixteen characters but X is no hexadecimal digit.
    for (const char *bad : {"expires:soon", "expires:-5", "expires:1\texpires:2",
                            "product:", "product:a\tproduct:b", "channel:", "channel:beta\tchannel:rc",
                            "nextkey:RWnotakey", "revoke:0011", "revoke:00112233AABBCCDX"}) {
        EXPECT_FALSE(minisign::parseTrustedComment(QStringLiteral("timestamp:1\t") + QLatin1String(bad))
                         .problem.isEmpty())
            << bad;
    }
    EXPECT_TRUE(minisign::parseTrustedComment("timestamp:later\tfile:x").problem.isEmpty())
        << "minisign's own time, unreadable, leaves the manifest without a time as before";
}

TEST(Signature, KeysThatAreNoKeysAreRefused) {
    for (const QByteArray &text : {QByteArray(), QByteArray("RW"), QByteArray("not base64 !!"),
                                   QByteArray("RWQQw1mLo6wfhAYqjWg1N0mGro65sNoGg1aLM/k7cbedNt90r/EPTY")})
        EXPECT_FALSE(minisign::parsePublicKey(text)) << text.toStdString();
    // AAAA is valid base64 but decodes to only three bytes, so the refusal must come from the
    // length or content, not from the decoding.
    EXPECT_FALSE(minisign::parseSecretKey("untrusted comment: x\nAAAA\n", {}).key);
}

} // namespace
