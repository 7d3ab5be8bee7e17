// The record of every run in Update/update.log: the writer on its own (lines, trimming to the
// last runs, the cap on lines about single files, Log=0), then real runs through the window
// against real servers, each ending on one of its roads, with no secret in the record.
#include "run/RunRecord.h"
#include "signature/Minisign.h"
#include "support/ModalAnswerer.h"
#include "support/RunTest.h"
#include "support/SigningKey.h"
#include "support/TestServers.h"
#include "support/UpdateSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The record's lines without their times.
QStringList events(const QString &path) {
    QStringList lines;
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z (.*)$"));
    for (const QString &line : readText(path).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamp.match(line);
        lines << (m.hasMatch() ? m.captured(1) : QStringLiteral("NO TIME: ") + line);
    }
    return lines;
}

QStringList outcomes(const QString &path) {
    return events(path).filter(QRegularExpression(QStringLiteral("^outcome: ")));
}

TEST(RunRecordWriter, WritesTimedLinesAndOneOutcomePerRun) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Update/update.log");
    {
        RunRecord record;
        record.setFile(path, true);
        record.beginRun("first");
        record.noteFile("planned", "tool.dll");
        record.note("two\r\nlines");
        record.finish("updated to 2.0");
        record.finish("stopped"); // the general stop after a specific outcome
        record.note("after the end");
        record.beginRun("second"); // the program closed while it ran
    }
    EXPECT_EQ(
        events(path),
        (QStringList{"== run first", "planned: tool.dll", "two  lines", "outcome: updated to 2.0",
                     "== run second", "outcome: ended: the program was closed before the run had finished"}));
}

TEST(RunRecordWriter, LogZeroWritesNothing) {
    QTemporaryDir dir;
    RunRecord record;
    record.setFile(dir.filePath("Update/update.log"), false);
    record.beginRun("run");
    record.note("event");
    record.finish("updated to 2.0");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Update"))) << "not even the directory is made";
}

TEST(RunRecordWriter, AGrownFileKeepsOnlyTheLastRuns) {
    QTemporaryDir dir;
    const QString path = dir.filePath("update.log");
    RunRecord record;
    record.setFile(path, true);
    const QString filler(200, u'x');
    int run = 0;
    while (QFileInfo(path).size() <= RunRecord::MaxBytes) {
        record.beginRun(QString::number(run++));
        for (int i = 0; i < 20; ++i)
            record.note(filler);
        record.finish("nothing to do");
    }
    record.beginRun("last");
    record.finish("updated to 9");

    const QStringList starts = events(path).filter(QRegularExpression("^== run "));
    ASSERT_EQ(starts.size(), RunRecord::KeptRuns);
    EXPECT_EQ(starts.last(), QString("== run last"));
    EXPECT_EQ(starts.first(), QStringLiteral("== run %1").arg(run - RunRecord::KeptRuns + 1));
    EXPECT_TRUE(events(path).first().startsWith("== run ")) << "trimmed at the start of a run";
    EXPECT_LT(QFileInfo(path).size(), RunRecord::MaxBytes);
}

TEST(RunRecordWriter, ManyFilesAreSummedUp) {
    QTemporaryDir dir;
    const QString path = dir.filePath("update.log");
    RunRecord record;
    record.setFile(path, true);
    record.beginRun("big release");
    for (int i = 0; i < RunRecord::FileLinesPerRun + 25; ++i)
        record.noteFile("planned", QStringLiteral("f%1").arg(i));
    record.finish("updated to 3");
    const QStringList lines = events(path);
    EXPECT_EQ(lines.filter(QRegularExpression("^planned: ")).size(), RunRecord::FileLinesPerRun);
    EXPECT_TRUE(lines.contains("(25 more lines about single files left out)"));
    EXPECT_EQ(lines.last(), QString("outcome: updated to 3"));
}

TEST(RunRecordWriter, AddressesLoseTheirUserInformation) {
    EXPECT_EQ(RunRecord::redactAddress("http://user:pa55@updates.example.com:8080/UpdateInfo.txt"),
              QString("http://updates.example.com:8080/UpdateInfo.txt"));
    EXPECT_EQ(RunRecord::redactAddress("https://cdn.example.com/r/"), QString("https://cdn.example.com/r/"));
}

// --- real runs -------------------------------------------------------------------------------

using RunRecordRoad = RunTest;

const QString ProxySecret = QStringLiteral("pr0xy-secret");

const QList<ReleaseFile> Release = {
    {"Changes.txt", "Version 2.0"},
    {"plugins\\tool.dll", "tool 2.0"},
};

// An installation of version 1.0 whose requests go through an office proxy with a password.
struct Office {
    UpdateSite site{{}, true};
    LoggingProxy proxy{QStringLiteral("office:") + ProxySecret};

    Office() {
        site.install.writeConfig(site.http.url(),
                                 "Proxy=" + proxy.url("http", "office:" + ProxySecret).toUtf8() +
                                     "\r\n[Version]\r\nVersion=1.0\r\n");
        site.install.write("Changes.txt", "Version 1.0");
        site.install.write("plugins/tool.dll", "tool 1.0");
    }
    QString log() const { return site.install.path("Update/update.log"); }

    // Nothing that is secret: the FTP password, the proxy's, a line of the manifest that holds one.
    void expectNoSecret() const {
        const QString text = readText(log());
        EXPECT_FALSE(text.contains(site.ftp.password()));
        EXPECT_FALSE(text.contains(ProxySecret));
        EXPECT_FALSE(text.contains("FtpPassword"));
    }
};

TEST_F(RunRecordRoad, AnUpdateRecordsEveryStepOfEveryFile) {
    Office office;
    office.site.publish("2.0", Release);
    TForm1 form(office.site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    ASSERT_EQ(office.site.install.read("plugins/tool.dll"), QByteArray("tool 2.0"));
    const QStringList lines = events(office.log());
    const QString proxyShown = office.proxy.url("http", "office");
    const QStringList expected = {
        "== run updater " ORVENDAL_VERSION ", visible run, parameters \"show\" \"\", installed version 1.0",
        "manifest: " + office.site.http.url("/UpdateInfo.txt") + ", through " + proxyShown +
            " (Config.ini [Update] Proxy)",
        QStringLiteral("manifest fetched: %1 bytes")
            .arg(QFileInfo(office.site.http.rootDir() + "/UpdateInfo.txt").size()),
        "signature: not checked (no maker's key)",
        "plan: version 2.0, 2 files listed, 2 to update",
        "planned: Changes.txt",
        "planned: plugins/tool.dll",
        QStringLiteral("files: FTP 127.0.0.1:%1, directory \"\", user \"orvendal\", passive, through %2 "
                       "(Config.ini [Update] Proxy)")
            .arg(office.site.ftp.port())
            .arg(proxyShown),
        "downloaded: Changes.txt",
        "downloaded: plugins/tool.dll",
        "installed (old one kept as .bak): Changes.txt",
        "installed (old one kept as .bak): plugins/tool.dll",
        "verified: Changes.txt",
        "verified: plugins/tool.dll",
        "outcome: updated to 2.0",
    };
    EXPECT_EQ(lines, expected);
    office.expectNoSecret();
    EXPECT_EQ(QDir(office.site.install.path("Update")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"update.log"})
        << "the record is all that stays in Update/";
}

struct Road {
    const char *name;
    QMap<QString, QString> manifest; // overrides of the published manifest
    QList<ModalAnswerer::Answer> answers;
    QString outcome;
    bool serverDown = false;
};

void PrintTo(const Road &r, std::ostream *os) {
    *os << r.name;
}

class RecordedOutcomes : public RunRecordRoad, public ::testing::WithParamInterface<Road> {};

TEST_P(RecordedOutcomes, NameHowTheRunEnded) {
    const Road &road = GetParam();
    Office office;
    office.site.publish("2.0", Release, road.manifest);
    if (road.serverDown)
        office.site.http.stop();
    TForm1 form(office.site.install.dir(), {});
    ModalAnswerer answers(road.answers);
    run(form);

    const QStringList found = outcomes(office.log());
    ASSERT_EQ(found.size(), 1) << events(office.log()).join('\n').toStdString();
    EXPECT_TRUE(found.first().startsWith("outcome: " + road.outcome)) << found.first().toStdString();
    office.expectNoSecret();
}

INSTANTIATE_TEST_SUITE_P(
    RunRecord, RecordedOutcomes,
    ::testing::Values(
        Road{"NothingToDo",
             {{"File0MD5=", md5Text("Version 1.0")}, {"File1MD5=", md5Text("tool 1.0")}},
             {ModalAnswerer::Ok},
             "nothing to do: every file of version 2.0 is current"},
        Road{"ServerUnreachable", {}, {}, "failed: the update information could not be fetched", true},
        Road{"UnsafePath", {{"File1=", "..\\tool.dll"}}, {}, "refused: File1=..\\tool.dll"},
        Road{
            "TheInstallationsSettings",
            {{"File1=", "Config.ini"}},
            {},
            "refused: File1=Config.ini (the installation's own settings, its language, server, proxy and the "
            "keys it trusts and has revoked, which a release must not replace)"},
        Road{"NoBeforeInstalling", {}, {ModalAnswerer::No}, "cancelled: No to installing"},
        Road{"FtpLoginRefused",
             {{"FtpPassword=", "wrong-" + ProxySecret}},
             {ModalAnswerer::No},
             "failed: Cannot log in"},
        Road{"DownloadDoesNotMatch",
             {{"File1MD5=", md5Text("something else")}},
             {},
             "failed: plugins/tool.dll as downloaded"},
        Road{"DownloadPage", {{"Mode=", "1"}}, {ModalAnswerer::No}, "the download page was offered"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RunRecordRoad, ARollbackIsRecorded) {
    Office office;
    office.site.publish("2.0", Release);
    TForm1 form(office.site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    // Another program changes a file between the copy and the check.
    atProgress(form, "85%",
               [&] { office.site.install.write("plugins/tool.dll", "changed behind our back"); });
    run(form);

    EXPECT_EQ(office.site.install.read("plugins/tool.dll"), QByteArray("tool 1.0"));
    EXPECT_EQ(outcomes(office.log()),
              QStringList{"outcome: rolled back: plugins/tool.dll failed its check after installation; the "
                          "previous files are back"});
    EXPECT_TRUE(events(office.log()).contains("failed its check: plugins/tool.dll"));
}

TEST_F(RunRecordRoad, LogZeroKeepsNoRecord) {
    Office office;
    office.site.publish("2.0", Release);
    office.site.install.writeConfig(office.site.http.url(), "Log=0\r\n");
    TForm1 form(office.site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    ASSERT_EQ(office.site.install.read("plugins/tool.dll"), QByteArray("tool 2.0"));
    EXPECT_EQ(QDir(office.site.install.path("Update")).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// With the maker's key, the signature's verdict is recorded; the key itself never is.
struct SignatureCase {
    const char *name;
    bool realKey; // a key made by minisign, else a text that is no key
    QString verdict;
};

void PrintTo(const SignatureCase &c, std::ostream *os) {
    *os << c.name;
}

class RecordedSignatures : public RunRecordRoad, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(RecordedSignatures, GiveTheVerdictAndNoKey) {
    const QByteArray key = GetParam().realKey ? SigningKey().publicKey() : QByteArray("RWnotakey");
    Office office;
    office.site.publish("2.0", Release);
    office.site.install.writeConfig(office.site.http.url(), "PublicKey=" + key + "\r\n");
    TForm1 form(office.site.install.dir(), {});
    ModalAnswerer answers;
    run(form);

    const QStringList lines = events(office.log());
    EXPECT_EQ(lines.filter(QRegularExpression("^signature: ")).value(0).left(GetParam().verdict.size()),
              GetParam().verdict)
        << lines.join('\n').toStdString();
    EXPECT_EQ(outcomes(office.log()),
              QStringList{"outcome: refused: the update information's signature does not hold"});
    EXPECT_FALSE(readText(office.log()).contains(QString::fromLatin1(key)));
    EXPECT_EQ(office.site.install.read("plugins/tool.dll"), QByteArray("tool 1.0"));
}

// A release signed with a key this installation revoked: the record says revoked, naming the
// key's id, where it would otherwise say only that the key is not trusted.
TEST_F(RunRecordRoad, ASignatureWithARevokedKeyIsRecordedAsRevoked) {
    const SigningKey key;
    const QString id = minisign::keyIdText(minisign::parsePublicKey(key.publicKey())->keyId);
    Office office;
    office.site.publish("2.0", Release);
    key.sign(office.site.http.rootDir() + "/UpdateInfo.txt");
    office.site.install.writeConfig(office.site.http.url(), "PublicKey=" + key.publicKey() +
                                                                "\r\nRevokedKeys=" + id.toLatin1() + "\r\n");
    TForm1 form(office.site.install.dir(), {});
    ModalAnswerer answers;
    run(form);

    EXPECT_TRUE(events(office.log())
                    .contains("signature: refused: the signature was made with key " + id +
                              ", which this installation revoked"))
        << events(office.log()).join('\n').toStdString();
    EXPECT_EQ(office.site.install.read("plugins/tool.dll"), QByteArray("tool 1.0"));
}

INSTANTIATE_TEST_SUITE_P(
    RunRecord, RecordedSignatures,
    ::testing::Values(SignatureCase{"NoSignatureFile", true, "signature: refused: no signature"},
                      SignatureCase{"KeyThatIsNoKey", false,
                                    "signature: refused: a trusted key is not a minisign public key"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
