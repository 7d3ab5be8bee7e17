// Planning through the real window, against a real web server and real files: the file table
// and the outcomes by run mode as a user meets them. The decisions one by one are checked
// faster on a recording view (test_run_planning).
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

struct Row {
    QString name, md5, status, dir;
    bool operator==(const Row &) const = default;
};

QList<Row> table(const TForm1 &form) {
    QList<Row> rows;
    for (int i = 0; i < TForm1State::listRows(form); ++i)
        rows.append({TForm1State::listText(form, i, 0), TForm1State::listText(form, i, 1),
                     TForm1State::listText(form, i, 2), TForm1State::listText(form, i, 3)});
    return rows;
}

void PrintTo(const Row &r, std::ostream *os) {
    *os << qPrintable(r.name) << "|" << qPrintable(r.md5) << "|" << qPrintable(r.status) << "|"
        << qPrintable(r.dir);
}

TEST_F(PlanningTest, RowsAreClassifiedAgainstInstalledAndStagedFiles) {
    UpdateSite site;
    const QList<ReleaseFile> release = {
        {"readme.txt", "Release notes\r\nline two\r\n"}, // current: shown in the memo, dropped
        {"bin\\tool.dll", "new tool"},                   // installed copy differs: fetch
        {"plugins\\x.dll", "new x"},                     // missing, good staged copy: ready to install
        {"data/deep\\y.dat", "new y"},                   // current in a subdirectory: dropped
        {"z.dll", "new z"},                              // staged copy is bad: fetch again
    };
    site.publish("2.0", release, {{"Mode=", "2"}});
    site.install.write("readme.txt", release[0].bytes);
    site.install.write("bin/tool.dll", "old tool");
    site.install.write("Update/x.dll", "new x");
    site.install.write("data/deep/y.dat", "new y");
    site.install.write("Update/y.dat", "new y"); // left by a run stopped after its commit
    site.install.write("Update/z.dll", "broken");

    TForm1 form(site.install.dir(), {});
    run(form);

    EXPECT_EQ(table(form), (QList<Row>{{"tool.dll", md5Text("new tool"), "ready", "bin/"},
                                       {"x.dll", md5Text("new x"), "download", "plugins/"},
                                       {"z.dll", md5Text("new z"), "ready", ""}}));
    EXPECT_EQ(form.Memo1->toPlainText(), QString("Release notes\nline two\n"));
    EXPECT_FALSE(site.install.exists("Update/y.dat")) << "the staged copy of a current file is of no use";
    EXPECT_TRUE(site.install.exists("Update/x.dll"));
    EXPECT_EQ(form.VerLabel->text(), TForm1State::text(form, Text::MessageCaption1) + "2.0");
    // Mode 2: nothing further, the run stays at 15 %.
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("15%"));
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption2));
    EXPECT_FALSE(form.SpeedButton2->isEnabled());
    EXPECT_TRUE(form.SpeedButton1->isEnabled());
    EXPECT_FALSE(site.install.read("Config.ini").contains("Version="));
}

struct NothingCase {
    const char *name;
    QStringList params;
    bool message; // the "you are current" box and the version record
    bool closes;  // the window closes, ending the program
    QString progress;
};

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
    ModalAnswerer answers({ModalAnswerer::Ok});
    run(form);

    EXPECT_EQ(answers.seen().size(), c.message ? 1 : 0);
    EXPECT_EQ(site.install.read("Config.ini").contains("[Version]\r\nVersion=4.1"), c.message);
    EXPECT_EQ(form.isVisible(), !c.closes && !c.params.startsWith("hide"));
    EXPECT_EQ(form.NowProgressBarLabel->text(), c.progress);
    EXPECT_EQ(form.SpeedButton2->isEnabled(), c.message);
    if (c.message) {
        EXPECT_EQ(answers.seen().at(0).caption, TForm1State::text(form, Text::ShowMessageCaption));
        EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    }
    EXPECT_TRUE(site.ftp.commands().isEmpty()) << "nothing to fetch, no FTP login";
}

INSTANTIATE_TEST_SUITE_P(RunModes, NothingToUpdate,
                         ::testing::Values(NothingCase{"Show", {"show"}, true, false, "100%"},
                                           NothingCase{"Empty", {"", "run"}, true, false, "100%"},
                                           NothingCase{"Hide", {"hide"}, false, true, "15%"},
                                           NothingCase{"Other", {"silent"}, false, false, "15%"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlanningTest, AfterAnAbortStartBeginsAFreshRun) {
    UpdateSite site;
    site.publish("8.0", {{"a.dll", "a"}}, {{"Mode=", "2"}});
    TForm1 form(site.install.dir(), {});
    form.SpeedButton1Click(form.SpeedButton1);
    TForm1State::run(form).context().StopUpdate();
    run(form);
    EXPECT_FALSE(TForm1State::cancelFlag(form));
    EXPECT_EQ(table(form).size(), 1);
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("15%"));
}

} // namespace
