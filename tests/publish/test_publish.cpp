// The maker's publisher, run as the real program: what it refuses (writing nothing), the
// manifest it writes as the updater reads it back, a release it publishes installed by the
// real updater, and the English language file shipped beside it.
#include "support/FormState.h"
#include "support/ModalAnswerer.h"
#include "support/PublishTool.h"
#include "support/SigningKey.h"
#include "support/TempInstall.h"
#include "support/TestServers.h"

#include "config/CaptionEntries.h"
#include "config/IniFile.h"
#include "config/LanguageTexts.h"
#include "manifest/Md5Text.h"

#include <QDeadlineTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Presses Start and lets the run go on until Start can be pressed again; false when it did not
// end within a minute.
bool startAndWaitForTheEnd(TForm1 &form) {
    // Clicks the widget as a user would, so a disabled button would ignore it. The button's
    // enabled state is then the sign that the run has ended.
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    QDeadlineTimer deadline(60000);
    // Events are handled in slices of at most 20 ms, which lets the run's timers and sockets work
    // while the deadline is still looked at.
    while (!form.SpeedButton2->isEnabled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks the button again instead of the deadline, so a run that ends in the last slice still
    // counts as ended.
    return form.SpeedButton2->isEnabled();
}

// ------------------------------------------------------------------------------------------
// Refusals

struct Refusal {
    // Also becomes the test's name through the generator at the end of the suite, so it must be
    // unique there and hold only letters and digits.
    const char *what;
    QStringList files;   // relative paths in the release; each gets its own small content
    QStringList options; // besides --version, the release and the manifest
    const char *message; // part of what stderr must say
};

// GoogleTest finds this by argument-dependent look-up and uses it to show the parameter; without
// it a failure would print the struct as raw bytes.
void PrintTo(const Refusal &c, std::ostream *os) {
    *os << c.what;
}

class PublishRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(PublishRefuses, WithAReasonAndWritesNothing) {
    const Refusal &c = GetParam();
    Workspace ws;
    for (const QString &file : c.files) {
        // Each file holds its own path as content, so two files of a release differ even when
        // their bare names are the same.
        const QString path = ws.release() + u'/' + file;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        // A name the file system will not take is passed over here; the comparison of names below
        // then sees that the file is missing and skips the test.
        if (out.open(QIODevice::WriteOnly))
            out.write(file.toUtf8());
    }
    QStringList given = c.files;
    // The lists are compared position by position, so the names as given have to be sorted first.
    given.sort();
    // Windows folds letter case together, takes a backslash for a separator and has no control
    // characters in names: such a release cannot exist there, nor the updater meet it.
    if (filesBelow(ws.release()) != given)
        GTEST_SKIP() << "this file system cannot hold the release as named: "
                     << filesBelow(ws.release()).join(", ").toStdString();
    QStringList arguments = {QStringLiteral("--ftp-out"), ws.ftpOut()};
    // The default version is added only when the case brings none, so EmptyVersion and
    // VersionTakesTheFileCountAway are tested with their own value alone.
    if (!c.options.contains(QStringLiteral("--version")))
        arguments += {QStringLiteral("--version"), QStringLiteral("2.0")};
    arguments += c.options;
    arguments += {ws.release(), ws.manifest()};
    // Taken after the release is laid out and just before the run, so that any difference
    // afterwards is the publisher's doing.
    const QMap<QString, QByteArray> before = ws.snapshot();

    const PublishRun run = publish(arguments);

    // Three things make a proper refusal: a failing exit code, the expected reason on stderr, and
    // an unchanged workspace. The reason matters because a case refused for something else would
    // otherwise pass.
    EXPECT_NE(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    EXPECT_EQ(ws.snapshot(), before) << "something was written";
}

// Put in front of the other options so that a case gets past the demand for a host and meets the
// rule it is about; ModeZeroWithoutHost leaves it out for that demand itself.
const QStringList FtpHost = {QStringLiteral("--ftp-host"), QStringLiteral("127.0.0.1")};

INSTANTIATE_TEST_SUITE_P(
    Publish, PublishRefuses,
    ::testing::Values(
        // Files of one name are staged by path; what cannot be staged apart even so is refused.
        Refusal{"SamePathButLetterCase",
                {"Plugins/tool.dll", "plugins/tool.dll"},
                FtpHost,
                "differ only in letter case"},
        Refusal{"FileWhereAFolderStagedByPathGoes",
                {"a/B", "x/b", "a/b/readme.txt", "y/readme.txt"},
                FtpHost,
                "where the other is staged as a file"},
        Refusal{"NameOfAnotherFilesDownloadPart",
                {"tool.dll", "tool.dll.orvendal-part"},
                FtpHost,
                "while it downloads"},
        Refusal{"BackslashInAName", {"a\\b.txt"}, FtpHost, "backslash"},
        Refusal{"ColonInAName", {"c:evil.txt"}, FtpHost, "the updater refuses this path"},
        Refusal{"ControlCharacterInAName", {"bell\a.txt"}, FtpHost, "the updater refuses this path"},
        Refusal{"LineBreakInAValue",
                {"a.txt"},
                FtpHost + QStringList{"--ftp-password", "pass\nword"},
                "line break"},
        Refusal{"CarriageReturnInAValue",
                {"a.txt"},
                FtpHost + QStringList{"--ftp-user", "user\rMode=1"},
                "line break"},
        Refusal{"NameCodePage936CannotCarry", {"smile\U0001F600.txt"}, FtpHost, "code page 936"},
        Refusal{"OptionCodePage936CannotCarry",
                {"a.txt"},
                FtpHost + QStringList{"--ftp-dir", "\u0E01"},
                "code page 936"},
        // A value holding a key's text ahead of that key's own line takes its look-up.
        Refusal{"PathTakesModeAway", {"Mode=2/a.txt"}, FtpHost, "read Mode= from that line"},
        Refusal{"PathTakesFtpPortAway", {"FtpPort=2121.txt"}, FtpHost, "read FtpPort= from that line"},
        Refusal{"PathTakesALaterFileAway", {"a/File1=x.txt", "b.txt"}, FtpHost, "read File1= from that line"},
        Refusal{"VersionTakesTheFileCountAway",
                {"a.txt"},
                FtpHost + QStringList{"--version", "2 FtpFileCount=9"},
                "read FtpFileCount= from that line"},
        Refusal{"ValueSetsAnOpenUrlTheMakerLeftOut",
                {"a.txt"},
                FtpHost + QStringList{"--ftp-dir", "OpenUrl=http://elsewhere"},
                "read OpenUrl= from that line"},
        Refusal{"ModeZeroWithoutHost", {"a.txt"}, {"--mode", "0"}, "needs --ftp-host"},
        Refusal{"PortOutOfRange", {"a.txt"}, FtpHost + QStringList{"--ftp-port", "65536"}, "--ftp-port"},
        Refusal{"UnknownFtpMode", {"a.txt"}, FtpHost + QStringList{"--ftp-mode", "fast"}, "--ftp-mode"},
        Refusal{"EmptyVersion", {"a.txt"}, FtpHost + QStringList{"--version", ""}, "version is empty"},
        Refusal{"EmptyRelease", {}, FtpHost, "holds no files"}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.what); });

// The release directory itself as the manifest's place needs its own arguments.
TEST(Publish, RefusesAManifestInsideTheReleaseAndWritesNothing) {
    Workspace ws;
    ws.add(QStringLiteral("a.txt"), "a");
    const QMap<QString, QByteArray> before = ws.snapshot();
    // The arguments are otherwise in order: a release without a host is published in a later test.
    // Only the manifest's place is left as a reason to refuse.
    const PublishRun run = publish({"--version", "2.0", ws.release(), ws.release() + "/UpdateInfo.txt"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("inside the release")) << run.err.toStdString();
    EXPECT_EQ(ws.snapshot(), before);
}

// A manifest larger than an updater reads would fail every installation's fetch: refused before
// a file is hashed, and nothing written.
TEST(Publish, RefusesAManifestTooLargeForTheUpdaterAndWritesNothing) {
    Workspace ws;
    ws.add(QStringLiteral("Changes.txt"), "notes\r\n");
    // Long paths make a large manifest of few files: some 1,300 bytes a file, 18 MB in all.
    const QString deep = QStringList(4, QString(240, u'd')).join(u'/');
    // The folder path is 4 × 240 + 3 = 963 characters, and a slash and a 200-character name make
    // it 1,164. For 14,000 files the paths alone come to 16,296,000 bytes, just below 16 MiB
    // (16,777,216); the keys, MD5 texts and line ends take the manifest over it. A change to any
    // of these numbers has to keep the total above the limit.
    ASSERT_TRUE(QDir().mkpath(ws.release() + u'/' + deep));
    for (int i = 0; i < 14000; ++i) {
        // The number is filled up on the left with 'f', so 12 becomes 198 times 'f' and then "12":
        // names of equal length that still differ. The files stay empty, as only their paths count
        // towards the size.
        QFile file(ws.release() + u'/' + deep + u'/' + QString::number(i).rightJustified(200, u'f'));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QMap<QString, QByteArray> before = ws.snapshot();
    const PublishRun run =
        publish({"--version", "2.0", "--ftp-out", ws.ftpOut(), ws.release(), ws.manifest()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("16 MiB") && run.err.contains("no installation could fetch it"))
        << run.err.toStdString();
    // The publisher must see the size from the names alone; a progress line about hashing would
    // mean that it had read the files first.
    EXPECT_FALSE(run.err.contains("hashing")) << "refused only after hashing every file";
    EXPECT_EQ(ws.snapshot(), before);
}

// ------------------------------------------------------------------------------------------
// What the updater reads from a published manifest

struct ReadBack {
    const char *what;
    // Given between --ftp-out and the two paths; each case brings its own --version here.
    QStringList options;
    QMap<QString, QString> strings; // key -> what ReadInfoString gives with the default "<none>"
    QMap<QString, qint32> integers; // key -> what ReadInfoInteger gives with the default -99
};

void PrintTo(const ReadBack &c, std::ostream *os) {
    *os << c.what;
}

class PublishedManifest : public ::testing::TestWithParam<ReadBack> {};

// Publishes a small release, then hands the manifest to a form and asks for each value through the
// updater's own look-ups, so writer and reader are tested against each other and not against a
// fixed text.
TEST_P(PublishedManifest, ReadsBackThroughTheUpdatersLookUps) {
    const ReadBack &c = GetParam();
    // The third path holds the text Version= but comes after the real Version= line, so the
    // look-up still finds the right one first.
    Workspace ws;
    // Key texts that sit after their key's own line do no harm and are published.
    const QMap<QString, QByteArray> files = {{"说明.txt", "新版本的说明\r\n"},
                                             {"插件/工具.dll", "tool 2"},
                                             {"Version=2/app.bin", QByteArray(70000, 'x')}};
    for (auto it = files.begin(); it != files.end(); ++it)
        ws.add(it.key(), it.value());
    // Sorted by path, the notes would come last, because 说 (U+8BF4) follows 插 (U+63D2);
    // --first-file alone brings them to the front.
    const PublishRun run = publish(QStringList{"--first-file", "说明.txt", "--ftp-out", ws.ftpOut()} +
                                   c.options + QStringList{ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QByteArray bytes = readFile(ws.manifest());
    // With every CR LF pair taken out, any CR or LF still there stood alone.
    const QByteArray withoutCrLf = QByteArray(bytes).replace("\r\n", "");
    EXPECT_FALSE(withoutCrLf.contains('\r') || withoutCrLf.contains('\n')) << "every line ends with CR LF";
    EXPECT_TRUE(bytes.endsWith("\r\n"));

    TempInstall install;
    TForm1 form(install.dir(), {});
    // The manifest is set directly, without a server or a download, after decoding it from code
    // page 936, the encoding the publisher writes.
    TForm1State::setManifest(form, decodeCp936(bytes));
    for (auto it = c.strings.begin(); it != c.strings.end(); ++it)
        EXPECT_EQ(TForm1State::run(form).ReadInfoString(it.key(), "<none>"), it.value())
            << it.key().toStdString();
    for (auto it = c.integers.begin(); it != c.integers.end(); ++it)
        EXPECT_EQ(TForm1State::run(form).ReadInfoInteger(it.key(), -99), it.value())
            << it.key().toStdString();

    // The files in the order given: the notes first, then by path; the MD5 texts are the
    // updater's own, and the FTP directory holds each file flat under its bare name.
    const QStringList order = {"说明.txt", "Version=2/app.bin", "插件/工具.dll"};
    EXPECT_EQ(TForm1State::run(form).ReadInfoInteger("FtpFileCount=", -99), order.size());
    for (int i = 0; i < order.size(); ++i) {
        const QString source = ws.release() + '/' + order[i];
        // The release uses forward slashes, the manifest backslashes: 插件/工具.dll is listed as
        // 插件\工具.dll.
        EXPECT_EQ(TForm1State::run(form).ReadInfoString(QStringLiteral("File%1=").arg(i), "<none>"),
                  QString(order[i]).replace('/', '\\'));
        // The updater's own hash function is run on the source file, so the text must agree in
        // letter case as well as in value.
        EXPECT_EQ(TForm1State::run(form).ReadInfoString(QStringLiteral("File%1MD5=").arg(i), "<none>"),
                  FileHelpers(TForm1State::run(form).context()).GetFileMD5(source));
        // Flat staging works here because the three bare names differ: Version=2/app.bin is found
        // as app.bin. Names that repeat are staged by path instead, which a later test covers.
        EXPECT_EQ(readFile(ws.ftpOut() + '/' + QFileInfo(source).fileName()), files.value(order[i]))
            << order[i].toStdString();
    }
}

// The first case is the hardest to carry: its password begins and ends with a space and contains
// an equals sign, and its page address contains Mode=1 and Version=9. Those must not disturb the
// look-ups, so Mode= still reads 0 and Version= still reads 2.0 测试版. The other cases fix the
// defaults: with a host, mode 0, passive FTP (1) and port 21; without one, mode 1.
INSTANTIATE_TEST_SUITE_P(
    Publish, PublishedManifest,
    ::testing::Values(
        ReadBack{"EveryOptionChineseIncluded",
                 {"--version", "2.0 测试版", "--mode", "0", "--ftp-host", "更新.example", "--ftp-port",
                  "2121", "--ftp-user", "用户", "--ftp-password", " 密码 with=signs ", "--ftp-mode",
                  "passive", "--ftp-dir", "发布/二", "--open-url", "http://127.0.0.1/下载?Mode=1&Version=9"},
                 {{"Version=", "2.0 测试版"},
                  {"FtpUrl=", "更新.example"},
                  {"FtpUser=", "用户"},
                  {"FtpPassword=", " 密码 with=signs "},
                  {"FtpDir=", "发布/二"},
                  {"OpenUrl=", "http://127.0.0.1/下载?Mode=1&Version=9"}},
                 {{"Mode=", 0}, {"FtpMode=", 1}, {"FtpPort=", 2121}}},
        // Mode 1 and active FTP: the two values differ, so Mode= comes before FtpMode=.
        ReadBack{"PageModeAndActiveFtp",
                 {"--version", "3", "--mode", "1", "--ftp-host", "127.0.0.1", "--ftp-mode", "active"},
                 {{"Version=", "3"}, {"FtpUrl=", "127.0.0.1"}, {"OpenUrl=", "<none>"}},
                 {{"Mode=", 1}, {"FtpMode=", 0}}},
        ReadBack{"DefaultsWithAnFtpHost",
                 {"--version", "4", "--ftp-host", "127.0.0.1"},
                 {{"FtpUser=", "<none>"},
                  {"FtpPassword=", "<none>"},
                  {"FtpDir=", "<none>"},
                  {"OpenUrl=", "<none>"}},
                 {{"Mode=", 0}, {"FtpMode=", 1}, {"FtpPort=", 21}}},
        ReadBack{"WithoutAnFtpHostTheDownloadPage",
                 {"--version", "5", "--open-url", "http://127.0.0.1/get"},
                 {{"OpenUrl=", "http://127.0.0.1/get"}},
                 {{"Mode=", 1}}}),
    [](const ::testing::TestParamInfo<ReadBack> &info) { return std::string(info.param.what); });

TEST(Publish, ReplacesFilesOfTheSameNameInTheFtpDirectoryAndKeepsOthers) {
    Workspace ws;
    ws.add("a.txt", "new a");
    writeFile(ws.ftpOut() + "/a.txt", "old a");
    writeFile(ws.ftpOut() + "/other.txt", "other");
    // The options may also follow the two paths. The second path is an existing directory, so the
    // publisher has to choose the manifest's name itself.
    const PublishRun run = publish({"--version", "2", ws.release(), ws.www(), "--ftp-out", ws.ftpOut()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(ws.ftpOut() + "/a.txt"), QByteArray("new a"));
    EXPECT_EQ(readFile(ws.ftpOut() + "/other.txt"), QByteArray("other"));
    EXPECT_TRUE(QFileInfo::exists(ws.www() + "/UpdateInfo.txt")) << "a directory gets UpdateInfo.txt";
}

TEST(Publish, HelpDocumentsEveryOption) {
    const PublishRun run = publish({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Besides the options, the help must name the two environment variables and the two positional
    // arguments. A new option is only covered once it is added to this list.
    for (const char *option : {"--version",
                               "--mode",
                               "--ftp-host",
                               "--ftp-port",
                               "--ftp-user",
                               "--ftp-password",
                               "--ftp-mode",
                               "--ftp-dir",
                               "--open-url",
                               "--ftp-out",
                               "--first-file",
                               "--ftp-password-file",
                               "--prune",
                               "--exclude",
                               "--previous",
                               "--dry-run",
                               "--sign",
                               "ORVENDAL_FTP_PASSWORD",
                               "ORVENDAL_SIGN_PASSWORD",
                               "RELEASE_DIR",
                               "OUT_MANIFEST"})
        EXPECT_TRUE(run.out.contains(option)) << option;
}

// ------------------------------------------------------------------------------------------
// Published, then installed by the real updater

class PublishAndUpdate : public ::testing::Test {
protected:
    // The scale is static and so shared by all forms in the process. It cuts the updater's pauses
    // to a hundredth for these tests, and TearDown sets it back so that later tests are not
    // affected.
    void SetUp() override { TForm1::setPauseScale(0.01); }
    void TearDown() override { TForm1::setPauseScale(1.0); }
};

// Unsigned, and signed for an updater that holds the maker's public key.
class PublishAndUpdateSigned : public PublishAndUpdate, public ::testing::WithParamInterface<bool> {};

TEST_P(PublishAndUpdateSigned, TheUpdaterInstallsWhatWasPublished) {
    const bool sign = GetParam();
    SigningKey key;
    // Chosen to meet each situation at the installation below: Changes.txt is new there, app.bin
    // and plugins/tool.dll are older versions, and same.txt is already the same.
    const QMap<QString, QByteArray> release = {
        {"Changes.txt", "Version 2.0: faster, and in English too.\r\n"},
        {"app.bin", QByteArray(300000, 'n')},
        {"plugins/tool.dll", "tool 2.0"},
        {"same.txt", "unchanged"}};
    Workspace ws;
    for (auto it = release.begin(); it != release.end(); ++it)
        ws.add(it.key(), it.value());
    FtpTestServer ftp;
    HttpTestServer http;
    // The publisher stages straight into the folder that the FTP server offers as "release", so
    // the updater downloads exactly what was staged, with no copying step between.
    QStringList options{"--version",      "2.0",
                        "--ftp-host",     "127.0.0.1",
                        "--ftp-port",     QString::number(ftp.port()),
                        "--ftp-user",     ftp.user(),
                        "--ftp-password", ftp.password(),
                        "--ftp-dir",      "release",
                        "--ftp-out",      ftp.rootDir() + "/release",
                        "--first-file",   "Changes.txt"};
    if (sign)
        options << "--sign" << key.secretKeyFile();
    const PublishRun run = publish(options + QStringList{ws.release(), http.rootDir() + "/UpdateInfo.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The signature must lie beside the manifest when signing was asked for, and must not appear
    // when it was not.
    EXPECT_EQ(QFileInfo::exists(http.rootDir() + "/UpdateInfo.txt.minisig"), sign);

    TempInstall install;
    // Only the signed run puts the public key into the configuration; the unsigned one leaves the
    // updater without a key to check against.
    install.writeConfig(http.url("/"), sign ? "PublicKey=" + key.publicKey() + "\r\n" : QByteArray());
    install.write("app.bin", QByteArray(200000, 'o'));
    install.write("plugins/tool.dll", "tool 1.0");
    install.write("same.txt", "unchanged");
    // Set up before the form runs, because a modal dialog with nobody to answer it would hold up
    // the run.
    ModalAnswerer answerer({ModalAnswerer::Yes});
    TForm1 form(install.dir(), {"show"});
    form.show();

    ASSERT_TRUE(startAndWaitForTheEnd(form)) << form.Label1->text().toStdString();
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    for (auto it = release.begin(); it != release.end(); ++it)
        EXPECT_EQ(install.read(it.key()), it.value()) << it.key().toStdString();
    // The new version has to be recorded in the configuration as well as the files replaced.
    EXPECT_EQ(IniFile(install.path("Config.ini")).readString("Version", "Version", "<none>"), QString("2.0"));
    // After a successful run neither backup copies nor downloaded files may be left behind.
    EXPECT_FALSE(install.exists("app.bin.bak"));
    EXPECT_FALSE(install.exists("plugins/tool.dll.bak"));
    EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(form.Memo1->toPlainText().startsWith("Version 2.0: faster")) << "the first file is the notes";
    // Stops the test on an empty list, since first() below needs an element.
    ASSERT_FALSE(answerer.seen().isEmpty());
    EXPECT_EQ(answerer.seen().first().text, TForm1State::text(form, Text::ShowMessageText3));
    // Shows both the order and the choice: the notes come first, tool.dll is fetched by its bare
    // name because it was staged flat, and same.txt is missing because its content already
    // matched.
    EXPECT_EQ(ftp.commands("RETR"), QStringList({"RETR Changes.txt", "RETR app.bin", "RETR tool.dll"}));
    // The manifest's time is stored only in the signed run, where a signature's trusted comment
    // can vouch for it.
    EXPECT_EQ(install.read("Config.ini").contains("ManifestTimestamp="), sign);
}

// A product whose files repeat names (a licence per language, a package's __init__.py files),
// published into an FTP subdirectory and installed by the updater from where the publisher put
// each file.
TEST_F(PublishAndUpdate, FilesOfOneNameAreInstalledFromWhereThePublisherPutThem) {
    const QMap<QString, QByteArray> release = {
        {"Changes.txt", "Version 2.0\r\n"},           {"Languages/en/copyright", "licence en 2.0"},
        {"Languages/zh/copyright", "licence zh 2.0"}, {"pkg/__init__.py", "# pkg 2.0"},
        {"pkg/sub/__init__.py", "# sub 2.0"},         {"tool.dll", "tool 2.0"}};
    Workspace ws;
    for (auto it = release.begin(); it != release.end(); ++it)
        ws.add(it.key(), it.value());
    FtpTestServer ftp;
    HttpTestServer http;
    const PublishRun run =
        publish({"--version", "2.0", "--ftp-host", "127.0.0.1", "--ftp-port", QString::number(ftp.port()),
                 "--ftp-user", ftp.user(), "--ftp-password", ftp.password(), "--ftp-dir", "release",
                 "--ftp-out", ftp.rootDir() + "/release", ws.release(), http.rootDir() + "/UpdateInfo.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    TempInstall install;
    install.writeConfig(http.url("/"));
    // Only two of the six files exist beforehand, both in old versions, so the run has to replace
    // some and create others together with their folders.
    install.write("Languages/en/copyright", "licence en 1.0");
    install.write("pkg/__init__.py", "# pkg 1.0");
    ModalAnswerer answerer({ModalAnswerer::Yes});
    TForm1 form(install.dir(), {"show"});
    form.show();
    ASSERT_TRUE(startAndWaitForTheEnd(form)) << form.Label1->text().toStdString();
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    for (auto it = release.begin(); it != release.end(); ++it)
        EXPECT_EQ(install.read(it.key()), it.value()) << it.key().toStdString();
    // Stricter than a check for files: files staged by path could leave empty folders in the
    // download directory, and these are not allowed to remain either.
    EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    // None of the six files matches what is installed, so each is fetched once; files of one name
    // must not be taken for a single download.
    EXPECT_EQ(ftp.commands("RETR").size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Publish, PublishAndUpdateSigned, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Signed" : "Unsigned"); });

// ------------------------------------------------------------------------------------------
// The English language file

TEST(EnglishLanguage, GivesEveryTextInEnglish) {
    TempInstall install;
    // The language file and the setting that selects it are both in place before the form is
    // built, so the form has its texts from the start.
    install.writeConfig(QString(), "[Language]\r\nName=English\r\n");
    const QByteArray file = readFile(QStringLiteral(TEST_SUPPORT_DIR "/../../Languages/English.lng"));
    ASSERT_TRUE(file.startsWith("\xFF\xFE")) << "UTF-16 LE with its byte-order mark";
    install.write("Languages/English.lng", file);
    TForm1 form(install.dir(), {});

    // Required and optional texts are joined into one list, so a translation missing from either
    // group is found.
    std::vector<LanguageText> every(languageTexts().begin(), languageTexts().end());
    every.insert(every.end(), optionalLanguageTexts().begin(), optionalLanguageTexts().end());
    for (const LanguageText &text : every) {
        const QString value = TForm1State::text(form, text.id);
        // A text still equal to its default shows that the language file did not supply it. The
        // key in the message tells which entry to look at.
        EXPECT_NE(value, text.defaultText) << text.key;
        EXPECT_FALSE(value.isEmpty()) << text.key;
        // Every character must be plain ASCII, which catches a Chinese remnant in the middle of a
        // text as well as typographic quotes or dashes.
        for (const QChar c : value)
            EXPECT_LT(c.unicode(), 0x80) << text.key << " is English";
    }
    EXPECT_TRUE(TForm1State::text(form, Text::ShowMessageText1).startsWith(" is in use"))
        << "follows the file name after one space";
    EXPECT_TRUE(TForm1State::text(form, Text::StateCaption4).endsWith(' ')) << "followed by a number";
}

TEST(EnglishLanguage, NamesAnUnsafePath) {
    TempInstall install;
    install.write("Languages/English.lng",
                  readFile(QStringLiteral(TEST_SUPPORT_DIR "/../../Languages/English.lng")));
    HttpTestServer http;
    // The entry File0=..\evil.dll leads out of the installation folder, which the updater must
    // refuse before it changes anything.
    http.writeFile("UpdateInfo.txt", "Version=2\r\nFtpFileCount=1\r\nFile0=..\\evil.dll\r\nMode=0\r\n");
    install.writeConfig(http.url("/"), "[Language]\r\nName=English\r\n");
    // This test does not use the PublishAndUpdate fixture, so it shortens the pauses and restores
    // them itself.
    TForm1::setPauseScale(0.01);
    TForm1 form(install.dir(), {});
    // Calls the handler directly on a form that is not shown; the label is read as soon as the
    // call returns.
    form.SpeedButton2Click(form.SpeedButton2);
    TForm1::setPauseScale(1.0);
    // The line with the entry and the reason is longer than the window: the whole of it is the
    // tooltip.
    const QString whole = form.Label1->toolTip().isEmpty() ? form.Label1->text() : form.Label1->toolTip();
    // The start is checked on the label itself, as it must be visible even when the line is cut
    // short; the entry further on is looked for in the whole text.
    EXPECT_TRUE(form.Label1->text().startsWith("Unsafe file path in the update, nothing changed"))
        << whole.toStdString();
    EXPECT_TRUE(whole.contains(": File0=..\\evil.dll")) << whole.toStdString();
}

} // namespace
