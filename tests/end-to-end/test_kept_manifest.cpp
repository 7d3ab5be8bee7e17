// The manifest and its signature kept between checks, against a real nginx: a check that finds
// nothing new is two 304 replies and the kept pair, checked again; a kept pair that is damaged,
// too old, for another address or short of a signature is fetched whole; a pair whose signature
// does not hold (a cache holding one file of each release) is fetched once more past the caches
// before it is refused.
#include "support/FormState.h"
#include "support/ModalAnswerer.h"
#include "support/NginxServer.h"
#include "support/RunTest.h"
#include "support/SigningKey.h"
#include "support/UpdateSite.h"

#include "manifest/ManifestPath.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <optional>

namespace {

using KeptManifestTest = RunTest;

const QString Kept = QStringLiteral("Update/") + InstallationFile::KeptManifest + QLatin1Char('/');

QList<ReleaseFile> release(const QString &version) {
    return {{"Changes.txt", "Version " + version.toUtf8() + "\r\n"},
            {"plugins\\tool.dll", "tool " + version.toUtf8() + QByteArray(4000, 'x')}};
}

QString sha256Of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A maker's web server and an installation of version 1.0 that records its runs, signed with
// `key` when given. Each release is published with its files' times put `age` seconds back: a
// file written just now cannot be asked about (see HttpClient::fetch).
struct Shop {
    NginxServer &nginx;
    const SigningKey *key;
    TempInstall install{true};
    qint64 signedAt = 1800000000;

    Shop(NginxServer &server, const SigningKey *signingKey, const QString &serverUrl = {})
        : nginx(server)
        , key(signingKey) {
        configure(serverUrl.isEmpty() ? nginx.url("") : serverUrl);
        install.write("Changes.txt", "Version 1.0\r\n");
        install.write("plugins/tool.dll", "tool 1.0");
    }
    void configure(const QString &server, const SigningKey *trusted = nullptr) const {
        const SigningKey *k = trusted ? trusted : key;
        install.writeConfig(server, k ? "PublicKey=" + k->publicKey() + "\r\n" : QByteArray());
    }

    void publish(const QString &version, qint64 age, NginxServer *at = nullptr) {
        NginxServer &web = at ? *at : nginx;
        const QList<ReleaseFile> files = release(version);
        QMap<QString, QString> keys{{"DownloadUrl=", nginx.url("/release/")}};
        for (int i = 0; i < files.size(); ++i) {
            keys.insert(QStringLiteral("File%1Size=").arg(i), QString::number(files[i].bytes.size()));
            keys.insert(QStringLiteral("File%1SHA256=").arg(i), sha256Of(files[i].bytes));
            web.writeFile("release/" + files[i].path.mid(files[i].path.lastIndexOf(u'\\') + 1),
                          files[i].bytes);
        }
        const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-age);
        web.writeFile("UpdateInfo.txt", cp936(releaseManifest(version, files, keys)));
        web.setModified("UpdateInfo.txt", time);
        if (key) {
            key->sign(web.rootDir() + "/UpdateInfo.txt",
                      QStringLiteral("timestamp:%1\tfile:UpdateInfo.txt\thashed").arg(++signedAt));
            web.setModified("UpdateInfo.txt.minisig", time);
        }
    }
    QByteArray served(const QString &name, const NginxServer *at = nullptr) const {
        QFile file((at ? *at : nginx).rootDir() + '/' + name);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Runs a visible check answered Yes; the record's lines of that run only.
    QStringList check() const {
        const qsizetype before = events().size();
        TForm1 form(install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::Yes});
        form.show();
        form.SpeedButton2->click();
        return events().mid(before);
    }
    QStringList events() const {
        QFile file(install.path("Update/update.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << line.mid(line.indexOf(u' ') + 1);
        return lines;
    }
    bool installed(const QString &version) const {
        return install.read("Changes.txt") == "Version " + version.toUtf8() + "\r\n";
    }
};

// The requests nginx logged for the manifest (`ending` "UpdateInfo.txt") or its signature
// (".minisig") since `from`.
QList<NginxServer::Request> requestsFor(const NginxServer &nginx, const QString &ending, qsizetype from = 0) {
    QList<NginxServer::Request> list;
    const QList<NginxServer::Request> all = nginx.requests();
    for (qsizetype i = from; i < all.size(); ++i) {
        if (all[i].line.section(u' ', 1, 1).endsWith(ending))
            list.append(all[i]);
    }
    return list;
}

QString outcomeOf(const QStringList &events) {
    const QStringList outcomes = events.filter(QRegularExpression(QStringLiteral("^outcome: ")));
    return outcomes.isEmpty() ? QString() : outcomes.last();
}

class KeptPair : public KeptManifestTest, public ::testing::WithParamInterface<bool> {};

// Installed, checked again with nothing new, checked once more with the kept pair gone, and then
// a new release: the kept pair stands in for the fetched one exactly, the commit's clean-up of
// Update/ leaves it, and a changed manifest is fetched whole (compressed).
TEST_P(KeptPair, ACheckThatFindsNothingNewIsTwoNotModifiedReplies) {
    const bool signedRelease = GetParam();
    NginxServer nginx({.gzip = true});
    SigningKey key;
    Shop shop(nginx, signedRelease ? &key : nullptr);
    shop.publish("3.0", 3600);

    const QStringList first = shop.check();
    ASSERT_TRUE(shop.installed("3.0")) << first.join('\n').toStdString();
    const QList<NginxServer::Request> fetched = requestsFor(nginx, "/UpdateInfo.txt");
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(fetched[0].status, 200);
    EXPECT_TRUE(fetched[0].ifNoneMatch.isEmpty());
    EXPECT_TRUE(fetched[0].acceptEncoding.contains("gzip")) << fetched[0].acceptEncoding.toStdString();
    EXPECT_TRUE(
        first.filter(QRegularExpression("^manifest fetched: \\d+ bytes \\(sent as gzip\\)$")).size() == 1)
        << first.join('\n').toStdString();
    EXPECT_EQ(shop.install.read(Kept + "manifest"), shop.served("UpdateInfo.txt"));
    EXPECT_EQ(shop.install.exists(Kept + "signature"), signedRelease);
    if (signedRelease) {
        EXPECT_EQ(shop.install.read(Kept + "signature"), shop.served("UpdateInfo.txt.minisig"));
    }

    const qsizetype sofar = nginx.requests().size();
    const QStringList second = shop.check();
    const QList<NginxServer::Request> asked = requestsFor(nginx, "/UpdateInfo.txt", sofar);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].status, 304);
    EXPECT_FALSE(fetched[0].etag.isEmpty());
    EXPECT_EQ(asked[0].ifNoneMatch, fetched[0].etag);
    EXPECT_FALSE(asked[0].ifModifiedSince.isEmpty());
    const QList<NginxServer::Request> signatures = requestsFor(nginx, ".minisig", sofar);
    ASSERT_EQ(signatures.size(), signedRelease ? 1 : 0);
    if (signedRelease) {
        EXPECT_EQ(signatures[0].status, 304);
        EXPECT_EQ(second.filter("signature not changed on the server: the kept copy taken").size(), 1);
        EXPECT_EQ(second.filter(QRegularExpression("^signature: valid, signed at 1800000001$")).size(), 1);
    }
    EXPECT_EQ(second
                  .filter(QStringLiteral("manifest not changed on the server: the kept copy taken, %1 bytes")
                              .arg(shop.served("UpdateInfo.txt").size()))
                  .size(),
              1)
        << second.join('\n').toStdString();
    EXPECT_TRUE(requestsFor(nginx, ".bin", sofar).isEmpty() && requestsFor(nginx, ".dll", sofar).isEmpty())
        << "nothing new was fetched";

    // The same check with nothing kept ends the same way.
    QDir(shop.install.path(Kept)).removeRecursively();
    const QStringList third = shop.check();
    EXPECT_EQ(outcomeOf(third), outcomeOf(second));
    EXPECT_FALSE(outcomeOf(second).contains("refused") || outcomeOf(second).contains("failed"))
        << outcomeOf(second).toStdString();

    shop.publish("4.0", 1800);
    const qsizetype beforeNew = nginx.requests().size();
    const QStringList fourth = shop.check();
    EXPECT_TRUE(shop.installed("4.0")) << fourth.join('\n').toStdString();
    const QList<NginxServer::Request> changed = requestsFor(nginx, "/UpdateInfo.txt", beforeNew);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0].status, 200);
    EXPECT_FALSE(changed[0].ifNoneMatch.isEmpty()) << "asked about the kept copy";
    EXPECT_LT(changed[0].bytes, shop.served("UpdateInfo.txt").size()) << "sent compressed";
    EXPECT_EQ(shop.install.read(Kept + "manifest"), shop.served("UpdateInfo.txt"));
}

INSTANTIATE_TEST_SUITE_P(SignedOrNot, KeptPair, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Signed" : "Unsigned"; });

// A file written a moment ago may change again within its second, keeping its time (and, with
// nginx, its ETag): nothing is kept for it, and every check fetches it whole.
TEST_F(KeptManifestTest, AManifestJustWrittenIsNotAskedAbout) {
    NginxServer nginx;
    SigningKey key;
    Shop shop(nginx, &key);
    shop.publish("3.0", 0);
    shop.check();
    ASSERT_TRUE(shop.installed("3.0"));
    EXPECT_FALSE(shop.install.exists(Kept));
    shop.check();
    for (const NginxServer::Request &r : nginx.requests())
        EXPECT_TRUE(r.ifNoneMatch.isEmpty() && r.ifModifiedSince.isEmpty()) << r.line.toStdString();
}

// What may stand in for a fetched pair: only the bytes the server confirms, checked again. Each
// case spoils the kept pair after an update and checks once more.
struct Spoiled {
    const char *name;
    bool signedRelease;
    // Changes the kept pair (or the installation's settings) before the next check.
    std::function<void(Shop &)> spoil;
    const char *recorded; // a line the next check records
    bool asked;           // whether the manifest is then asked about with the kept validators
    int manifestRequests; // how many requests the manifest takes
};

void PrintTo(const Spoiled &value, std::ostream *os) {
    *os << value.name;
}

void rewriteValidators(Shop &shop, const QByteArray &key, const QByteArray &value) {
    QByteArray text = shop.install.read(Kept + "validators");
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.startsWith(key + '='))
            line = key + '=' + value;
    }
    shop.install.write(Kept + "validators", lines.join('\n'));
}

class SpoiledPair : public KeptManifestTest, public ::testing::WithParamInterface<Spoiled> {};

TEST_P(SpoiledPair, IsFetchedWholeOrCheckedAgain) {
    const Spoiled &c = GetParam();
    NginxServer nginx({.gzip = true});
    nginx.writeFile("mirror/.keep", "");
    SigningKey key;
    Shop shop(nginx, c.signedRelease ? &key : nullptr);
    shop.publish("3.0", 3600);
    shop.check();
    ASSERT_TRUE(shop.installed("3.0"));
    ASSERT_TRUE(shop.install.exists(Kept + "validators"));

    c.spoil(shop);
    const qsizetype sofar = nginx.requests().size();
    const QStringList events = shop.check();
    EXPECT_EQ(events.filter(QString::fromUtf8(c.recorded)).size(), 1) << events.join('\n').toStdString();
    const QList<NginxServer::Request> manifest = requestsFor(nginx, "UpdateInfo.txt", sofar);
    ASSERT_EQ(manifest.size(), c.manifestRequests) << events.join('\n').toStdString();
    EXPECT_EQ(!manifest[0].ifNoneMatch.isEmpty(), c.asked);
    EXPECT_EQ(manifest.last().status, 200);
    EXPECT_TRUE(manifest.last().ifNoneMatch.isEmpty());
    EXPECT_FALSE(outcomeOf(events).contains("refused")) << outcomeOf(events).toStdString();
    EXPECT_EQ(shop.install.read(Kept + "manifest"),
              shop.served(QString(manifest.last().line.section(u' ', 1, 1)).mid(1)))
        << "the pair fetched is kept in its place";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiledPair,
    ::testing::Values(Spoiled{"DamagedManifest", false,
                              [](Shop &s) {
                                  QByteArray bytes = s.install.read(Kept + "manifest");
                                  bytes[10] = bytes[10] ^ 1;
                                  s.install.write(Kept + "manifest", bytes);
                              },
                              "kept manifest not asked about: the kept manifest is damaged", false, 1},
                      Spoiled{"DamagedSignature", true,
                              [](Shop &s) { s.install.write(Kept + "signature", "untrusted comment: x\n"); },
                              "kept manifest not asked about: the kept signature is damaged", false, 1},
                      Spoiled{"KeptTooLongAgo", true,
                              [](Shop &s) {
                                  rewriteValidators(s, "kept-at",
                                                    QByteArray::number(QDateTime::currentSecsSinceEpoch() -
                                                                       22 * 24 * 3600));
                              },
                              "kept manifest not asked about: kept too long ago", false, 1},
                      Spoiled{"KeptAheadOfTheClock", false,
                              [](Shop &s) {
                                  rewriteValidators(
                                      s, "kept-at",
                                      QByteArray::number(QDateTime::currentSecsSinceEpoch() + 3600));
                              },
                              "kept manifest not asked about: kept too long ago", false, 1},
                      Spoiled{"ForAnotherAddress", false,
                              [](Shop &s) {
                                  s.nginx.writeFile("mirror/UpdateInfo.txt", s.served("UpdateInfo.txt"));
                                  s.nginx.setModified("mirror/UpdateInfo.txt",
                                                      QDateTime::currentDateTimeUtc().addSecs(-3600));
                                  s.configure(s.nginx.url("/mirror"));
                              },
                              "kept manifest not asked about: kept for another address", false, 1},
                      // Kept by an installation without a key, which has trusted one since: a manifest that
                      // was never checked is not taken as checked.
                      Spoiled{"KeptUnsignedThenAKey", false,
                              [](Shop &s) {
                                  static SigningKey key;
                                  s.key = &key;
                                  s.publish("3.0", 3500);
                                  s.configure(s.nginx.url(""), &key);
                              },
                              "kept manifest not asked about: kept without a signature", false, 1},
                      // Changed with its digest: the server confirms its own copy, the kept one does not
                      // verify, and both are fetched again whole past any cache.
                      Spoiled{"ChangedWithItsDigest", true,
                              [](Shop &s) {
                                  QByteArray bytes = s.install.read(Kept + "manifest");
                                  bytes.replace("Version=3.0", "Version=3.1");
                                  s.install.write(Kept + "manifest", bytes);
                                  rewriteValidators(
                                      s, "manifest-sha256",
                                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
                              },
                              "manifest and signature fetched again, past any cache", true, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// A cache (a second nginx in front of the first) that keeps the manifest but not the signature
// holds the old manifest when the new signature comes out: the pair is fetched once more past the
// cache, and the new release comes without a word about a signature.
TEST_F(KeptManifestTest, ACacheWithTheOldManifestAndTheNewSignatureIsPassedOnce) {
    NginxServer origin;
    NginxServer edge({.cacheOf = origin.port(), .uncachedEnding = ".minisig"});
    SigningKey key;
    Shop shop(origin, &key, edge.url(""));
    shop.publish("3.0", 3600);
    shop.check();
    ASSERT_TRUE(shop.installed("3.0"));

    shop.publish("4.0", 1800); // the signature first, then the manifest, at the server behind the cache
    const qsizetype sofar = edge.requests().size();
    TForm1 form(shop.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    EXPECT_TRUE(shop.installed("4.0")) << shop.events().join('\n').toStdString();
    const QList<NginxServer::Request> manifest = requestsFor(edge, "/UpdateInfo.txt", sofar);
    ASSERT_EQ(manifest.size(), 2);
    EXPECT_EQ(manifest[0].cacheStatus, "HIT") << "the cache's old manifest";
    EXPECT_EQ(manifest[1].cacheControl, "no-cache");
    EXPECT_EQ(manifest[1].cacheStatus, "BYPASS");
    EXPECT_EQ(requestsFor(edge, ".minisig", sofar).size(), 2);
    EXPECT_EQ(shop.events().filter("manifest and signature fetched again, past any cache").size(), 1);
    EXPECT_EQ(shop.install.read(Kept + "manifest"), shop.served("UpdateInfo.txt"));
}

// A signature that does not hold, fetched again past the caches, still does not: refused, having
// asked twice and no more.
TEST_F(KeptManifestTest, ASignatureThatDoesNotHoldIsRefusedAfterOneMoreFetch) {
    NginxServer nginx;
    SigningKey key;
    Shop shop(nginx, &key);
    shop.publish("3.0", 3600);
    nginx.writeFile("UpdateInfo.txt", shop.served("UpdateInfo.txt") + "Comment=changed after signing\r\n");
    nginx.setModified("UpdateInfo.txt", QDateTime::currentDateTimeUtc().addSecs(-3000));

    TForm1 form(shop.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    EXPECT_TRUE(shop.installed("1.0"));
    EXPECT_TRUE(form.Label1->text().startsWith(TForm1State::text(form, Text::MessageCaption6)))
        << form.Label1->text().toStdString();
    const QList<NginxServer::Request> manifest = requestsFor(nginx, "/UpdateInfo.txt");
    const QList<NginxServer::Request> signature = requestsFor(nginx, ".minisig");
    ASSERT_EQ(manifest.size(), 2);
    ASSERT_EQ(signature.size(), 2);
    EXPECT_TRUE(manifest[0].cacheControl.isEmpty());
    EXPECT_EQ(manifest[1].cacheControl, "no-cache");
    EXPECT_EQ(signature[1].cacheControl, "no-cache");
    EXPECT_EQ(outcomeOf(shop.events()), "outcome: refused: the update information's signature does not hold");
    EXPECT_FALSE(shop.install.exists(Kept));
}

} // namespace
