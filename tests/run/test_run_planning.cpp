// Planning's decisions, checked directly on a run with a recording view: the file table, the
// progress points, the outcomes by run mode and by the manifest's mode, cancel, and paths
// that must be refused. No window, no server, no pause.
#include "support/PageRecorder.h"
#include "support/RunFixture.h"

#include "manifest/ManifestPath.h"
#include "manifest/StagingLayout.h"
#include "run/sources/FileSources.h"
#include "run/sources/FtpFileSource.h"
#include "run/sources/HttpFileSource.h"

#include <QDir>
#include <QUrl>

namespace {

using Planning = RunFixture;

QString row(const QString &name, const QByteArray &bytes, const QString &status, const QString &dir = {}) {
    return name + u'|' + md5Text(bytes) + u'|' + status + u'|' + dir;
}

TEST_F(Planning, RowsAreClassifiedAgainstInstalledAndStagedFiles) {
    const QList<ReleaseFile> release = {
        {"readme.txt", "Release notes\r\nline two\r\n"}, // current: shown in the notes, dropped
        {"bin\\tool.dll", "new tool"},                   // installed copy differs: fetch
        {"plugins\\x.dll", "new x"},                     // missing, good staged copy: ready to install
        {"data/deep\\y.dat", "new y"},                   // current in a subdirectory: dropped
        {"z.dll", "new z"},                              // staged copy is bad: fetch again
    };
    setManifest(releaseManifest("2.0", release, {{"Mode=", "2"}}));
    install.write("readme.txt", release[0].bytes);
    install.write("bin/tool.dll", "old tool");
    stage("x.dll", "new x");
    install.write("data/deep/y.dat", "new y");
    stage("y.dat", "new y"); // left by a run stopped after its commit: of no use any more
    stage("z.dll", "broken");

    run.CheckUpdateInfo();

    EXPECT_EQ(rows(),
              (QStringList{row("tool.dll", "new tool", "ready", "bin/"),
                           row("x.dll", "new x", "download", "plugins/"), row("z.dll", "new z", "ready")}));
    EXPECT_EQ(view.notes, QString("Release notes\r\nline two\r\n"));
    EXPECT_FALSE(install.exists("Update/y.dat"));
    EXPECT_TRUE(install.exists("Update/x.dll"));
    EXPECT_EQ(view.version, run.text(Text::MessageCaption1) + "2.0");
    // Mode 2: nothing further; the run rests at 15 % with its buttons as they were.
    EXPECT_EQ(view.progress, (QList<QPair<qint32, int>>{{5, 500}, {10, 500}, {15, 500}}));
    EXPECT_EQ(view.status(), run.text(Text::StateCaption2));
    EXPECT_TRUE(view.questions.isEmpty());
    EXPECT_FALSE(view.closed);
}

TEST_F(Planning, MissingKeysGiveSpaceRowsAndOnlyFileZeroFillsTheNotes) {
    setManifest("Version=3\r\nFtpFileCount=3\r\nFile0=a.txt\r\nFile0MD5=" + md5Text("aaa") +
                "\r\nFile2=c.txt\r\nFile2MD5=" + md5Text("ccc") + "\r\nMode=2\r\n");
    install.write("c.txt", "ccc");
    run.CheckUpdateInfo();
    EXPECT_EQ(rows(), (QStringList{row("a.txt", "aaa", "ready"), QString(" | |ready|")}));
    EXPECT_TRUE(view.notes.isEmpty());
}

TEST_F(Planning, ALargeFirstFileFillsOnlyTheStartOfTheNotes) {
    const QByteArray big(1024 * 1024, 'x');
    setManifest(releaseManifest("2.1", {{"notes.txt", big}, {"other.dll", "new"}}, {{"Mode=", "2"}}));
    install.write("notes.txt", big);
    run.CheckUpdateInfo();
    EXPECT_EQ(view.notes, QString(64 * 1024, 'x'));
}

TEST_F(Planning, BothSeparatorsAreAcceptedInPaths) {
    setManifest(releaseManifest("9.1", {{"a/b\\c.dll", "c"}}, {{"Mode=", "2"}}));
    run.CheckUpdateInfo();
    EXPECT_EQ(rows(), QStringList{row("c.dll", "c", "ready", "a/b/")});
}

// When nothing needs updating, the run mode decides: a visible run says so and records the
// version, a silent one ends, any other mode rests where it is.
TEST_F(Planning, NothingToUpdateFollowsTheRunMode) {
    const struct {
        QStringList params;
        bool message;
        bool closes;
        qint32 lastPercent;
    } cases[] = {
        {{"show"}, true, false, 100},
        {{"", "run"}, true, false, 100},
        {{"hide"}, false, true, 15},
        {{"silent"}, false, false, 15},
    };
    for (const auto &c : cases) {
        const QString mode = c.params.value(0);
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters(c.params);
        run.setUpInstallation(install.dir());
        ::setManifest(run, releaseManifest("4.1", {{"same.dll", "same"}}));
        install.write("same.dll", "same");
        install.writeConfig();

        run.CheckUpdateInfo();

        EXPECT_EQ(view.questions.size(), c.message ? 1 : 0) << mode.toStdString();
        EXPECT_EQ(install.read("Config.ini").contains("[Version]\r\nVersion=4.1"), c.message)
            << mode.toStdString();
        EXPECT_EQ(view.closed, c.closes) << mode.toStdString();
        EXPECT_EQ(view.percents().last(), c.lastPercent) << mode.toStdString();
        if (c.message) {
            EXPECT_EQ(view.questions.at(0), run.text(Text::ShowMessageText4));
            EXPECT_EQ(view.status(), run.text(Text::StateCaption9));
            EXPECT_FALSE(view.running);
        }
    }
}

// A backup beside a file that is already current is what an interrupted installation left, and
// a run that finds everything current removes it. A directory of many rows is read once instead
// of being asked about each file; both ways must find the same backups.
TEST_F(Planning, BackupsBesideCurrentFilesGoWhenEverythingIsCurrent) {
    for (const int files : {3, 40}) {
        TempInstall dir;
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters({"show"});
        run.setUpInstallation(dir.dir());
        QList<ReleaseFile> release;
        for (int i = 0; i < files; ++i) {
            release.append({QStringLiteral("lib\\f%1.dll").arg(i), "bytes " + QByteArray::number(i)});
            dir.write(QStringLiteral("lib/f%1.dll").arg(i), release.last().bytes);
        }
        dir.write("lib/f1.dll.bak", "old 1");
        dir.write("lib/f2.dll.bak/inside", "a directory, not a backup");
        dir.write("lib/gone.dll.bak", "beside no row");
        dir.writeConfig();
        ::setManifest(run, releaseManifest("4.2", release));

        run.CheckUpdateInfo();

        EXPECT_EQ(view.questions, QStringList{run.text(Text::ShowMessageText4)}) << files;
        EXPECT_FALSE(dir.exists("lib/f1.dll.bak")) << files;
        EXPECT_TRUE(dir.exists("lib/f2.dll.bak/inside")) << files;
        EXPECT_TRUE(dir.exists("lib/gone.dll.bak")) << files;
        EXPECT_EQ(dir.read("lib/f1.dll"), QByteArray("bytes 1")) << files;
    }
}

TEST_F(Planning, NoListedFilesStillRecordsTheVersion) {
    for (const char *count : {"", "0", "-2"}) {
        install.writeConfig();
        setManifest(QStringLiteral("Version=5.0\r\nFtpFileCount=%1\r\n").arg(count));
        run.CheckUpdateInfo();
        EXPECT_TRUE(install.read("Config.ini").contains("Version=5.0")) << count;
    }
}

// The download page: asked in every run mode, opened only on Yes and only when it is a web
// address; the program ends either way without recording a version.
TEST_F(Planning, TheDownloadPageIsOfferedAndOpenedOnlyOnYes) {
    const struct {
        const char *name;
        RunView::Answer answer;
        QMap<QString, QString> keys;
        QList<QUrl> opened;
    } cases[] = {
        {"yes",
         RunView::Answer::Yes,
         {{"Mode=", "1"}, {"OpenUrl=", "https://example.org/get"}},
         {QUrl("https://example.org/get")}},
        {"no", RunView::Answer::No, {{"Mode=", "1"}, {"OpenUrl=", "https://example.org/get"}}, {}},
        {"no mode keys at all",
         RunView::Answer::Yes,
         {{"Mode=", ""}, {"FtpMode=", ""}, {"OpenUrl=", "http://a/b"}},
         {QUrl("http://a/b")}},
        {"not a web address", RunView::Answer::Yes, {{"Mode=", "1"}, {"OpenUrl=", "file:///etc/passwd"}}, {}},
        {"no page named: the server's address",
         RunView::Answer::Yes,
         {{"Mode=", "1"}},
         {QUrl(closedLocalServer())}},
    };
    for (const auto &c : cases) {
        PageRecorder pages;
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters({});
        run.setUpInstallation(install.dir());
        ::setManifest(run, releaseManifest("6.0", {{"new.dll", "new"}}, c.keys));
        view.answers = {c.answer};

        run.CheckUpdateInfo();

        EXPECT_EQ(view.questions, QStringList{run.text(Text::ShowMessageText2)}) << c.name;
        EXPECT_EQ(pages.opened, c.opened) << c.name;
        EXPECT_TRUE(view.closed && view.quitRequested) << c.name;
        EXPECT_EQ(run.context().UpdateInfo, nullptr) << c.name;
        EXPECT_FALSE(install.read("Config.ini").contains("Version=")) << c.name;
    }
}

TEST_F(Planning, FtpModeTakesTheServerSettingsFromTheManifest) {
    setManifest(releaseManifest("7.0", {{"a.dll", "a"}},
                                {{"FtpUrl=", "127.0.0.1"},
                                 {"FtpPort=", "1"},
                                 {"FtpUser=", "maker"},
                                 {"FtpPassword=", "pw"},
                                 {"FtpMode=", "0"},
                                 {"FtpDir=", "pub/7"}}));
    const std::unique_ptr<FileSource> source = makeFileSource(run.context().UpdateInfo->source, {});
    const auto *ftpSource = dynamic_cast<const FtpFileSource *>(source.get());
    ASSERT_NE(ftpSource, nullptr);
    const platform::FtpSession &ftp = ftpSource->session();
    EXPECT_EQ(ftp.Host, QString("127.0.0.1"));
    EXPECT_EQ(ftp.Port, 1);
    EXPECT_EQ(ftp.Username, QString("maker"));
    EXPECT_EQ(ftp.Password, QString("pw"));
    EXPECT_FALSE(ftp.Passive);
    EXPECT_EQ(ftpSource->directory(), QString("pub/7"));
    run.CheckUpdateInfo(); // nothing listens there: the download phase fails and the run ends
    EXPECT_TRUE(QFileInfo(install.path("Update")).isDir());
    EXPECT_EQ(view.questions, QStringList{run.text(Text::ShowMessageText5)});
}

TEST_F(Planning, ADownloadUrlTakesTheFilesFromThatWebServerInstead) {
    setManifest(releaseManifest("7.0", {{"a.dll", "a"}},
                                {{"FtpUrl=", "127.0.0.1"}, {"DownloadUrl=", "http://127.0.0.1:1/files/"}}));
    const std::unique_ptr<FileSource> source = makeFileSource(run.context().UpdateInfo->source, {});
    const auto *http = dynamic_cast<const HttpFileSource *>(source.get());
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->baseUrl(), QString("http://127.0.0.1:1/files/"));
}

TEST_F(Planning, CancelDuringThePauseStopsBeforeTheNextRowIsCompared) {
    setManifest(releaseManifest("8.0", {{"a.dll", "a"}, {"b.dll", "b"}}));
    install.write("b.dll", "b");
    // At 10 % the table is built and the run rests before comparing the first row.
    view.duringPause = [this](qint32 percent) {
        if (percent == 10) {
            run.SpeedButton1Click();
            run.SpeedButton1Click();
        }
    };
    run.CheckUpdateInfo();
    EXPECT_EQ(view.status(), run.text(Text::MessageCaption2));
    EXPECT_EQ(view.percents(), (QList<qint32>{5, 10, 0}));
    EXPECT_FALSE(view.running);
    EXPECT_EQ(rows(), (QStringList{row("a.dll", "a", "ready"), row("b.dll", "b", "ready")}));
}

// A path from a server must stay inside the installation and name a file: one that does not is
// refused before anything is fetched or written, and the status line names the entry.
TEST_F(Planning, UnsafePathsAreRefusedBeforeAnythingHappens) {
    const char *paths[] = {"..\\x.dll",
                           "a\\..\\..\\x.dll",
                           "/etc/x",
                           "\\x.dll",
                           "C:\\x.dll",
                           "a:b",
                           "sub\\",
                           "a\x01"
                           "b.dll",
                           ".",
                           "sub\\.."};
    for (const char *path : paths) {
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters({});
        run.setUpInstallation(install.dir());
        ::setManifest(run,
                      releaseManifest("9.0", {{"fine.dll", "fine"}, {QString::fromLatin1(path), "evil"}}));
        run.CheckUpdateInfo();
        EXPECT_TRUE(view.questions.isEmpty()) << path;
        EXPECT_TRUE(
            view.status().startsWith(run.text(Text::MessageCaption4) + "File1=" + QString::fromLatin1(path)))
            << path;
        EXPECT_EQ(view.percents().last(), 0) << path;
        EXPECT_FALSE(view.running) << path;
        EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{})
            << path;
    }
}

// A release must never replace the installation's own files: its settings (with the keys it
// trusts and has revoked), the updater's directory, its lock, a backup or the journal. A manifest
// that names one is refused as an unsafe path is, and the record says which row and why.
TEST_F(Planning, TheInstallationsOwnFilesAreRefusedAsUnsafePaths) {
    const std::pair<const char *, const char *> paths[] = {
        {"Config.ini", "the installation's own settings"},
        {"CONFIG.INI", "the installation's own settings"},
        {"Update\\update.log", "in the updater's own directory Update/"},
        {"update/Tool.dll", "in the updater's own directory Update/"},
        {"Update", "the name of the updater's own directory"},
        {"orvendal-updater.lock", "the updater's lock"},
        {"Orvendal.exe.bak", "a name ending in .bak"},
        {"plugins\\tool.dll.BAK", "a name ending in .bak"},
        {"orvendal-installation.journal", "the name of the installation journal in Update/"},
        {"plugins\\orvendal-installation.journal", "the name of the installation journal in Update/"},
        {"docs\\Orvendal-Kept-Manifest", "the name of the manifest the updater keeps in Update/"},
    };
    for (const auto &[path, why] : paths) {
        TempInstall here;
        here.writeConfig({}, "RevokedKeys=0011223344556677\r\n");
        const QByteArray settings = here.read("Config.ini");
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters({});
        run.setUpInstallation(here.dir());
        ::setManifest(run,
                      releaseManifest("9.0", {{"fine.dll", "fine"}, {QString::fromLatin1(path), "evil"}}));
        run.CheckUpdateInfo();
        const QString entry = "File1=" + QString::fromLatin1(path);
        EXPECT_EQ(view.status(), run.text(Text::MessageCaption4) + entry + " (" +
                                     *installationFileProblem(QString::fromLatin1(path)) + ")")
            << path;
        EXPECT_TRUE(view.status().contains(QString::fromUtf8(why))) << view.status().toStdString();
        EXPECT_TRUE(view.questions.isEmpty()) << path;
        EXPECT_FALSE(view.running) << path;
        EXPECT_EQ(here.read("Config.ini"), settings) << path;
        EXPECT_EQ(QDir(here.path("Update")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{})
            << path;
    }
}

TEST(ManifestPathRule, OnlyTheInstallationsOwnFilesAreTheUpdaters) {
    const std::pair<const char *, bool> cases[] = {
        {"Config.ini", true},
        {"config.ini", true},
        {"a\\\\..\\Config.ini", false}, // ".." is manifestPathProblem's to refuse
        {"sub\\Config.ini", false},
        {"Config.ini.txt", false},
        {"Update\\x", true},
        {"Update//x", true},
        {"UPDATE/deep/x", true},
        {"Update", true},
        {"Updates\\x", false},
        {"Update.txt", false},
        {"sub\\Update\\x", false},
        {"orvendal-updater.lock", true},
        {"sub/orvendal-updater.lock", false},
        {"x.bak", true},
        {"a/b/x.Bak", true},
        {".bak", true},
        {"x.bak.txt", false},
        {"bak", false},
        {"orvendal-installation.journal", true},
        {"a/ORVENDAL-INSTALLATION.JOURNAL", true},
        {"orvendal-kept-manifest", true},
        {"a/b/ORVENDAL-KEPT-MANIFEST", true},
        {"orvendal-kept-manifest.txt", false},
        {"orvendal-updater", false},
        {" ", false},
    };
    for (const auto &[path, own] : cases)
        EXPECT_EQ(installationFileProblem(QString::fromLatin1(path)).has_value(), own) << path;
    EXPECT_TRUE(installationFileProblem("Update", true));
    EXPECT_TRUE(installationFileProblem("update/sub", true));
    EXPECT_FALSE(installationFileProblem("sub", true));
    EXPECT_FALSE(installationFileProblem("Config.ini", true)) << "a directory of that name holds no settings";
}

// A second updater in the same installation starts nothing: a visible one says why, both end.
TEST_F(Planning, ASecondUpdaterSaysAnUpdateIsRunningAndStartsNothing) {
    ASSERT_TRUE(run.claimInstallation());
    for (const QStringList &params : {QStringList{}, QStringList{"hide"}}) {
        RecordingView second;
        UpdateRun other(second);
        other.takeParameters(params);
        other.setUpInstallation(install.dir());
        ASSERT_FALSE(other.claimInstallation());
        other.SpeedButton2Click();
        EXPECT_TRUE(second.progress.isEmpty()) << "Start did nothing";
        other.refuseAsSecondUpdater();
        EXPECT_EQ(second.questions,
                  params.isEmpty() ? QStringList{other.text(Text::ShowMessageText7)} : QStringList{});
        EXPECT_TRUE(second.closed && second.quitRequested);
    }
}

TEST(ManifestPathRule, SafePathsSplitIntoDirectoryAndName) {
    const struct {
        const char *path;
        const char *directory;
        const char *name;
    } cases[] = {
        {"tool.dll", "", "tool.dll"},
        {"plugins\\tool.dll", "plugins/", "tool.dll"},
        {"a/b\\c.dll", "a/b/", "c.dll"},
        {"..x\\y..", "..x/", "y.."},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(manifestPathProblem(c.path)) << c.path;
        const ManifestPath split = splitManifestPath(c.path);
        EXPECT_EQ(split.directory, QString(c.directory)) << c.path;
        EXPECT_EQ(split.name, QString(c.name)) << c.path;
    }
}

TEST(ManifestPathRule, EachRefusalSaysWhy) {
    const std::pair<const char *, const char *> cases[] = {
        {"", "it names no file"},
        {"sub\\", "it names no file"},
        {"..\\", "it names no file"},
        {"a/b/", "it names no file"},
        {"sub\\..", "it leaves its directory"},
        {".", "it leaves its directory"},
        {"a\\.\\b", "it leaves its directory"},
        {"a/../b", "it leaves its directory"},
        {"\\x", "it is an absolute path"},
        {"a:b", "it names a drive or a stream"},
        {"a\tb", "it holds a control character"},
        {"a\\\\b", nullptr},
        {"...\\b", nullptr},
        {"a/.b", nullptr},
    };
    for (const auto &[path, reason] : cases)
        EXPECT_EQ(manifestPathProblem(QString::fromLatin1(path)),
                  reason ? std::optional<QString>(QString::fromLatin1(reason)) : std::nullopt)
            << path;
}

// Where each file is staged, by the one rule the publisher lays its FTP directory out by too:
// flat under its bare name unless another file has that name, letter case aside.
TEST(StagingLayoutRule, OnlyRepeatedNamesAreStagedByPath) {
    const struct {
        const char *what;
        QStringList paths;
        QStringList staged; // each file's name in Update/, or nothing when refused
        const char *refusal = nullptr;
    } cases[] = {
        {"NoRepeatsAllFlat", {"a.dll", "bin/b.dll", "lib/deep/c.dat"}, {"a.dll", "b.dll", "c.dat"}},
        {"RepeatedNameByPath",
         {"a/copyright", "b/copyright", "bin/tool"},
         {"by-path/a/copyright", "by-path/b/copyright", "tool"}},
        {"TopLevelFileOfARepeatedName",
         {"__init__.py", "pkg/__init__.py"},
         {"by-path/__init__.py", "by-path/pkg/__init__.py"}},
        {"LetterCaseAside", {"a/README", "b/readme"}, {"by-path/a/README", "by-path/b/readme"}},
        {"AFileNamedLikeTheFolderGoesByPathToo",
         {"a/x", "b/x", "tools/by-path", "y"},
         {"by-path/a/x", "by-path/b/x", "by-path/tools/by-path", "y"}},
        {"AFileNamedLikeTheFolderStaysFlatWithoutRepeats", {"tools/by-path", "y"}, {"by-path", "y"}},
        {"AFlatFileNamedLikeAFolderOfAPathIsNoClash",
         {"a", "x/a/copyright", "y/copyright"},
         {"a", "by-path/x/a/copyright", "by-path/y/copyright"}},
        {"EmptyLevelsFoldAway", {"a//x", "b/x"}, {"by-path/a/x", "by-path/b/x"}},
        {"TheSamePathTwice", {"a/x", "a/x"}, {}, "the manifest lists the same file twice"},
        {"PathsThatDifferInLetterCase", {"A/x", "a/x"}, {}, "differ only in letter case"},
        {"AFileWhereAFolderMustGo",
         {"a/B", "c/b", "a/b/r", "d/r"},
         {},
         "it would be staged in the folder by-path/a/b/, where the other is staged as a file"},
        {"NamedLikeAnotherFilesPart", {"tool.dll", "tool.dll.orvendal-part"}, {}, "while it downloads"},
        {"NamedLikeAnotherFilesResumeRecord", {"x", "x.orvendal-part.info"}, {}, "while it downloads"},
        {"NamedLikeThePartOfAFileStagedByPath",
         {"a/x", "b/x", "a/x.orvendal-part", "c/x.orvendal-part"},
         {},
         "while it downloads"},
        {"APartNameInAnotherFolderIsNoClash",
         {"a/x", "b/x", "a/x.orvendal-part.info"},
         {"by-path/a/x", "by-path/b/x", "x.orvendal-part.info"}},
        {"APartNameOfNoOtherFileIsFine", {"x.orvendal-part"}, {"x.orvendal-part"}},
    };
    for (const auto &c : cases) {
        QList<ManifestPath> paths;
        for (const QString &path : c.paths)
            paths.append(splitManifestPath(path));
        const StagingLayout layout =
            stagingLayout(paths.size(), [&paths](qsizetype i) { return paths.at(i); });
        if (c.refusal) {
            ASSERT_TRUE(layout.refusal) << c.what;
            EXPECT_TRUE(layout.refusal->problem.contains(QString::fromUtf8(c.refusal)))
                << c.what << ": " << layout.refusal->problem.toStdString();
            EXPECT_NE(layout.refusal->file, layout.refusal->other) << c.what;
            continue;
        }
        ASSERT_FALSE(layout.refusal) << c.what << ": " << layout.refusal->problem.toStdString();
        QStringList staged;
        for (qsizetype i = 0; i < paths.size(); ++i)
            staged.append(stagedName(paths[i].directory, paths[i].name, layout.byPath.testBit(i)));
        EXPECT_EQ(staged, c.staged) << c.what;
    }
}

// A large manifest: only the two files of one name (letter case aside) go by path.
TEST(StagingLayoutRule, ManyFilesOnlyTheRepeatsGoByPath) {
    QList<ManifestPath> paths;
    for (int i = 0; i < 20000; ++i)
        paths.append({QStringLiteral("d%1/").arg(i % 100), QStringLiteral("file%1.dat").arg(i)});
    paths.append({QStringLiteral("other/"), QStringLiteral("FILE123.dat")});
    const StagingLayout layout = stagingLayout(paths.size(), [&paths](qsizetype i) { return paths.at(i); });
    ASSERT_FALSE(layout.refusal);
    EXPECT_EQ(layout.byPath.count(true), 2);
    EXPECT_TRUE(layout.byPath.testBit(123));
    EXPECT_TRUE(layout.byPath.testBit(20000));
}

// Files of one name in different folders are staged by path: a good copy left there by an
// earlier run is found and kept, one of a current file is dropped, and flat names go on as
// before beside them.
TEST_F(Planning, FilesOfOneNameAreStagedByPathAndFoundThere) {
    const QList<ReleaseFile> release = {
        {"a\\copyright", "copyright of a"}, // staged by path before: ready to install
        {"b\\copyright", "copyright of b"}, // current, its staged copy left by a commit: dropped
        {"c\\copyright", "copyright of c"}, // a flat copy of that name is no copy of it: fetch
        {"tool.dll", "new tool"},           // flat, staged before
    };
    setManifest(releaseManifest("2.0", release, {{"Mode=", "2"}}));
    stage("by-path/a/copyright", "copyright of a");
    install.write("b/copyright", "copyright of b");
    stage("by-path/b/copyright", "copyright of b");
    stage("copyright", "copyright of c");
    stage("tool.dll", "new tool");

    run.CheckUpdateInfo();

    EXPECT_EQ(rows(), (QStringList{row("copyright", "copyright of a", "download", "a/"),
                                   row("copyright", "copyright of c", "ready", "c/"),
                                   row("tool.dll", "new tool", "download")}));
    const FileTable &files = run.context().files;
    EXPECT_EQ(files.stagedPath(0), install.path("Update/by-path/a/copyright"));
    EXPECT_EQ(files.stagedPath(1), install.path("Update/by-path/c/copyright"));
    EXPECT_EQ(files.stagedPath(2), install.path("Update/tool.dll"));
    EXPECT_FALSE(install.exists("Update/by-path/b/copyright"));
    EXPECT_FALSE(QFileInfo::exists(install.path("Update/by-path/b"))) << "its emptied folder is removed";
    EXPECT_TRUE(install.exists("Update/by-path/a/copyright"));
}

// What cannot be staged apart is refused before anything is fetched, naming both rows.
TEST_F(Planning, FilesThatCannotBeStagedApartAreRefused) {
    setManifest(releaseManifest("2.0", {{"fine.dll", "fine"}, {"A\\x.dll", "one"}, {"a\\x.dll", "two"}}));
    run.CheckUpdateInfo();
    EXPECT_EQ(view.status(),
              run.text(Text::MessageCaption4) +
                  "File1=A\\x.dll (it and File2=a\\x.dll cannot both be staged in Update/: the two "
                  "paths differ only in letter case, and name one file where letter case is "
                  "ignored)");
    EXPECT_TRUE(view.questions.isEmpty());
    EXPECT_FALSE(view.running);
    EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

} // namespace
