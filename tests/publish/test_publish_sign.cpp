// The publisher signs the manifest it writes, in minisign's file, and gives every file its
// SHA-256: minisign itself accepts the signature, and a key that cannot be unlocked writes
// nothing.
#include "support/HostProcess.h"
#include "support/PublishTool.h"
#include "support/SigningKey.h"

#include "signature/Minisign.h"
#include "signature/TrustedComment.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <cstdlib>

namespace {

// The parameter is the key's password. An empty one also means that the run gets no
// ORVENDAL_SIGN_PASSWORD at all, so both ways of unlocking a key pass through the same checks.
class PublishSigned : public ::testing::TestWithParam<const char *> {};

TEST_P(PublishSigned, MinisignAcceptsTheSignatureAndEveryFileHasItsSha256) {
    const QByteArray password = GetParam();
    SigningKey key(password);
    Workspace ws;
    ws.add("Changes.txt", "notes\r\n");
    // 70000 bytes is more than 64 KiB (65536), so a digest taken over just a first block of that
    // size would not match the one expected below.
    ws.add("bin/app.bin", QByteArray(70000, 'a'));
    // The second argument is the tool's extra environment: the password travels there and not
    // among the options.
    const PublishRun run =
        publish({"--version", "3.0", "--sign", key.secretKeyFile(), ws.release(), ws.manifest()},
                password.isEmpty() ? QStringList{} : QStringList{"ORVENDAL_SIGN_PASSWORD=" + password});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(key.verifiedByMinisign(ws.manifest()));
    EXPECT_TRUE(run.out.contains(ws.manifest() + ".minisig"));
    // The check the report suggests names the key's public key, and minisign accepts it as given.
    const QString check = "minisign -Vm " + ws.manifest() + " -P " + QString::fromLatin1(key.publicKey());
    // The line is matched in full, because the same string is then cut up and run: what is tested
    // is the command a user would copy.
    ASSERT_TRUE(run.out.contains("(check it: " + check + ")")) << run.out.toStdString();
    // minisign is the test machine's program: the manifest goes to it by that machine's name.
    QStringList arguments = check.split(u' ').mid(1);
    // After the split and mid(1) the list is -Vm, the manifest, -P and the key. The manifest is
    // found as one entry only while its path holds no space, since the split cuts at each one.
    arguments.replace(arguments.indexOf(ws.manifest()), hostPath(ws.manifest()));
    HostProcess minisign;
    minisign.start("minisign", arguments, {.mergeErrors = true});
    // Asserted, not just expected: the exit code read next means nothing until the process has
    // ended.
    ASSERT_TRUE(minisign.waitForFinished(30000));
    EXPECT_EQ(minisign.exitCode(), 0) << minisign.readAll().toStdString();
    // Changes.txt is File0 because paths sort by character code, where 'C' comes before the 'b' of
    // bin/app.bin, and because it is text. toHex() gives lower-case digits, so the manifest's
    // value has to be lower case too.
    EXPECT_EQ(manifestValue(ws.manifest(), "File0SHA256="),
              QString(QCryptographicHash::hash("notes\r\n", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(manifestValue(ws.manifest(), "File1SHA256="),
              QString(QCryptographicHash::hash(QByteArray(70000, 'a'), QCryptographicHash::Sha256).toHex()));
}

// The suffix comes from the first character of the parameter: "" starts with its terminating zero
// and becomes NoPassword. The password itself could not serve as a name, since GoogleTest allows
// no spaces there.
INSTANTIATE_TEST_SUITE_P(Publish, PublishSigned, ::testing::Values("", "s3cret words"), [](const auto &info) {
    return std::string(*info.param ? "Password" : "NoPassword");
});

// Expiry, product and key changes go into the one signed line of the trusted comment, beside
// the time, and minisign still accepts the signature.
TEST(PublishSigning, StatementsGoIntoTheSignedComment) {
    SigningKey key;
    // This key signs nothing here; a second, different key makes sure that the nextkey found below
    // is not simply the signing key.
    SigningKey next;
    Workspace ws;
    ws.add("a.txt", "a");
    const PublishRun run = publish({"--version", "3.0", "--sign", key.secretKeyFile(), "--expires", "30d",
                                    "--product", "Orvendal Pro", "--next-key", next.publicKeyFile(),
                                    "--revoke-key", "00112233aabbccdd", ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(key.verifiedByMinisign(ws.manifest()));
    // A minisig file holds the untrusted comment, the signature, the trusted comment and the
    // global signature, in that order, so index 2 is the trusted comment. The size is asserted
    // first because indexing past the end is undefined.
    const QList<QByteArray> lines = readFile(ws.manifest() + ".minisig").split('\n');
    ASSERT_GE(lines.size(), 3);
    ASSERT_TRUE(lines[2].startsWith("trusted comment: "));
    // mid(17) drops "trusted comment: ", which is 17 characters long with its final space.
    const minisign::TrustedComment comment =
        minisign::parseTrustedComment(QString::fromUtf8(lines[2].mid(17)));
    EXPECT_TRUE(comment.problem.isEmpty()) << comment.problem.toStdString();
    // Both are optional values, and the next line dereferences them.
    ASSERT_TRUE(comment.timestamp && comment.expires);
    // 30d is 30 * 86400 = 2592000 seconds. Expiry is compared with the signed timestamp and not
    // with the clock, so the difference is exact however long the run takes.
    EXPECT_EQ(*comment.expires - *comment.timestamp, 30 * 24 * 60 * 60);
    EXPECT_EQ(comment.product, QStringLiteral("Orvendal Pro"));
    // The option was given a file, but the comment carries the text of the key in it.
    EXPECT_EQ(comment.nextKeys, QStringList{QString::fromLatin1(next.publicKey())});
    // The id was given in lower case and is written in upper case.
    EXPECT_EQ(comment.revokedKeyIds, QStringList{"00112233AABBCCDD"});
}

TEST(PublishSigning, StatementsThatCannotBeWrittenAreRefusedBeforeAnythingIs) {
    SigningKey key;
    Workspace ws;
    ws.add("a.txt", "a");
    // The message is the option that stderr has to name. The first row has a valid expiry but
    // nothing to sign, so it expects --sign. The others each spoil one value: no unit, no
    // duration, a tab in the product, a text that is no key, and an id of 4 digits where the
    // accepted one above has 16.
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
    // One snapshot serves all rows, because no run is expected to change anything; a row that
    // wrote something would make the rows after it fail as well.
    const auto before = ws.snapshot();
    for (const auto &c : cases) {
        const QString name = c.options.join(u' ');
        const PublishRun run =
            publish(QStringList{"--version", "3.1"} + c.options + QStringList{ws.release(), ws.manifest()});
        // Unusable options end with 2. A refusal that depends on the previous manifest ends with
        // 1, as the revoked key below shows.
        EXPECT_EQ(run.exitCode, 2) << name.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << name.toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(ws.snapshot(), before) << name.toStdString();
    }
}

// The key id minisign prints for a key.
QString idOf(const SigningKey &key) {
    // Uses the product's own parser and formatter, so the expected messages spell an id the way
    // the tool does.
    return minisign::keyIdText(minisign::parsePublicKey(key.publicKey())->keyId);
}

// Installations that took a manifest whose signature revoked a key refuse everything signed with
// it: signing the next release with that key is refused, naming it, before anything is written,
// whether the previous manifest is the one replaced or the one --previous names. A revocation
// the new manifest drops is pointed out; revoking the key that signs is refused too.
TEST(PublishSigning, AKeyThePreviousManifestRevokedIsRefused) {
    SigningKey oldKey;
    SigningKey newKey;
    Workspace ws;
    ws.add("a.txt", "a 1");
    // Sets up the state for the whole test: version 1, signed by newKey, revokes oldKey. The later
    // steps run in the same workspace and depend on this manifest being there.
    ASSERT_EQ(publish({"--version", "1", "--sign", newKey.secretKeyFile(), "--revoke-key",
                       oldKey.publicKeyFile(), ws.release(), ws.manifest()})
                  .exitCode,
              0);
    ws.add("a.txt", "a 2");
    // The copy lies outside the release directory, so it does not become a file of the release.
    // Its signature is copied with it, since the revocation stands in the trusted comment and not
    // in the manifest.
    const QString published = ws.root() + "/published/UpdateInfo.txt";
    writeFile(published, readFile(ws.manifest()));
    writeFile(published + ".minisig", readFile(ws.manifest() + ".minisig"));
    // Taken after the copies are made, so that a difference can come only from the tool.
    const auto before = ws.snapshot();
    for (const QStringList &previous : {QStringList{}, QStringList{"--previous", published}}) {
        const PublishRun run = publish(QStringList{"--version", "2", "--sign", oldKey.secretKeyFile()} +
                                       previous + QStringList{ws.release(), ws.manifest()});
        EXPECT_EQ(run.exitCode, 1) << previous.join(' ').toStdString();
        // The message quotes the signature file that was read, which proves that --previous was
        // followed in the second pass.
        const QString signature = previous.isEmpty() ? ws.manifest() + ".minisig" : published + ".minisig";
        EXPECT_TRUE(
            run.err.contains("refused: --sign: key " + idOf(oldKey) +
                             " was revoked by the manifest being replaced (the trusted comment of \"" +
                             signature + "\" says revoke:" + idOf(oldKey) + ")"))
            << run.err.toStdString();
        EXPECT_EQ(ws.snapshot(), before) << "something was written";
    }

    // The manifest being replaced is still version 1, since both refused runs left it alone.
    // Dropping the revocation is a warning on stderr and not an error.
    const PublishRun dropped =
        publish({"--version", "2", "--sign", newKey.secretKeyFile(), ws.release(), ws.manifest()});
    ASSERT_EQ(dropped.exitCode, 0) << dropped.err.toStdString();
    EXPECT_TRUE(dropped.err.contains("the manifest being replaced revoked key " + idOf(oldKey) +
                                     " and this one does not; give --revoke-key " + idOf(oldKey) + " again"))
        << dropped.err.toStdString();

    // The manifest now in place revokes nothing, so this refusal can come only from the options.
    // The id is given in lower case, yet has to be recognised as the signing key's.
    const PublishRun self = publish({"--version", "3", "--sign", newKey.secretKeyFile(), "--revoke-key",
                                     idOf(newKey).toLower(), ws.release(), ws.manifest()});
    EXPECT_EQ(self.exitCode, 2);
    EXPECT_TRUE(self.err.contains("--revoke-key " + idOf(newKey) + " is the key --sign signs with"))
        << self.err.toStdString();
}

// A dry run shows the trusted comment it would sign, field by field, with what each makes an
// updater do.
TEST(PublishSigning, ADryRunShowsTheTrustedComment) {
    SigningKey key;
    SigningKey next;
    Workspace ws;
    ws.add("a.txt", "a");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const PublishRun run =
        publish({"--version", "3.0", "--dry-run", "--sign", key.secretKeyFile(), "--expires", "30d",
                 "--product", "Acme Paint", "--next-key", next.publicKeyFile(), "--revoke-key",
                 "00112233aabbccdd", ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ws.manifest() + ".minisig"));
    EXPECT_TRUE(run.out.contains("Signature " + ws.manifest() + ".minisig would be written with key " +
                                 idOf(key) + " (" + QString::fromLatin1(key.publicKey()) +
                                 ") and this trusted comment"))
        << run.out.toStdString();
    // The leading newline and four spaces tie the match to the start of a listed field. The rest
    // of the explanation is left open because it depends on the time.
    const QRegularExpression timestamp("\n    timestamp:([0-9]+)  \\(the time of signing, ");
    const QRegularExpressionMatch at = timestamp.match(run.out);
    ASSERT_TRUE(at.hasMatch()) << run.out.toStdString();
    // The expected expiry is worked out from the printed timestamp, as the clock may tick between
    // the test's reading and the tool's: a timestamp of 1000000 has to give expires:3592000.
    const qint64 signedAt = at.captured(1).toLongLong();
    EXPECT_LE(std::abs(signedAt - now), 60);
    // Each entry is looked for with a newline after it, so its explanation has to end exactly
    // there.
    for (const QString &line :
         {QStringLiteral("    file:UpdateInfo.txt  (the manifest's name)"),
          QStringLiteral(
              "    expires:%1  (%2, 30 days after signing: installations refuse the manifest from then on)")
              .arg(signedAt + 30 * 24 * 60 * 60)
              .arg(
                  QDateTime::fromSecsSinceEpoch(signedAt + 30 * 24 * 60 * 60, Qt::UTC).toString(Qt::ISODate)),
          QStringLiteral("    product:Acme Paint  (an updater built for another product refuses it)"),
          "    nextkey:" + QString::fromLatin1(next.publicKey()) +
              "  (installations trust this key from now on)",
          QStringLiteral("    revoke:00112233AABBCCDD  (installations never trust this key again)")})
        EXPECT_TRUE(run.out.contains(line + "\n")) << line.toStdString() << " in\n" << run.out.toStdString();
}

// Each refused before anything is written, with a message that names --sign.
TEST(PublishSigning, AKeyThatCannotBeUnlockedWritesNothing) {
    SigningKey key("right");
    Workspace ws;
    ws.add("a.txt", "a");
    const QString notAKey = ws.root() + "/not-a-key";
    // It has the two-line shape of a key file, a comment and then a payload, so the contents have
    // to be examined to refuse it.
    writeFile(notAKey, "untrusted comment: hello\nAAAA\n");
    // With no password in the environment, the error has to name the variable that would supply
    // one. The last two rows fail before any password matters.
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
