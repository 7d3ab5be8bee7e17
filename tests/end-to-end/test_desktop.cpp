// The real program on a desktop with a window manager (openbox on a virtual X server), where
// the main window is an always-on-top tool window: every box must stand above it and take the
// keyboard, so a person can see it and answer it by typing.
#include "support/RunOutcomes.h"
#include "support/TempInstall.h"
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString MainWindow = QStringLiteral("Orvendal-更新程序");
const QString BoxCaption = QStringLiteral("提示");
const QString ErrorCaption = QStringLiteral("Orvendal升级程序");

constexpr int BoxWaitMs = 20000;
constexpr int EndWaitMs = 15000;
constexpr int SettleMs = 5000;
// Where a person clicks the close button of the caption strip.
const QPoint CloseButton(396 + 60, 9);

// A box the run reaches, and the key a person types to answer it.
struct Step {
    QString caption;
    const char *key;
    bool overWindow = true; // the main window is shown under the box
};

struct BoxCase {
    const char *name;
    QMap<QString, QString> manifest;
    QStringList params;
    bool current;      // the installed file is already the new one
    bool held;         // another program holds the installed file open
    QList<Step> steps; // the boxes in the order they come
    bool ends;         // the program ends after the last answer
    const char *after; // the installed file's bytes at the end
};

void PrintTo(const BoxCase &c, std::ostream *os) {
    *os << c.name;
}

class BoxesOnADesktop : public ::testing::TestWithParam<BoxCase> {
protected:
    VirtualDisplay display{VirtualDisplay::WithWindowManager};

    // Waits until the window manager stacks `box` above `window` (or above everything, without
    // one) and gives it the keyboard; a box placed below the window, or left without the focus,
    // cannot be seen or typed to.
    void expectAboveAndFocused(const QString &box, const QString &window) {
        const QDeadlineTimer deadline(SettleMs);
        QStringList stack;
        QString focused;
        do {
            stack = display.stacking();
            focused = display.focusedWindow();
            const bool above = window.isEmpty()
                                   ? !stack.isEmpty() && stack.last() == box
                                   : stack.indexOf(window) >= 0 && stack.indexOf(box) > stack.indexOf(window);
            if (above && focused == box)
                return;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        ADD_FAILURE() << "box " << box.toStdString() << " over window " << window.toStdString()
                      << ": stacking (bottom to top) " << stack.join(u' ').toStdString() << ", focus on "
                      << focused.toStdString();
    }
};

TEST_P(BoxesOnADesktop, StandAboveTheWindowTakeTheKeyboardAndAnswerTheirKeys) {
    const BoxCase &c = GetParam();
    UpdateSite site;
    site.publish("8.0", {{"tool.dll", "new tool"}}, c.manifest);
    site.install.write("tool.dll", c.current ? "new tool" : "old tool");
    QFile held(site.install.path("tool.dll"));
    if (c.held) {
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    }
    UpdaterProcess updater(site.install, c.params, display.environment());

    for (const Step &step : c.steps) {
        const QString box = display.waitForWindow(updater.pid(), step.caption, BoxWaitMs);
        ASSERT_FALSE(box.isEmpty()) << "no box \"" << step.caption.toStdString() << "\" appeared; "
                                    << display.serverState().toStdString();
        // A silent run asks before it shows its window; the box then stands above everything.
        const QString window =
            step.overWindow ? display.waitForWindow(updater.pid(), MainWindow, BoxWaitMs) : QString();
        ASSERT_EQ(window.isEmpty(), !step.overWindow) << "the window is not shown under its box";
        expectAboveAndFocused(box, window);
        display.typeKey(QString::fromLatin1(step.key)); // to whatever has the keyboard
        ASSERT_TRUE(display.waitForWindowGone(updater.pid(), step.caption, SettleMs))
            << "the key " << step.key << " did not answer the box";
    }
    if (c.ends) {
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the program must end after the last box";
        EXPECT_EQ(updater.exitCode(), 0);
    } else {
        EXPECT_FALSE(updater.waitForEnd(1500)) << "the window stays for another Start";
    }
    held.close();
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Program, BoxesOnADesktop,
    ::testing::Values(
        // N answers No: nothing is installed and the program ends.
        BoxCase{
            "InstallationQuestion", {}, {"show", "run"}, false, false, {{BoxCaption, "n"}}, true, "old tool"},
        // A silent run asks before it shows its window, then shows it to go on; a box asked
        // after that stands above the window.
        BoxCase{"SilentRun",
                {},
                {"hide"},
                false,
                true,
                {{BoxCaption, "y", false}, {BoxCaption, "n"}},
                false,
                "old tool"},
        // Y answers Yes; the file is in use, and N leaves it as it was.
        BoxCase{"FileInUse",
                {},
                {"show", "run"},
                false,
                true,
                {{BoxCaption, "y"}, {BoxCaption, "n"}},
                false,
                "old tool"},
        BoxCase{
            "AlreadyCurrent", {}, {"show", "run"}, true, false, {{BoxCaption, "Return"}}, false, "new tool"},
        BoxCase{"DownloadPage",
                {{"Mode=", "1"}},
                {"show", "run"},
                false,
                false,
                {{BoxCaption, "n"}},
                true,
                "old tool"},
        BoxCase{"DownloadFailure",
                {{"FtpPort=", "1"}},
                {"show", "run"},
                false,
                false,
                {{BoxCaption, "n"}},
                true,
                "old tool"},
        BoxCase{"ErrorReport",
                {{"FtpFileCount=", "two"}},
                {"show", "run"},
                false,
                false,
                {{ErrorCaption, "Escape"}},
                false,
                "old tool"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The caption's close button has a key: Esc closes the window, which ends the program.
TEST(KeyboardOnADesktop, EscClosesTheWindow) {
    VirtualDisplay display{VirtualDisplay::WithWindowManager};
    TempInstall install;
    UpdaterProcess updater(install, {}, display.environment());
    const QString window = display.waitForWindow(updater.pid(), MainWindow, BoxWaitMs);
    ASSERT_FALSE(window.isEmpty()) << display.serverState().toStdString();
    display.pressKey(window, QStringLiteral("Escape"));
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "Esc must close the window and end the program";
    EXPECT_EQ(updater.exitCode(), 0);
}

} // namespace

namespace {

// Every way a person closes the window: the caption's close button, its key, and the window
// manager's own ways (its Alt+F4, and the Close of a taskbar or window menu, which asks it
// with _NET_CLOSE_WINDOW). Each is the close button's: the run is cancelled and the program
// ends at once, letting go of the installation.
enum class CloseWay { CloseButton, Escape, AltF4, WindowManagerClose };

// Where the files trickle from: the FTP server, or a web server (the manifest's DownloadUrl).
enum class Road { Ftp, Http };

struct CloseCase {
    const char *name;
    CloseWay way;
    Road road = Road::Ftp;
};

void PrintTo(const CloseCase &c, std::ostream *os) {
    *os << c.name;
}

class ClosingTheWindow : public ::testing::TestWithParam<CloseCase> {
protected:
    VirtualDisplay display{VirtualDisplay::WithWindowManager};

    // Closes the window the case's way and waits for the program to end. A product waiting
    // for the updater waits for the program, not for its window: the program must be gone
    // within half a second of the window.
    void closeAndExpectTheEnd(UpdaterProcess &updater, const QString &window) {
        QElapsedTimer clock;
        clock.start();
        switch (GetParam().way) {
        case CloseWay::CloseButton:
            display.click(window, CloseButton.x(), CloseButton.y());
            break;
        case CloseWay::Escape:
            display.pressKey(window, QStringLiteral("Escape"));
            break;
        case CloseWay::AltF4:
            display.pressKey(window, QStringLiteral("alt+F4"));
            break;
        case CloseWay::WindowManagerClose:
            display.closeThroughWindowManager(window);
            break;
        }
        qint64 gone = -1;
        qint64 ended = -1;
        while (clock.elapsed() < EndWaitMs) {
            if (gone < 0 && display.shownWindows(updater.pid()).isEmpty())
                gone = clock.elapsed();
            if (updater.waitForEnd(10)) {
                ended = clock.elapsed();
                break;
            }
        }
        ASSERT_GE(ended, 0) << "the program went on after its window was closed";
        if (gone < 0)
            gone = ended;
        // Not a benchmark: bounds that a run going on unseen, or waiting out its pauses, breaks.
        EXPECT_LT(ended, 3000) << "the run must stop at once";
        EXPECT_LT(ended - gone, 500) << "the program ended " << ended - gone << " ms after its window went";
        EXPECT_EQ(updater.exitCode(), 0);
    }

    // The installation is free again: the next updater shows its window and is not refused.
    void expectTheNextUpdaterNotRefused(const TempInstall &install) {
        UpdaterProcess next(install, {"show"}, display.environment());
        EXPECT_FALSE(display.waitForWindow(next.pid(), MainWindow, BoxWaitMs).isEmpty());
        EXPECT_TRUE(display.waitForWindow(next.pid(), BoxCaption, 1000).isEmpty())
            << "the next updater was refused as a second one";
        EXPECT_FALSE(next.waitForEnd(500));
    }
};

using ClosingDuringADownload = ClosingTheWindow;

TEST_P(ClosingDuringADownload, CancelsTheRunAndEndsTheProgramAtOnce) {
    // 2 MiB at 16 KiB a second (FTP) or a byte every 10 ms (HTTP): minutes of download, which
    // only a stop cuts short.
    FtpServerOptions slow;
    slow.throttleBytesPerSecond = 16 * 1024;
    UpdateSite site(slow, true);
    const QByteArray big(2 * 1024 * 1024, 'b');
    if (GetParam().road == Road::Ftp) {
        site.publish("8.0", {{"big.bin", big}});
    } else {
        site.http.writeFile("release/big.bin", big);
        HttpRoute trickle;
        trickle.dripSeconds = 0.01;
        site.http.setRoute("/release/big.bin", trickle);
        site.publish("8.0", {{"big.bin", big}}, {{"DownloadUrl=", site.http.url("/release/")}});
    }
    site.install.write("big.bin", "old");
    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
    const QString window = display.waitForWindow(updater.pid(), MainWindow, BoxWaitMs);
    ASSERT_FALSE(window.isEmpty()) << display.serverState().toStdString();
    const auto downloading = [&] {
        if (GetParam().road == Road::Ftp)
            return !site.ftp.commands("RETR").isEmpty();
        return !site.http.requests().filter("/release/big.bin").isEmpty();
    };
    const QDeadlineTimer underWay(BoxWaitMs);
    while (!downloading() && !underWay.hasExpired())
        QThread::msleep(50);
    ASSERT_TRUE(downloading()) << "the download never began";
    QThread::msleep(500); // bytes are trickling in

    closeAndExpectTheEnd(updater, window);
    // The close button's outcome, and no question answered by nobody.
    EXPECT_EQ(recordedOutcomes(site.install), QStringList{"cancelled"})
        << site.install.read("Update/update.log").toStdString();
    EXPECT_EQ(site.install.read("big.bin"), QByteArray("old"));
    EXPECT_FALSE(site.install.exists("big.bin.bak"));
    expectTheNextUpdaterNotRefused(site.install);
}

INSTANTIATE_TEST_SUITE_P(
    Program, ClosingDuringADownload,
    ::testing::Values(CloseCase{"CloseButton", CloseWay::CloseButton}, CloseCase{"Escape", CloseWay::Escape},
                      CloseCase{"AltF4", CloseWay::AltF4},
                      CloseCase{"WindowManagerClose", CloseWay::WindowManagerClose},
                      CloseCase{"WindowManagerCloseOverHttp", CloseWay::WindowManagerClose, Road::Http}),
    [](const auto &info) { return std::string(info.param.name); });

using ClosingDuringTheInstallation = ClosingTheWindow;

// Closed just after Yes, while the installation's first pauses run: the run puts everything
// back and ends, without waiting out the pauses ahead of it.
TEST_P(ClosingDuringTheInstallation, PutsThePreviousFilesBackAndEndsAtOnce) {
    UpdateSite site({}, true);
    site.publish("8.0", {{"one.dll", "new one"}, {"two.dll", "new two"}});
    site.install.write("one.dll", "old one");
    site.install.write("two.dll", "old two");
    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
    const QString box = display.waitForWindow(updater.pid(), BoxCaption, BoxWaitMs);
    ASSERT_FALSE(box.isEmpty()) << "no question before installing; " << display.serverState().toStdString();
    const QString window = display.waitForWindow(updater.pid(), MainWindow, BoxWaitMs);
    ASSERT_FALSE(window.isEmpty());
    display.pressKey(box, QStringLiteral("y"));
    ASSERT_TRUE(display.waitForWindowGone(updater.pid(), BoxCaption, SettleMs));

    closeAndExpectTheEnd(updater, window);
    EXPECT_EQ(recordedOutcomes(site.install),
              QStringList{"cancelled during the installation; the previous files are back"})
        << site.install.read("Update/update.log").toStdString();
    EXPECT_EQ(site.install.read("one.dll"), QByteArray("old one"));
    EXPECT_EQ(site.install.read("two.dll"), QByteArray("old two"));
    EXPECT_FALSE(site.install.exists("one.dll.bak"));
    expectTheNextUpdaterNotRefused(site.install);
}

INSTANTIATE_TEST_SUITE_P(Program, ClosingDuringTheInstallation,
                         ::testing::Values(CloseCase{"Escape", CloseWay::Escape},
                                           CloseCase{"AltF4", CloseWay::AltF4},
                                           CloseCase{"WindowManagerClose", CloseWay::WindowManagerClose}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

class SilentRunsQuestion : public ::testing::TestWithParam<VirtualDisplay::Desktop> {};

// A silent run asks before its window is shown, and the updater waits for the answer: its box
// must not be lost behind another program's window that a person clicks into, and where the
// desktop has a taskbar, the box has a button there.
TEST_P(SilentRunsQuestion, StaysAboveAWindowClickedIntoAndHasATaskbarButton) {
    VirtualDisplay display{GetParam()};
    OtherProgramWindow other(display);
    ASSERT_FALSE(other.id.isEmpty()) << display.serverState().toStdString();
    const int buttonsBefore = display.taskbarButtons();
    if (GetParam() == VirtualDisplay::WithTaskbar) {
        ASSERT_GE(buttonsBefore, 1) << "the other window has no button on the taskbar";
    }
    UpdateSite site;
    site.publish("8.0", {{"tool.dll", "new tool"}});
    site.install.write("tool.dll", "old tool");
    QFile held(site.install.path("tool.dll")); // the file-in-use question
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    UpdaterProcess updater(site.install, {"hide"}, display.environment());
    const QString box = display.waitForWindow(updater.pid(), BoxCaption, BoxWaitMs);
    ASSERT_FALSE(box.isEmpty()) << display.serverState().toStdString();
    ASSERT_TRUE(display.waitForWindow(updater.pid(), MainWindow, 0).isEmpty()) << "the question comes first";

    EXPECT_TRUE(display.windowStates(box).contains(QStringLiteral("_NET_WM_STATE_ABOVE")))
        << display.windowStates(box).join(u' ').toStdString();
    EXPECT_FALSE(display.windowStates(box).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    if (GetParam() == VirtualDisplay::WithTaskbar) {
        EXPECT_EQ(display.taskbarButtons(), buttonsBefore + 1) << "the box has no button on the taskbar";
    }

    // The person clicks into the other window, under the box: it takes the keyboard, the box
    // stays above it.
    const QRect boxAt = display.geometry(box);
    const QRect otherAt = display.geometry(other.id);
    QPoint inOther(otherAt.left() + 10, otherAt.top() + 10);
    for (int x = otherAt.left() + 10; x < otherAt.right() && boxAt.contains(inOther); x += 10)
        inOther.setX(x);
    ASSERT_FALSE(boxAt.contains(inOther)) << "the box covers the other window";
    display.clickOnScreen(inOther);
    const QDeadlineTimer clicked(SettleMs);
    while (display.focusedWindow() == box && !clicked.hasExpired())
        QThread::msleep(50);
    const QStringList stack = display.stacking();
    EXPECT_GT(stack.indexOf(box), stack.indexOf(other.id))
        << "the box went under the window clicked into: stacking (bottom to top) "
        << stack.join(u' ').toStdString();

    // Still the question it was: found and answered, and the run shows its window to go on.
    display.pressKey(box, QStringLiteral("y"));
    EXPECT_FALSE(display.waitForWindow(updater.pid(), MainWindow, BoxWaitMs).isEmpty())
        << "the answer did not reach the run";
    held.close();
}

INSTANTIATE_TEST_SUITE_P(Program, SilentRunsQuestion,
                         ::testing::Values(VirtualDisplay::WithWindowManager, VirtualDisplay::WithTaskbar),
                         [](const auto &info) {
                             return std::string(info.param == VirtualDisplay::WithTaskbar ? "Icewm"
                                                                                          : "Openbox");
                         });

} // namespace
