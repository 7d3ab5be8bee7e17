// Planning against a real web server and real files: the file table, the outcomes by run
// mode and by the manifest's mode, cancel, and refused manifests.
#include "support/FormState.h"
#include "support/ModalAnswerer.h"
#include "support/PageRecorder.h"
#include "support/RunTest.h"
#include "support/UpdateSite.h"

#include "config/CaptionEntries.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using PlanningTest = RunTest;

// One list row as its four column texts, so an expected table can be written out literally and
// compared as a whole, order of the rows included.
struct Row {
    QString name, md5, status, dir;
    // Defaulted, so all four texts must match; comparing two lists of rows with EXPECT_EQ relies
    // on it.
    bool operator==(const Row &) const = default;
};

// Reads the rows as the window shows them, top to bottom, rather than the run's own table. A file
// whose row was dropped is simply absent from the result.
QList<Row> table(const TForm1 &form) {
    QList<Row> rows;
    for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = form.ListView1->topLevelItem(i);
        rows.append({item->text(0), item->text(1), item->text(2), item->text(3)});
    }
    return rows;
}

// GoogleTest finds this by the argument's namespace, so it has to stay beside Row. A failed table
// comparison then prints "x.dll|<md5>|download|plugins/" instead of raw bytes.
void PrintTo(const Row &r, std::ostream *os) {
    *os << qPrintable(r.name) << "|" << qPrintable(r.md5) << "|" << qPrintable(r.status) << "|"
        << qPrintable(r.dir);
}

// Five listed files must leave three rows, in the manifest's order: the two whose installed copies
// are current are dropped.
TEST_F(PlanningTest, RowsAreClassifiedAgainstInstalledAndStagedFiles) {
    UpdateSite site;
    const QList<ReleaseFile> release = {
        {"readme.txt", "Release notes\r\nline two\r\n"}, // current: shown in the memo, dropped
        {"bin\\tool.dll", "new tool"},                   // installed copy differs: fetch
        {"plugins\\x.dll", "new x"},                     // missing, good staged copy: ready to install
        {"data/deep\\y.dat", "new y"},                   // current in a subdirectory: dropped
        {"z.dll", "new z"},                              // staged copy is bad: fetch again
    };
    // Mode 2 ends the run after planning, so the table can be read before a download changes any
    // status.
    site.publish("2.0", release, {{"Mode=", "2"}});
    site.install.write("readme.txt", release[0].bytes);
    site.install.write("bin/tool.dll", "old tool");
    // Staged copies lie flat in Update under the bare file name: plugins\x.dll is looked for as
    // Update/x.dll.
    site.install.write("Update/x.dll", "new x");
    site.install.write("data/deep/y.dat", "new y");
    site.install.write("Update/y.dat", "new y"); // left by a run stopped after its commit
    site.install.write("Update/z.dll", "broken");

    TForm1 form(site.install.dir(), {});
    run(form);

    // The status tells what is still to be done: "ready" is a file that must be fetched,
    // "download" one whose staged copy already has the listed MD5. Hence x.dll differs from z.dll,
    // whose staged bytes are wrong. The directory column uses '/' and ends with it, and is empty
    // for a file at the top.
    EXPECT_EQ(table(form), (QList<Row>{{"tool.dll", md5Text("new tool"), "ready", "bin/"},
                                       {"x.dll", md5Text("new x"), "download", "plugins/"},
                                       {"z.dll", md5Text("new z"), "ready", ""}}));
    // The text widget hands back "\n" for each line end, so the file's "\r\n" does not appear
    // here.
    EXPECT_EQ(form.Memo1->toPlainText(), QString("Release notes\nline two\n"));
    EXPECT_FALSE(site.install.exists("Update/y.dat")) << "the staged copy of a current file is of no use";
    EXPECT_TRUE(site.install.exists("Update/x.dll"));
    EXPECT_EQ(form.VerLabel->text(), TForm1State::text(form, Text::MessageCaption1) + "2.0");
    // Mode 2: nothing further, the run stays at 15 %.
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("15%"));
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption2));
    EXPECT_FALSE(form.SpeedButton2->isEnabled());
    EXPECT_TRUE(form.SpeedButton1->isEnabled());
    // The version may not be recorded while listed files are still not installed, or a later look
    // at Config.ini would take the update for done.
    EXPECT_FALSE(site.install.read("Config.ini").contains("Version="));
}

TEST_F(PlanningTest, ALargeFirstFileFillsOnlyTheStartOfTheMemo) {
    // One line of a megabyte: laid out whole, it would hold the window for minutes.
    const QByteArray big(1024 * 1024, 'x');
    UpdateSite site;
    // other.dll is not installed, so one row remains and this does not become a run with nothing
    // to update.
    site.publish("2.1", {{"notes.txt", big}, {"other.dll", "new"}}, {{"Mode=", "2"}});
    site.install.write("notes.txt", big);
    TForm1 form(site.install.dir(), {});
    run(form);
    // The memo takes 64 * 1024 = 65536 characters of the 1048576 in the file.
    EXPECT_EQ(form.Memo1->toPlainText(), QString(64 * 1024, 'x'));
}

// The manifest is written by hand because it has a gap: it counts three files but has no File1
// keys. The gap still makes a row, with a single space for name and MD5.
TEST_F(PlanningTest, MissingKeysGiveSpaceRowsAndOnlyFileZeroFillsTheMemo) {
    UpdateSite site;
    site.serveManifest("Version=3\r\nFtpFileCount=3\r\nFile0=a.txt\r\nFile0MD5=" + md5Text("aaa") +
                       "\r\nFile2=c.txt\r\nFile2MD5=" + md5Text("ccc") + "\r\nMode=2\r\n");
    // File2 is current, so its row is dropped, yet its text must not reach the memo: that place
    // belongs to File0 alone, which is not installed here.
    site.install.write("c.txt", "ccc");
    TForm1 form(site.install.dir(), {});
    run(form);
    EXPECT_EQ(table(form), (QList<Row>{{"a.txt", md5Text("aaa"), "ready", ""}, {" ", " ", "ready", ""}}));
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
}

// A set of start parameters and what the window must show after a run that finds every file
// current. The site is the same for each case, so only the parameters can make the difference.
struct NothingCase {
    const char *name;
    QStringList params;
    bool message; // the "you are current" box and the version record
    bool closes;  // the window closes, ending the program
    QString progress;
};

// Prints the case's name in failure messages.
void PrintTo(const NothingCase &c, std::ostream *os) {
    *os << c.name;
}

class NothingToUpdate : public PlanningTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingToUpdate, OutcomeFollowsTheRunMode) {
    const NothingCase c = GetParam();
    UpdateSite site;
    site.publish("4.1", {{"same.dll", "same"}});
    site.install.write("same.dll", "same");
    TForm1 form(site.install.dir(), c.params);
    // Set up before the run, since a modal box holds the run until it is answered.
    ModalAnswerer answers({ModalAnswerer::Ok});
    run(form);

    EXPECT_EQ(answers.seen().size(), c.message ? 1 : 0);
    // Compares two truths: the version must be recorded when the box was shown, and must not be
    // when it was not.
    EXPECT_EQ(site.install.read("Config.ini").contains("[Version]\r\nVersion=4.1"), c.message);
    // The list's startsWith looks at the first parameter as a whole. "silent" is neither closed
    // nor hidden, so that window stays visible at 15% without a box.
    EXPECT_EQ(form.isVisible(), !c.closes && !c.params.startsWith("hide"));
    EXPECT_EQ(form.NowProgressBarLabel->text(), c.progress);
    EXPECT_EQ(form.SpeedButton2->isEnabled(), c.message);
    if (c.message) {
        EXPECT_EQ(answers.seen().at(0).caption, TForm1State::text(form, Text::ShowMessageCaption));
        EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    }
    EXPECT_TRUE(site.ftp.commands().isEmpty()) << "nothing to fetch, no FTP login";
}

// The case name becomes the end of the test's name, as in OutcomeFollowsTheRunMode/Hide, so names
// must be unique and free of spaces. "Empty" shows that an empty first parameter acts like "show".
INSTANTIATE_TEST_SUITE_P(RunModes, NothingToUpdate,
                         ::testing::Values(NothingCase{"Show", {"show"}, true, false, "100%"},
                                           NothingCase{"Empty", {"", "run"}, true, false, "100%"},
                                           NothingCase{"Hide", {"hide"}, false, true, "15%"},
                                           NothingCase{"Other", {"silent"}, false, false, "15%"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlanningTest, NoListedFilesStillRecordsTheVersion) {
    // An empty, zero or negative count all mean that no file is listed, which ends like a run
    // where all files are current. Each pass has its own site, so a version recorded by an earlier
    // pass cannot satisfy a later one.
    for (const char *count : {"", "0", "-2"}) {
        UpdateSite site;
        site.serveManifest(QStringLiteral("Version=5.0\r\nFtpFileCount=%1\r\n").arg(count));
        TForm1 form(site.install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::Ok});
        run(form);
        EXPECT_TRUE(site.install.read("Config.ini").contains("Version=5.0")) << count;
    }
}

TEST_F(PlanningTest, DownloadPageModeAsksAndOpensOnlyOnYes) {
    // Each case pairs the answer to the box with the manifest's keys and the pages that must open.
    // In the last one the user says yes, but a file: address is still not opened.
    const struct {
        const char *name;
        ModalAnswerer::Answer answer;
        QMap<QString, QString> keys;
        QList<QUrl> opened;
    } cases[] = {
        {"yes",
         ModalAnswerer::Yes,
         {{"Mode=", "1"}, {"OpenUrl=", "https://example.org/get"}},
         {QUrl("https://example.org/get")}},
        {"no", ModalAnswerer::No, {{"Mode=", "1"}}, {}},
        {"no mode keys at all",
         ModalAnswerer::Yes,
         {{"Mode=", ""}, {"FtpMode=", ""}, {"OpenUrl=", "http://a/b"}},
         {QUrl("http://a/b")}},
        {"not a web address", ModalAnswerer::Yes, {{"Mode=", "1"}, {"OpenUrl=", "file:///etc/passwd"}}, {}},
    };
    for (const auto &c : cases) {
        PageRecorder pages;
        UpdateSite site;
        site.publish("6.0", {{"new.dll", "new"}}, c.keys);
        TForm1 form(site.install.dir(), {});
        ModalAnswerer answers({c.answer});
        run(form);
        // Stops the test here if no box came, because the next line reads the first entry.
        ASSERT_EQ(answers.seen().size(), 1) << c.name;
        EXPECT_EQ(answers.seen().at(0).text, TForm1State::text(form, Text::ShowMessageText2)) << c.name;
        EXPECT_EQ(pages.opened, c.opened) << c.name;
        EXPECT_FALSE(form.isVisible()) << c.name;
        // The run has let go of its manifest once the question is answered, whichever the answer.
        EXPECT_EQ(TForm1State::manifest(form), nullptr) << c.name;
        EXPECT_FALSE(site.install.read("Config.ini").contains("Version=")) << c.name;
    }
}

TEST_F(PlanningTest, TheDownloadPageDefaultsToTheServerAddress) {
    PageRecorder pages;
    UpdateSite site;
    site.publish("6.0", {{"new.dll", "new"}}, {{"Mode=", "1"}, {"OpenUrl=", ""}});
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    // With no page address given, the site's own address is used; the expected form lacks the last
    // character of url().
    EXPECT_EQ(pages.opened, QList<QUrl>{QUrl(site.http.url().chopped(1))});
}

TEST_F(PlanningTest, FtpModeTakesTheServerSettingsFromTheManifest) {
    // The FTP server here refuses everything, so the run ends in the download phase.
    UpdateSite site;
    site.publish("7.0", {{"a.dll", "a"}},
                 {{"FtpUrl=", "127.0.0.1"},
                  {"FtpPort=", "1"},
                  {"FtpUser=", "maker"},
                  {"FtpPassword=", "pw"},
                  {"FtpMode=", "0"},
                  {"FtpDir=", "pub/7"}});
    TForm1 form(site.install.dir(), {});
    // Answers the box that follows the failed download with No, so the run ends instead of
    // waiting.
    ModalAnswerer answers({ModalAnswerer::No});
    run(form);
    EXPECT_EQ(UpdateRunState::ftp(TForm1State::run(form)).Host, QString("127.0.0.1"));
    EXPECT_EQ(UpdateRunState::ftp(TForm1State::run(form)).Port, 1);
    EXPECT_EQ(UpdateRunState::ftp(TForm1State::run(form)).Username, QString("maker"));
    EXPECT_EQ(UpdateRunState::ftp(TForm1State::run(form)).Password, QString("pw"));
    // FtpMode "0" must turn passive mode off.
    EXPECT_FALSE(UpdateRunState::ftp(TForm1State::run(form)).Passive);
    EXPECT_EQ(TForm1State::ftpDir(form), QString("pub/7"));
    // The staging directory is made before the transfer, so it is there even though the fetch
    // failed.
    EXPECT_TRUE(QFileInfo(site.install.path("Update")).isDir());
}

TEST_F(PlanningTest, CancelDuringThePauseStopsBeforeTheNextRowIsCompared) {
    // The pause must have its full length, so that the clicks at 10% fall inside it.
    TForm1::setPauseScale(1.0);
    UpdateSite site;
    site.publish("8.0", {{"a.dll", "a"}, {"b.dll", "b"}});
    site.install.write("b.dll", "b");
    TForm1 form(site.install.dir(), {});
    // At 10 % the table is built and the run rests 500 ms before comparing the first row.
    atProgress(form, "10%", [&] {
        form.SpeedButton1->click();
        form.SpeedButton1->click();
    });
    run(form);
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2));
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("0%"));
    EXPECT_FALSE(form.SpeedButton1->isEnabled());
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
    // b.dll is installed and current, so a comparison would have dropped its row. Both rows still
    // standing proves that the run stopped before comparing.
    EXPECT_EQ(table(form),
              (QList<Row>{{"a.dll", md5Text("a"), "ready", ""}, {"b.dll", md5Text("b"), "ready", ""}}));
    EXPECT_TRUE(site.ftp.commands().isEmpty());
}

TEST_F(PlanningTest, AfterAnAbortStartBeginsAFreshRun) {
    UpdateSite site;
    site.publish("8.0", {{"a.dll", "a"}}, {{"Mode=", "2"}});
    TForm1 form(site.install.dir(), {});
    // An abort is asked for before the run below. If its flag survived, that run would stop early
    // as in the cancel test; reaching 15% with one row shows that it was cleared.
    form.SpeedButton1Click(form.SpeedButton1);
    TForm1State::run(form).StopUpdate();
    run(form);
    EXPECT_FALSE(TForm1State::cancelFlag(form));
    EXPECT_EQ(table(form).size(), 1);
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("15%"));
}

TEST_F(PlanningTest, UnsafePathsAreRefusedBeforeAnythingHappens) {
    // Paths that climb out, are absolute, name a drive or contain a colon, hold a control
    // character, or end without a file name. "a\..\..\x.dll" goes down one level and up two, so it
    // lands above the installation. The control character's literal is split because "\x01b" would
    // be read as one longer hex escape.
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
        UpdateSite site;
        // The bad path comes second, after a good file: one bad entry must refuse the whole
        // manifest, not just its own row.
        site.publish("9.0", {{"fine.dll", "fine"}, {QString::fromLatin1(path), "evil"}});
        TForm1 form(site.install.dir(), {});
        ModalAnswerer answers;
        run(form);
        EXPECT_TRUE(answers.seen().isEmpty()) << path;
        // The message names the key and the path as the manifest gave them, so the publisher can
        // find the entry.
        EXPECT_TRUE(form.Label1->text().contains("File1=" + QString::fromLatin1(path))) << path;
        EXPECT_EQ(form.NowProgressBarLabel->text(), QString("0%")) << path;
        EXPECT_TRUE(form.SpeedButton2->isEnabled()) << path;
        EXPECT_TRUE(site.ftp.commands().isEmpty()) << path;
        // The listing is empty both when Update does not exist and when it holds nothing; either
        // is accepted.
        EXPECT_EQ(QDir(site.install.path("Update")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{})
            << path;
    }
}

TEST_F(PlanningTest, BothSeparatorsAreAcceptedInPaths) {
    UpdateSite site;
    // Mixed separators in one path: "a/b\c.dll" must split into the name "c.dll" and the directory
    // "a/b/".
    site.publish("9.1", {{"a/b\\c.dll", "c"}}, {{"Mode=", "2"}});
    TForm1 form(site.install.dir(), {});
    run(form);
    EXPECT_EQ(table(form), (QList<Row>{{"c.dll", md5Text("c"), "ready", "a/b/"}}));
}

} // namespace
