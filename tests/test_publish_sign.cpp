// The publisher signs the manifest it writes, in minisign's file, and gives every file its
// SHA-256: minisign itself accepts the signature, and a key that cannot be unlocked writes
// nothing.
#include "support/PublishTool.h"
#include "support/SigningKey.h"

#include <QCryptographicHash>

namespace {

// The parameter is the key's password; an empty one stands for a key without a password.
class PublishSigned : public ::testing::TestWithParam<const char *> {};

TEST_P(PublishSigned, MinisignAcceptsTheSignatureAndEveryFileHasItsSha256) {
    const QByteArray password = GetParam();
    SigningKey key(password);
    Workspace ws;
    ws.add("Changes.txt", "notes\r\n");
    // 70000 bytes is more than 64 KiB (65536), so the digest is also checked on a file beyond that
    // size.
    ws.add("bin/app.bin", QByteArray(70000, 'a'));
    // The password travels in the environment, not on the command line, and the variable is left
    // out altogether for a key without one.
    const PublishRun run =
        publish({"--version", "3.0", "--sign", key.secretKeyFile(), ws.release(), ws.manifest()},
                password.isEmpty() ? QStringList{} : QStringList{"ORVENDAL_SIGN_PASSWORD=" + password});
    // Without a successful run there is no manifest to check, so the test stops here.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(key.verifiedByMinisign(ws.manifest()));
    EXPECT_TRUE(run.out.contains(ws.manifest() + ".minisig"));
    // The digests are computed afresh from the bytes written above and compared as lower-case hex.
    // Changes.txt must be File0 and bin/app.bin File1.
    EXPECT_EQ(manifestValue(ws.manifest(), "File0SHA256="),
              QString(QCryptographicHash::hash("notes\r\n", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(manifestValue(ws.manifest(), "File1SHA256="),
              QString(QCryptographicHash::hash(QByteArray(70000, 'a'), QCryptographicHash::Sha256).toHex()));
}

// The first character of an empty password is the terminating zero, which selects "NoPassword".
INSTANTIATE_TEST_SUITE_P(Publish, PublishSigned, ::testing::Values("", "s3cret words"), [](const auto &info) {
    return std::string(*info.param ? "Password" : "NoPassword");
});

// Each refused before anything is written, with a message that names --sign.
TEST(PublishSigning, AKeyThatCannotBeUnlockedWritesNothing) {
    SigningKey key("right");
    Workspace ws;
    ws.add("a.txt", "a");
    const QString notAKey = ws.root() + "/not-a-key";
    // The first line looks like a minisign comment, so the refusal has to come from what follows
    // it.
    writeFile(notAKey, "untrusted comment: hello\nAAAA\n");
    // Each case gives a key file, the environment and a part of the message that tells this
    // failure from the others.
    const struct {
        const char *name;
        QString keyFile;
        QStringList environment;
        const char *message;
    } cases[] = {
        {"wrong password", key.secretKeyFile(), {"ORVENDAL_SIGN_PASSWORD=wrong"}, "the password is wrong"},
        {"no password and no terminal", key.secretKeyFile(), {}, "ORVENDAL_SIGN_PASSWORD"},
        {"not a key", notAKey, {}, "not a minisign secret key file"},
        {"no such file", ws.root() + "/missing.key", {}, "cannot read"},
    };
    // Taken once, after the inputs are written: whatever a case leaves behind makes its own
    // comparison fail and the later ones too.
    const auto before = ws.snapshot();
    for (const auto &c : cases) {
        const PublishRun run =
            publish({"--version", "3.1", "--sign", c.keyFile, ws.release(), ws.manifest()}, c.environment);
        // A refused key ends with exit code 2, so a calling script can tell it from a published
        // release.
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(run.err.contains("--sign")) << c.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(ws.snapshot(), before) << c.name;
    }
}

} // namespace
