// A signed manifest and strong file hashes, through the real window against real servers: with
// the maker's key, nothing reaches the installation unless the manifest was signed with that key
// and every file matches its SHA-256; without a key, nothing changes for an installation. What
// the signed comment says is held to: its expiry, its product, and the keys it announces or
// revokes, signed with the real minisign.
#include "support/FormState.h"
#include "support/ModalAnswerer.h"
#include "support/RunTest.h"
#include "support/SigningKey.h"
#include "support/UpdateSite.h"

#include "signature/Minisign.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using TrustTest = RunTest;

// The order matters: position 0 becomes File0 and position 1 File1 in the manifest keys, and cases
// below name File0SHA256 and File1SHA256 outright. The second name has a backslash, while the
// checks read the installed file as plugins/tool.dll.
const QList<ReleaseFile> Release = {{"Orvendal.exe", "new exe"}, {"plugins\\tool.dll", "new tool"}};

QString sha256Of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The keys that give every file of the release its SHA-256.
QMap<QString, QString> strongHashes(const QList<ReleaseFile> &files) {
    // The `=` is part of each map key, so two files give File0SHA256= and File1SHA256=. The
    // numbers are positions in `files`, so publish must be given the same list in the same order,
    // or the hashes name the wrong files.
    QMap<QString, QString> keys;
    for (int i = 0; i < files.size(); ++i)
        keys.insert(QStringLiteral("File%1SHA256=").arg(i), sha256Of(files[i].bytes));
    return keys;
}

// The signature is looked for beside this file, under the same name with .minisig added; the cases
// below that tamper with it or put another in its place build that path from this one.
QString manifestPath(const UpdateSite &site) {
    return site.http.rootDir() + "/UpdateInfo.txt";
}

// An installation that trusts `key`, with the old version installed.
void trust(UpdateSite &site, const SigningKey &key, const QByteArray &moreConfig = {}) {
    // `moreConfig` is appended as it stands, so it must be whole lines, each ended by \r\n.
    // Without a ManifestTimestamp line in it, the installation has no recorded time to compare a
    // release with.
    site.install.writeConfig(site.http.url(), "PublicKey=" + key.publicKey() + "\r\n" + moreConfig);
    // These bytes are the ones oldVersionUntouched compares with; change them in both places.
    site.install.write("Orvendal.exe", "old exe");
    site.install.write("plugins/tool.dll", "old tool");
}

// Replaces every occurrence of `from` and rewrites the whole file. If `from` does not occur, the
// bytes stay as they were, so it must match exactly what publish or sign wrote, line ends
// included. Whether the signature still holds afterwards depends on whether this runs before or
// after signing.
void replaceInFile(const QString &path, const QByteArray &from, const QByteArray &to) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    file.close();
    bytes.replace(from, to);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// The key id minisign prints for a key, as a maker names it to revoke it.
QString idOf(const SigningKey &key) {
    // The parsed key is dereferenced at once, so `key` must give a well-formed public key.
    return minisign::keyIdText(minisign::parsePublicKey(key.publicKey())->keyId);
}

// Looks at the program files, the backup of the exe and the update directory, but not at
// Config.ini, which the callers that care compare themselves. Listing a directory that does not
// exist gives an empty list, so a missing Update directory passes like an empty one; hidden files
// in it count as leftovers, subdirectories do not.
bool oldVersionUntouched(const UpdateSite &site) {
    return site.install.read("Orvendal.exe") == "old exe" &&
           site.install.read("plugins/tool.dll") == "old tool" && !site.install.exists("Orvendal.exe.bak") &&
           QDir(site.install.path("Update")).entryList(QDir::Files | QDir::Hidden).isEmpty();
}

TEST_F(TrustTest, ASignedManifestWithStrongHashesUpdatesAndRecordsItsTime) {
    SigningKey key;
    UpdateSite site;
    trust(site, key);
    site.publish("2.0", Release, strongHashes(Release));
    // Signing comes after publish because the signature covers the manifest's bytes as they are on
    // disk. The fields of the signed comment are separated by tabs, and the number after
    // timestamp: is the one expected in Config.ini as ManifestTimestamp.
    key.sign(manifestPath(site), "timestamp:1800000000\tfile:UpdateInfo.txt\thashed");
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    EXPECT_EQ(site.install.read("Orvendal.exe"), QByteArray("new exe"));
    EXPECT_EQ(site.install.read("plugins/tool.dll"), QByteArray("new tool"));
    const QByteArray config = site.install.read("Config.ini");
    EXPECT_TRUE(config.contains("Version=2.0"));
    EXPECT_TRUE(config.contains("ManifestTimestamp=1800000000"));
    // The release files do not count here: they are fetched over FTP, so HTTP sees only the two
    // small files.
    EXPECT_EQ(site.http.requests().size(), 2) << "the manifest and its signature";
}

// Each refusal ends the run where a failed fetch ends it, says the information could not be
// verified, and leaves the installation and the update directory as they were.
struct Refusal {
    const char *name;
    // Runs after the manifest is published and before the form exists, so a case can sign, damage
    // or republish the manifest, or rewrite Config.ini, and the run sees only the result.
    std::function<void(UpdateSite &, const SigningKey &)> serve;
    QByteArray config = {}; // more of Config.ini
    Text says = Text::MessageCaption6;
    const char *why = ""; // part of the reason the status gives after the text
};

// GoogleTest finds this overload by the type's namespace and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const Refusal &r, std::ostream *os) {
    *os << r.name;
}

// The fixture brings run(), the parameter interface brings GetParam(); both are needed by the one
// test body that every case goes through.
class Refusals : public TrustTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, LeaveTheInstallationUntouched) {
    SigningKey key;
    UpdateSite site;
    trust(site, key, GetParam().config);
    site.publish("3.0", Release, strongHashes(Release));
    GetParam().serve(site, key);
    // Taken after serve, not before: some cases write Config.ini themselves, and only what the run
    // changes may count as a difference.
    const QByteArray configBefore = site.install.read("Config.ini");
    TForm1 form(site.install.dir(), {});
    // A Yes stands ready so that a question wrongly asked is answered and leads on to an
    // installation, which the checks below then report.
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    // A reason too long for the status line is shortened there; the whole line is its tooltip.
    const QString whole = form.Label1->toolTip().isEmpty() ? form.Label1->text() : form.Label1->toolTip();
    EXPECT_TRUE(whole.startsWith(TForm1State::text(form, GetParam().says))) << whole.toStdString();
    EXPECT_TRUE(whole.contains(QString::fromUtf8(GetParam().why))) << whole.toStdString();
    EXPECT_TRUE(answers.seen().isEmpty()) << "nothing is asked";
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
    EXPECT_TRUE(oldVersionUntouched(site));
    EXPECT_EQ(site.install.read("Config.ini"), configBefore);
    // RETR is the FTP command that fetches a file, so none means that the refusal came before any
    // file of the release was downloaded.
    EXPECT_TRUE(site.ftp.commands("RETR").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Trust, Refusals,
                         ::testing::Values(Refusal{"TamperedManifest",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       // Signed first, changed after: the signature is
                                                       // genuine and from the trusted key, but the manifest
                                                       // now reads 3.1 where 3.0 was signed.
                                                       key.sign(manifestPath(site));
                                                       replaceInFile(manifestPath(site), "Version=3.0",
                                                                     "Version=3.1");
                                                   },
                                                   {},
                                                   Text::MessageCaption6,
                                                   "does not match the file"},
                                           Refusal{"TamperedSignature",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       key.sign(manifestPath(site));
                                                       // Puts a 9 in front of the time, so that 1700000000
                                                       // would read 91700000000. The manifest itself is
                                                       // unchanged and its own signature still fits; what
                                                       // fails is minisign's second signature, which covers
                                                       // the trusted comment.
                                                       replaceInFile(manifestPath(site) + ".minisig",
                                                                     "trusted comment: timestamp:",
                                                                     "trusted comment: timestamp:9");
                                                   }},
                                           Refusal{"SignedWithAnotherKey",
                                                   [](UpdateSite &site, const SigningKey &) {
                                                       // A temporary key made for this one call: the
                                                       // signature is valid for the manifest, but its key
                                                       // appears nowhere in Config.ini.
                                                       SigningKey().sign(manifestPath(site));
                                                   },
                                                   {},
                                                   Text::MessageCaption6,
                                                   "a key this installation does not trust"},
                                           Refusal{"NoSignature", [](UpdateSite &, const SigningKey &) {}},
                                           Refusal{"SignatureOfAnotherFile",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       const QString other =
                                                           site.http.writeFile("Other.txt", "Version=9\r\n");
                                                       key.sign(other);
                                                       // The signature is genuine and by the trusted key,
                                                       // only for other bytes. QFile::rename does not
                                                       // overwrite an existing file, so this works because
                                                       // the manifest itself has not been signed in this
                                                       // case.
                                                       QFile::rename(other + ".minisig",
                                                                     manifestPath(site) + ".minisig");
                                                   }},
                                           Refusal{
                                               "AnOlderReleaseReplayed",
                                               [](UpdateSite &site, const SigningKey &key) {
                                                   // The signature is good; the refusal comes from
                                                   // comparing times: 1700000000 here is less than the
                                                   // 1800000000 recorded in Config.ini.
                                                   key.sign(
                                                       manifestPath(site),
                                                       "timestamp:1700000000\tfile:UpdateInfo.txt\thashed");
                                               },
                                               "ManifestTimestamp=1800000000\r\n", Text::MessageCaption6,
                                               "signed before the release installed"},
                                           Refusal{"NoTimeWhereOneWasRecorded",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       // With a time on record, a signed comment that gives
                                                       // none cannot be shown to be newer, so it is refused
                                                       // rather than let through.
                                                       key.sign(manifestPath(site), "file:UpdateInfo.txt");
                                                   },
                                                   "ManifestTimestamp=1800000000\r\n"},
                                           Refusal{"SignedButAFileWithoutItsSha256",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       // Publishes again over the manifest the test body
                                                       // made, this time with a hash for file 0 only, and
                                                       // signs after that. The signature therefore holds,
                                                       // and the missing hash of file 1 is the only thing
                                                       // wrong.
                                                       site.publish("3.0", Release,
                                                                    {{"File0SHA256=", sha256Of("new exe")}});
                                                       key.sign(manifestPath(site));
                                                   }},
                                           Refusal{"AKeyThatIsNoKey",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       key.sign(manifestPath(site));
                                                       // Replaces the configuration trust() wrote, while
                                                       // the signature stays good. A PublicKey that cannot
                                                       // be read must refuse the release; taking it for no
                                                       // key at all would drop the signature check because
                                                       // of a typing mistake.
                                                       site.install.writeConfig(site.http.url(),
                                                                                "PublicKey=RWnotakey\r\n");
                                                   }},
                                           // Someone replaying the last release to hold every installation on
                                           // it can do so only until it expires; then the run says so in
                                           // words of its own.
                                           Refusal{"Expired",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       // The expiry is 86400 seconds, one day, after the
                                                       // signing time, and long past. It is the moment the
                                                       // status has to show: 1700086400 is
                                                       // 2023-11-15T22:13:20Z.
                                                       key.sign(manifestPath(site),
                                                                "timestamp:1700000000\tfile:UpdateInfo."
                                                                "txt\texpires:1700086400");
                                                   },
                                                   {},
                                                   Text::MessageCaption7,
                                                   "2023-11-15T22:13:20Z"},
                                           // The expiry is signed: moved later, the signature no longer
                                           // holds.
                                           Refusal{"AnExpiryMovedLater",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       key.sign(manifestPath(site),
                                                                "timestamp:1700000000\tfile:UpdateInfo."
                                                                "txt\texpires:1700086400");
                                                       // 4000000000 lies in the year 2096, so if the
                                                       // altered comment were believed the release would
                                                       // install. The expected text is the one for a failed
                                                       // verification, not the one for an expired release.
                                                       replaceInFile(manifestPath(site) + ".minisig",
                                                                     "expires:1700086400",
                                                                     "expires:4000000000");
                                                   }},
                                           Refusal{"AnExpiryThatIsNoTime",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       // An expiry that cannot be read counts against the
                                                       // release; it is not treated as if no expiry had
                                                       // been given.
                                                       key.sign(manifestPath(site),
                                                                "timestamp:1700000000\texpires:soon");
                                                   }},
                                           Refusal{"AnotherProduct",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       // The signed name begins with the expected one, so
                                                       // this also shows that the whole name has to match,
                                                       // not just its start.
                                                       key.sign(
                                                           manifestPath(site),
                                                           "timestamp:1700000000\tproduct:Orvendal Beta");
                                                   },
                                                   "Product=Orvendal\r\n", Text::MessageCaption6,
                                                   "Orvendal Beta"},
                                           Refusal{"NoProductWhereOneIsExpected",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       // Once Config.ini names a product, a signed comment
                                                       // without one is refused: silence is not taken as a
                                                       // match.
                                                       key.sign(manifestPath(site), "timestamp:1700000000");
                                                   },
                                                   "Product=Orvendal\r\n"},
                                           Refusal{"SignedWithARevokedKey",
                                                   [](UpdateSite &site, const SigningKey &key) {
                                                       key.sign(manifestPath(site));
                                                       // The same key is listed as trusted and as revoked,
                                                       // and the revocation wins. PublicKey takes the whole
                                                       // key, RevokedKeys only its id.
                                                       site.install.writeConfig(
                                                           site.http.url(),
                                                           "PublicKey=" + key.publicKey() +
                                                               "\r\nRevokedKeys=" + idOf(key).toLatin1() +
                                                               "\r\n");
                                                   },
                                                   {},
                                                   Text::MessageCaption6,
                                                   "which this installation revoked"}),
                         [](const auto &info) { return std::string(info.param.name); });

// What the signed comment may say that still installs, and what outside it counts for nothing.
struct Acceptance {
    const char *name;
    std::function<void(UpdateSite &, const SigningKey &)> serve;
    QByteArray config = {}; // more of Config.ini
};

void PrintTo(const Acceptance &a, std::ostream *os) {
    *os << a.name;
}

class Acceptances : public TrustTest, public ::testing::WithParamInterface<Acceptance> {};

// Prepares the installation in the same order as the refusals, so a case here differs from one
// there only in what it serves and configures.
TEST_P(Acceptances, Install) {
    SigningKey key;
    UpdateSite site;
    trust(site, key, GetParam().config);
    site.publish("3.0", Release, strongHashes(Release));
    GetParam().serve(site, key);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    EXPECT_EQ(site.install.read("Orvendal.exe"), QByteArray("new exe")) << form.Label1->text().toStdString();
    EXPECT_EQ(site.install.read("plugins/tool.dll"), QByteArray("new tool"));
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=3.0"));
}

INSTANTIATE_TEST_SUITE_P(
    Trust, Acceptances,
    ::testing::Values(
        Acceptance{"NotYetExpired",
                   [](UpdateSite &site, const SigningKey &key) {
                       key.sign(manifestPath(site),
                                "timestamp:1700000000\tfile:UpdateInfo.txt\texpires:4000000000");
                   }},
        // Only the signed comment is believed: an expiry anywhere else is anyone's word.
        Acceptance{"AnExpiryOutsideTheSignedComment",
                   [](UpdateSite &site, const SigningKey &key) {
                       // Written before signing, so the signature covers this line too. It still
                       // sets no expiry, since that is read from the signature's trusted comment
                       // and not from the manifest.
                       replaceInFile(manifestPath(site), "Version=3.0\r\n",
                                     "Version=3.0\r\nexpires:1700000001\r\n");
                       key.sign(manifestPath(site), "timestamp:1700000000\tfile:UpdateInfo.txt");
                       QFile signature(manifestPath(site) + ".minisig");
                       // A failed assertion here leaves only this lambda; the test body goes on
                       // with the signature as it was.
                       ASSERT_TRUE(signature.open(QIODevice::ReadWrite));
                       QList<QByteArray> lines = signature.readAll().split('\n');
                       // The first line of a .minisig file is covered by neither of its
                       // signatures, so it can be rewritten and the rest still verifies. Splitting
                       // and joining on the same character keeps the other lines byte for byte.
                       lines[0] = "untrusted comment: expires:1700000001\texpires:1700000001";
                       // Reading left the position at the end of the file; shrinking it to nothing
                       // also brings the position back to the start, so the write below begins at
                       // byte 0.
                       signature.resize(0);
                       signature.write(lines.join('\n'));
                   }},
        Acceptance{"TheProductExpected",
                   [](UpdateSite &site, const SigningKey &key) {
                       key.sign(manifestPath(site), "timestamp:1700000000\tproduct:Orvendal");
                   },
                   "Product=Orvendal\r\n"},
        // An installation that expects no product takes any, as before.
        Acceptance{"AProductWhereNoneIsExpected",
                   [](UpdateSite &site, const SigningKey &key) {
                       key.sign(manifestPath(site), "timestamp:1700000000\tproduct:Orvendal Beta");
                   }},
        // Several keys may be trusted at once; the one that signed verifies.
        Acceptance{"TheSecondOfTwoKeys",
                   [](UpdateSite &site, const SigningKey &key) {
                       key.sign(manifestPath(site));
                       // The first key is a fresh one that signed nothing, so the run has to go on
                       // past it to the second. Keys are separated by a semicolon.
                       site.install.writeConfig(site.http.url(), "PublicKey=" + SigningKey().publicKey() +
                                                                     ";" + key.publicKey() + "\r\n");
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

// A maker moves to a new key: release 1, signed with key A, announces key B; release 2, signed
// with B, installs and revokes A; a release signed with A is refused from then on, saying that A
// was revoked. Before the announcement, B counts for nothing.
TEST_F(TrustTest, AKeyAnnouncedInASignedManifestIsTrustedAndARevokedOneNoLonger) {
    SigningKey a;
    SigningKey b;
    UpdateSite site;
    trust(site, a);
    // Puts the tag into the bytes of both files, so that each release has its own contents and
    // installedRelease can tell which one is there.
    const auto release = [](const QByteArray &tag) {
        return QList<ReleaseFile>{{"Orvendal.exe", "exe " + tag}, {"plugins\\tool.dll", "tool " + tag}};
    };
    // Makes a new form for each run, as a newly started program would, so that a key announced or
    // revoked in one run counts in the next through what Config.ini recorded.
    const auto update = [&site] {
        TForm1 form(site.install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::Yes});
        run(form);
    };
    const auto installedRelease = [&site](const QByteArray &tag) {
        return site.install.read("Orvendal.exe") == "exe " + tag &&
               site.install.read("plugins/tool.dll") == "tool " + tag;
    };

    site.publish("2.0", release("2.0"), strongHashes(release("2.0")));
    // B signs a release that is otherwise in order, so its not being trusted is the only ground
    // for refusal.
    b.sign(manifestPath(site), "timestamp:1800000000");
    update();
    ASSERT_TRUE(oldVersionUntouched(site)) << "B is not trusted yet";

    // Signs the same published manifest again, now with A. The time equals that of the refused
    // attempt, which does no harm because a refused run records nothing. nextkey carries B's whole
    // public key, since an id alone could not verify anything.
    a.sign(manifestPath(site),
           "timestamp:1800000000\tfile:UpdateInfo.txt\tnextkey:" + QString::fromLatin1(b.publicKey()));
    update();
    ASSERT_TRUE(installedRelease("2.0"));
    // The announced key is recorded under a key of its own, apart from the PublicKey line the
    // installation was set up with.
    EXPECT_TRUE(site.install.read("Config.ini").contains("AddedKeys=" + b.publicKey()));

    site.publish("3.0", release("3.0"), strongHashes(release("3.0")));
    // Only B can sign this one usefully: it revokes A, by id. The time moves on by 100 so that the
    // release is not refused as older than 2.0.
    b.sign(manifestPath(site), "timestamp:1800000100\tfile:UpdateInfo.txt\trevoke:" + idOf(a));
    update();
    ASSERT_TRUE(installedRelease("3.0"));
    EXPECT_TRUE(site.install.read("Config.ini").contains("RevokedKeys=" + idOf(a).toLatin1()));

    site.publish("4.0", release("4.0"), strongHashes(release("4.0")));
    // The time is again later than the last one, so the revocation is the only thing left that can
    // stop this release.
    a.sign(manifestPath(site), "timestamp:1800000200\tfile:UpdateInfo.txt");
    // Not done through update(), because the form must outlive the run for its label and tooltip
    // to be read.
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    EXPECT_TRUE(form.Label1->text().startsWith(TForm1State::text(form, Text::MessageCaption6)));
    // It says the key was revoked, not that it is unknown: the maker who signed with it by
    // mistake learns why every installation refuses the release.
    const QString whole = form.Label1->toolTip().isEmpty() ? form.Label1->text() : form.Label1->toolTip();
    EXPECT_TRUE(
        whole.contains("the signature was made with key " + idOf(a) + ", which this installation revoked"))
        << whole.toStdString();
    EXPECT_TRUE(installedRelease("3.0")) << "a release signed with the revoked key was installed";
    // Two files for each of the two installed releases; the two refused attempts fetched none.
    EXPECT_TRUE(site.ftp.commands("RETR").size() == 4) << "only releases 2.0 and 3.0 were fetched";
}

TEST_F(TrustTest, AFirstInstallationTakesAnyTimeAndASilentRunEndsQuietlyOnARefusal) {
    SigningKey key;
    {
        UpdateSite site;
        trust(site, key);
        site.publish("4.0", Release, strongHashes(Release));
        // Five seconds after the start of 1970, older than any real release, yet accepted because
        // Config.ini holds no time to compare it with. The run records it, and later releases are
        // measured against it.
        key.sign(manifestPath(site), "timestamp:5\tfile:UpdateInfo.txt");
        TForm1 form(site.install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::Yes});
        run(form);
        EXPECT_EQ(site.install.read("Orvendal.exe"), QByteArray("new exe"))
            << "nothing recorded yet: accepted";
        EXPECT_TRUE(site.install.read("Config.ini").contains("ManifestTimestamp=5"));
    }
    {
        UpdateSite site;
        trust(site, key);
        // Never signed, so the trusted key makes the silent run refuse the release.
        site.publish("4.1", Release, strongHashes(Release));
        TForm1 form(site.install.dir(), {"hide"});
        // No answer is prepared, as a silent run that refuses has nothing to ask.
        ModalAnswerer answers;
        run(form);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(TForm1State::manifest(form), nullptr) << "the silent run has ended";
        EXPECT_TRUE(answers.seen().isEmpty());
        EXPECT_TRUE(oldVersionUntouched(site));
    }
}

// The strong hash is checked wherever the MD5 text is: a file whose MD5 text matches but whose
// SHA-256 does not is refused at download.
TEST_F(TrustTest, AFileWhoseSha256DisagreesIsRefusedThoughItsMd5Agrees) {
    // No trust() here: Config.ini gets no PublicKey from this test, which shows that a SHA-256 in
    // the manifest is checked even when no signature is asked for.
    UpdateSite site;
    site.install.write("Orvendal.exe", "old exe");
    site.install.write("plugins/tool.dll", "old tool");
    QMap<QString, QString> keys = strongHashes(Release);
    // Overwrites the right hash of file 1, plugins\tool.dll, with that of other bytes. File 0
    // keeps its correct one.
    keys["File1SHA256="] = sha256Of("not the served bytes");
    site.publish("5.0", Release, keys);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2));
    EXPECT_TRUE(answers.seen().isEmpty()) << "no installation question";
    EXPECT_EQ(site.install.read("plugins/tool.dll"), QByteArray("old tool"));
    // The refused download must not stay behind in the update directory, where it could be
    // mistaken for a file ready to install.
    EXPECT_FALSE(site.install.exists("Update/tool.dll"));
}

} // namespace
