// Start-up: launch modes, the designed window, the texts and the automatic start.
#include "support/FormState.h"
#include "support/TempInstall.h"

#include "config/CaptionEntries.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Builds the window on a temporary install with different command lines and checks what exists
// before any update: size, mask, tray icon, control tree, texts, directories and fonts. The launch
// cases then wait past the start-up timer to see whether a run begins by itself. Such a run cannot
// reach its server, so it shows as the abort text in a visible window, or as a closed window in
// hidden mode.
struct LaunchCase {
    const char *name;
    QStringList params;
    QString runMode;
    QString runOption;
    bool hidden;
    bool startsByItself;
};

// GoogleTest finds this by its name and prints the case's name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const LaunchCase &c, std::ostream *os) {
    *os << c.name;
}

class LaunchModes : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchModes, WindowAndAutomaticStartFollowTheCommandLine) {
    const LaunchCase c = GetParam();
    TempInstall install;
    TForm1 form(install.dir(), c.params);
    form.show();

    EXPECT_EQ(TForm1State::runMode(form), c.runMode);
    EXPECT_EQ(TForm1State::runOption(form), c.runOption);
    EXPECT_EQ(form.width(), 485);
    // A hidden launch does not hide the window: it is shown with height 0, so it still counts as
    // visible until its run ends.
    EXPECT_EQ(form.height(), c.hidden ? 0 : 403);
    // The mask that rounds the corners is set only for the full-size window; a hidden one has
    // none.
    EXPECT_EQ(form.mask().isEmpty(), c.hidden);
    EXPECT_EQ(form.TrayIcon1->isVisible(), !c.hidden);
    // The label keeps its place 18 pixels above the bottom edge: 403 - 18 = 385 for the full
    // window, 0 - 18 = -18 for the hidden one.
    EXPECT_EQ(form.StateLabel->geometry(), QRect(8, c.hidden ? -18 : 385, 469, 14));

    // The start-up timer fires once, 500 ms in; a start fetches the manifest from a closed
    // port and aborts, which leaves the abort text in the status line (a hidden run ends).
    const QString before = form.Label1->text();
    QTest::qWait(200);
    EXPECT_EQ(form.Label1->text(), before) << "nothing may start before the timer";
    // Together with the 200 ms above this is 1200 ms, well past the timer at 500 ms, and leaves
    // time for the failed fetch to abort.
    QTest::qWait(1000);
    EXPECT_FALSE(form.Timer1->isActive());
    if (c.startsByItself) {
        EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2));
        EXPECT_EQ(form.isVisible(), !c.hidden) << "a hidden run that cannot reach its server ends";
    } else {
        EXPECT_EQ(form.Label1->text(), before);
        EXPECT_TRUE(form.isVisible());
    }
}

// The first parameter is the mode and the second the option, told apart by position alone. "run"
// on its own is therefore a mode and starts nothing, while an empty first parameter followed by
// "run" does start. "hide" must be in lower case: "HIDE" gives an ordinary visible window.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, LaunchModes,
    ::testing::Values(LaunchCase{"NoParameters", {}, "show", "", false, false},
                      LaunchCase{"Hide", {"hide"}, "hide", "", true, true},
                      LaunchCase{"ShowRun", {"show", "run"}, "show", "run", false, true},
                      LaunchCase{"RunAlone", {"run"}, "run", "", false, false},
                      LaunchCase{"EmptyThenRun", {"", "run"}, "", "run", false, true},
                      LaunchCase{"UpperCaseHide", {"HIDE"}, "HIDE", "", false, false},
                      LaunchCase{
                          "ThirdParameterIgnored", {"show", "run", "extra"}, "show", "run", false, true}),
    [](const ::testing::TestParamInfo<LaunchCase> &info) { return std::string(info.param.name); });

TEST(Startup, DesignedControlsExistWithTheirParents) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    // Names are object names, and "TForm1" is the form itself. The parent matters because a
    // child's position is relative to it and the child moves with it.
    const QList<std::pair<QString, QString>> parents = {
        {"CloseImage", "TForm1"},
        {"FormBKTop", "TForm1"},
        {"StateLabel", "TForm1"},
        {"FormMoveLabel", "TForm1"},
        {"FormStateImage", "TForm1"},
        {"LogoLabel", "TForm1"},
        {"Label1", "TForm1"},
        {"Bevel1", "TForm1"},
        {"VerLabel", "TForm1"},
        {"Bevel2", "TForm1"},
        {"Memo1", "TForm1"},
        {"Panel2", "TForm1"},
        {"NowProgressBarImage", "Panel2"},
        {"NowProgressBarLabel", "Panel2"},
        {"Panel1", "TForm1"},
        {"SpeedButton2", "Panel1"},
        {"Panel3", "TForm1"},
        {"SpeedButton1", "Panel3"},
        {"ListView1", "TForm1"},
    };
    for (const auto &[name, parent] : parents) {
        auto *w = form.findChild<QWidget *>(name);
        // Stops the test here, as the next line would use a null pointer.
        ASSERT_NE(w, nullptr) << name.toStdString();
        EXPECT_EQ(w->parentWidget()->objectName(), parent) << name.toStdString();
    }
    EXPECT_EQ(form.SpeedButton2->text(), QString("开始"));
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
    EXPECT_EQ(form.SpeedButton1->text(), QString("取消"));
    EXPECT_FALSE(form.SpeedButton1->isEnabled());
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.ListView1->model()->columnCount(), 4);
    EXPECT_EQ(form.Label1->text(), QString("当前更新状态："));
    EXPECT_EQ(form.VerLabel->text(), QString("升级前请先关闭主程序，并点击“开始”按钮。"));
    EXPECT_EQ(form.CloseImage->pixmap().size(), QSize(158, 18));
    EXPECT_EQ(form.FormBKTop->pixmap().size(), QSize(1, 28));
    EXPECT_EQ(form.NowProgressBarImage->pixmap().size(), QSize(500, 20));
}

TEST(Startup, MovedControlsAndHiddenStorage) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    form.show();
    EXPECT_EQ(form.LogoLabel->geometry(), QRect(8, 8, 150, 15));
    EXPECT_EQ(form.FormStateImage->geometry(), QRect(396, 1, 79, 17));
    EXPECT_EQ(form.FormMoveLabel->geometry(), QRect(0, 0, 485, 28));
    EXPECT_TRUE(form.FormMoveLabel->text().isEmpty());
    EXPECT_EQ(form.StateLabel->geometry(), QRect(8, 385, 469, 14));
    EXPECT_EQ(form.LogoLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(239, 235, 222));
    // The caption buttons lie above the drag label.
    const QObjectList &children = form.children();
    // Qt draws later siblings above earlier ones. The picture at (396, 1) lies within the drag
    // label's 485 by 28 area, so with the order reversed the label would take its clicks.
    EXPECT_GT(children.indexOf(form.FormStateImage), children.indexOf(form.FormMoveLabel));
    // The file table and the two pictures lie beyond the visible window.
    const QRect visible(0, 0, 485, 403);
    // The casts give the three different control types one common type, which the braced list
    // needs.
    for (QWidget *w : {static_cast<QWidget *>(form.ListView1), static_cast<QWidget *>(form.CloseImage),
                       static_cast<QWidget *>(form.FormBKTop)})
        EXPECT_FALSE(visible.intersects(w->geometry()) && w->isVisible()) << w->objectName().toStdString();
    EXPECT_GE(form.ListView1->x(), 485);
    // The rounded window: corners cut, inside kept.
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
    // Coordinates count from 0, so the far corner of a 485 by 403 window is (484, 402).
    EXPECT_FALSE(form.mask().contains(QPoint(484, 402)));
    EXPECT_TRUE(form.mask().contains(QPoint(242, 200)));
    // Only three pixels in from the corner the top edge is already part of the window, which keeps
    // the rounding small.
    EXPECT_TRUE(form.mask().contains(QPoint(3, 0)));
}

TEST(Startup, DirectoriesAndEntryThreeStayAsDesigned) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    EXPECT_EQ(TForm1State::caption(form, Entry::AppDir), install.dir());
    EXPECT_EQ(TForm1State::caption(form, Entry::UpdateDir), install.dir() + "Update/");
    EXPECT_EQ(TForm1State::caption(form, Entry::LanguagesDir), install.dir() + "Languages/");
    EXPECT_TRUE(TForm1State::caption(form, 3).isEmpty());
    EXPECT_FALSE(TForm1State::cancelFlag(form));
    // No manifest before the first Start: every look-up gives its default.
    EXPECT_EQ(TForm1State::manifest(form), nullptr);
    EXPECT_EQ(TForm1State::run(form).ReadInfoString("Version=", "0.00"), QString("0.00"));
}

TEST(Startup, ClosingReleasesTheManifest) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    form.show();
    form.close();
    // Tests of runs that are cut short rely on this null to tell that the window closed.
    EXPECT_EQ(TForm1State::manifest(form), nullptr);
}

} // namespace

namespace {

// A status line mixes Chinese and Latin letters ("正在下载更新文件 1/3：tool.dll"): the face the
// window resolves to carries both, so the line does not switch between unrelated styles.
TEST(Startup, OneFaceCarriesBothChineseAndLatinText) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    // QFont gives the family asked for, QFontInfo the one actually found on this system, and that
    // is the one whose writing systems count.
    const QString family = QFontInfo(form.Label1->font()).family();
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
    EXPECT_TRUE(systems.contains(QFontDatabase::SimplifiedChinese)) << family.toStdString();
    EXPECT_TRUE(systems.contains(QFontDatabase::Latin)) << family.toStdString();
}

// The captions are sized in the designed face while the controls are made, then the window
// takes the face that carries Chinese; an auto-sized caption must follow it, or its end is cut.
TEST(Startup, AutoSizedCaptionsFitTheirTextInTheFaceShown) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    for (const QLabel *label : form.findChildren<EventLabel *>()) {
        // The loop variable is a plain QLabel, which has no autoSize(), hence the cast; labels of
        // fixed size are skipped because their width comes from the design.
        if (static_cast<const EventLabel *>(label)->autoSize()) {
            // Wider than the text is fine; narrower would cut off the end of the caption.
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
        }
    }
}

} // namespace
