// Progress, the pacing pause, cancel and the abort routine.
#include "support/FormState.h"
#include "support/TempInstall.h"

#include "config/CaptionEntries.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(Progress, BarWidthAndLabelFollowThePercentage) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    const QList<std::pair<int, int>> widths = {{0, 0},    {5, 21},   {10, 43},  {15, 64},
                                               {20, 86},  {50, 215}, {55, 237}, {60, 258},
                                               {85, 366}, {90, 387}, {95, 409}, {100, 431}};
    for (const auto &[percent, width] : widths) {
        TForm1State::run(form).context().SetProgress(percent, 0);
        EXPECT_EQ(form.NowProgressBarImage->width(), width) << percent;
        EXPECT_EQ(form.NowProgressBarLabel->text(), QString::number(percent) + "%");
    }
}

// A file's transfer is told in the bar's tooltip and description, the time left as minutes and
// seconds once it is known; the bar's next step ends it.
TEST(Progress, TheBarTellsAFilesTransferUntilItsNextStep) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    const QLocale locale;
    const QString kib = locale.formattedDataSize(512 * 1024);
    const QString mib = locale.formattedDataSize(3 * 1024 * 1024);
    struct Case {
        qint64 done, size, secondsLeft;
        QString told;
    };
    for (const Case &c :
         {Case{512 * 1024, 3 * 1024 * 1024, -1, "已下载 " + kib + "，共 " + mib},
          Case{512 * 1024, 3 * 1024 * 1024, 65, "已下载 " + kib + "，共 " + mib + "，约剩 1:05"},
          Case{512 * 1024, 3 * 1024 * 1024, 7, "已下载 " + kib + "，共 " + mib + "，约剩 0:07"},
          Case{512 * 1024, 0, -1, QString()}}) {
        TForm1State::run(form).context().SetProgress(20, 0);
        TForm1State::showTransfer(form, c.done, c.size, c.secondsLeft);
        EXPECT_EQ(form.Panel2->toolTip(), c.told) << c.secondsLeft;
        EXPECT_EQ(form.Panel2->accessibleDescription(), c.told) << c.secondsLeft;
    }
    TForm1State::showTransfer(form, 1, 2, 0);
    TForm1State::run(form).context().SetProgress(30, 0);
    EXPECT_EQ(form.Panel2->toolTip(), QString());
    EXPECT_EQ(form.Panel2->accessibleDescription(), QString());
}

TEST(Progress, APauseWithoutWaitProcessesNothing) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    TForm1State::run(form).context().SetProgress(50, 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(form.NowProgressBarImage->width(), 215);
}

TEST(Progress, TheRealPauseLastsItsTimeAndKeepsTheWindowAlive) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    form.show();
    form.SpeedButton1->setEnabled(true);
    // A click on Cancel while the phase is paused is handled during the pause.
    QTimer::singleShot(100, form.SpeedButton1, &QToolButton::click);
    QElapsedTimer clock;
    clock.start();
    TForm1State::run(form).context().SetProgress(5, 500);
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(TForm1State::cancelFlag(form));
    EXPECT_EQ(form.NowProgressBarImage->width(), 21);
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("5%"));
}

TEST(Progress, CancelOnlyRaisesTheFlagAndTwiceIsOnce) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    const QString status = form.Label1->text();
    form.SpeedButton1Click(form.SpeedButton1);
    form.SpeedButton1Click(form.SpeedButton1);
    EXPECT_TRUE(TForm1State::cancelFlag(form));
    EXPECT_EQ(form.Label1->text(), status);
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
}

TEST(Progress, StopUpdatePutsTheWindowBackToWaiting) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    form.SpeedButton1->setEnabled(true);
    form.SpeedButton2->setEnabled(false);
    TForm1State::run(form).context().SetProgress(60, 0);
    form.Memo1->setPlainText("kept");
    form.VerLabel->setText("kept too");
    TForm1State::run(form).context().files.append({"a.dll", "0123456789ABCDEF", FileStatus::Ready, ""});
    form.SpeedButton1Click(form.SpeedButton1);

    TForm1State::run(form).context().StopUpdate();

    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2));
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("0%"));
    EXPECT_EQ(form.NowProgressBarImage->width(), 0);
    EXPECT_FALSE(form.SpeedButton1->isEnabled());
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
    EXPECT_TRUE(TForm1State::cancelFlag(form)) << "only the next Start clears the request";
    EXPECT_EQ(TForm1State::listRows(form), 1);
    EXPECT_EQ(form.Memo1->toPlainText(), QString("kept"));
    EXPECT_EQ(form.VerLabel->text(), QString("kept too"));
}

} // namespace
