// The publisher signs the manifest it writes, in minisign's file, and gives every file its
// SHA-256: minisign itself accepts the signature, and a key that cannot be unlocked writes
// nothing.
#include "support/PublishTool.h"
#include "support/SigningKey.h"

#include "signature/TrustedComment.h"

#include <QCryptographicHash>

namespace {

// The parameter is the key's password; an empty one stands for a key without a password.
class PublishSigned : public ::testing::TestWithParam<const char *> {};

TEST_P(PublishSigned, MinisignAcceptsTheSignatureAndEveryFileHasItsSha256) {
    const QByteArray password = GetParam();
    // The same password protects the key and is passed to the publisher below, so the run can
    // unlock it without a prompt.
    SigningKey key(password);
    Workspace ws;
    // Upper case sorts before lower case, so Changes.txt becomes File0 and bin/app.bin File1; the
    // hash checks at the end rely on that order.
    ws.add("Changes.txt", "notes\r\n");
    ws.add("bin/app.bin", QByteArray(70000, 'a'));
    // For the key without a password the variable is not set at all, which shows that such a key
    // needs neither the variable nor a terminal.
    const PublishRun run =
        publish({"--version", "3.0", "--sign", key.secretKeyFile(), ws.release(), ws.manifest()},
                password.isEmpty() ? QStringList{} : QStringList{"ORVENDAL_SIGN_PASSWORD=" + password});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(key.verifiedByMinisign(ws.manifest()));
    EXPECT_TRUE(run.out.contains(ws.manifest() + ".minisig"));
    // The check the report suggests names the key's public key, and minisign accepts it as given.
    const QString check = "minisign -Vm " + ws.manifest() + " -P " + QString::fromLatin1(key.publicKey());
    ASSERT_TRUE(run.out.contains("(check it: " + check + ")")) << run.out.toStdString();
    QProcess minisign;
    // Splitting at spaces gives the words a shell would pass, and mid(1) drops the program's name,
    // leaving -Vm, the manifest, -P and the key. This holds as long as the workspace path has no
    // space in it.
    minisign.start("minisign", check.split(u' ').mid(1));
    ASSERT_TRUE(minisign.waitForFinished(30000));
    EXPECT_EQ(minisign.exitCode(), 0) << minisign.readAllStandardError().toStdString();
    // The hash covers the bytes as stored, including the carriage return, and is written in
    // lower-case hex.
    EXPECT_EQ(manifestValue(ws.manifest(), "File0SHA256="),
              QString(QCryptographicHash::hash("notes\r\n", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(manifestValue(ws.manifest(), "File1SHA256="),
              QString(QCryptographicHash::hash(QByteArray(70000, 'a'), QCryptographicHash::Sha256).toHex()));
}

// The test of the first character separates the two cases: it is the terminating zero for the
// empty password, which gives the name NoPassword.
INSTANTIATE_TEST_SUITE_P(Publish, PublishSigned, ::testing::Values("", "s3cret words"), [](const auto &info) {
    return std::string(*info.param ? "Password" : "NoPassword");
});

// Expiry, product and key changes go into the one signed line of the trusted comment, beside
// the time, and minisign still accepts the signature.
TEST(PublishSigning, StatementsGoIntoTheSignedComment) {
    // Two separate keys: this one signs, while the other is merely announced through its public
    // key file and signs nothing.
    SigningKey key;
    SigningKey next;
    Workspace ws;
    ws.add("a.txt", "a");
    const PublishRun run = publish({"--version", "3.0", "--sign", key.secretKeyFile(), "--expires", "30d",
                                    "--product", "Orvendal Pro", "--next-key", next.publicKeyFile(),
                                    "--revoke-key", "00112233aabbccdd", ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(key.verifiedByMinisign(ws.manifest()));
    // A minisign signature file holds an untrusted comment, the signature, the trusted comment and
    // a second signature covering it, so the trusted comment is at index 2. The size check below
    // has to come before that index is used.
    const QList<QByteArray> lines = readFile(ws.manifest() + ".minisig").split('\n');
    ASSERT_GE(lines.size(), 3);
    ASSERT_TRUE(lines[2].startsWith("trusted comment: "));
    // 17 is the length of "trusted comment: " with its final space, so the parser gets the bare
    // statements.
    const minisign::TrustedComment comment =
        minisign::parseTrustedComment(QString::fromUtf8(lines[2].mid(17)));
    EXPECT_TRUE(comment.problem.isEmpty()) << comment.problem.toStdString();
    // Both are optional values, so they must be known to be set before the next check dereferences
    // them.
    ASSERT_TRUE(comment.timestamp && comment.expires);
    // The expiry counts from the signature's own timestamp: 30 days are 2,592,000 seconds.
    // Comparing the two fields keeps the test independent of the clock.
    EXPECT_EQ(*comment.expires - *comment.timestamp, 30 * 24 * 60 * 60);
    EXPECT_EQ(comment.product, QStringLiteral("Orvendal Pro"));
    // The option was given a file, yet the comment carries the key itself, so a reader needs
    // nothing but the signature file.
    EXPECT_EQ(comment.nextKeys, QStringList{QString::fromLatin1(next.publicKey())});
    // The ID was given in lower case and is written in upper case.
    EXPECT_EQ(comment.revokedKeyIds, QStringList{"00112233AABBCCDD"});
}

TEST(PublishSigning, StatementsThatCannotBeWrittenAreRefusedBeforeAnythingIs) {
    SigningKey key;
    Workspace ws;
    ws.add("a.txt", "a");
    // Each row breaks one rule: a statement without a signature to carry it, an expiry with no
    // unit, an expiry of zero days, a tab inside the product, text that is not a key, and a key ID
    // of 4 hex digits where the test above uses 16. The message must name the option at fault.
    const struct {
        QStringList options;
        const char *message;
    } cases[] = {
        {{"--expires", "30d"}, "--sign"},
        {{"--sign", key.secretKeyFile(), "--expires", "30"}, "--expires"},
        {{"--sign", key.secretKeyFile(), "--expires", "0d"}, "--expires"},
        {{"--sign", key.secretKeyFile(), "--product", "a\tb"}, "--product"},
        {{"--sign", key.secretKeyFile(), "--next-key", "RWnotakey"}, "--next-key"},
        {{"--sign", key.secretKeyFile(), "--revoke-key", "0011"}, "--revoke-key"},
    };
    // One snapshot serves the whole loop, since no case may change the workspace; a write in one
    // would also show in the cases after it.
    const auto before = ws.snapshot();
    for (const auto &c : cases) {
        const QString name = c.options.join(u' ');
        const PublishRun run =
            publish(QStringList{"--version", "3.1"} + c.options + QStringList{ws.release(), ws.manifest()});
        // Unusable options exit with 2, whereas a release or previous manifest that is refused
        // exits with 1 in the other tests.
        EXPECT_EQ(run.exitCode, 2) << name.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << name.toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(ws.snapshot(), before) << name.toStdString();
    }
}

// Each refused before anything is written, with a message that names --sign.
TEST(PublishSigning, AKeyThatCannotBeUnlockedWritesNothing) {
    SigningKey key("right");
    Workspace ws;
    ws.add("a.txt", "a");
    // Placed beside the release and not in it, so it is not one of the files to publish. Its
    // second line is valid base64 but decodes to just 3 bytes.
    const QString notAKey = ws.root() + "/not-a-key";
    writeFile(notAKey, "untrusted comment: hello\nAAAA\n");
    // The environment column decides how far unlocking gets. With a protected key, no password and
    // no terminal to ask on, the error has to name the variable that would supply one.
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
    const auto before = ws.snapshot();
    for (const auto &c : cases) {
        const PublishRun run =
            publish({"--version", "3.1", "--sign", c.keyFile, ws.release(), ws.manifest()}, c.environment);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(run.err.contains("--sign")) << c.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(ws.snapshot(), before) << c.name;
    }
}

} // namespace
