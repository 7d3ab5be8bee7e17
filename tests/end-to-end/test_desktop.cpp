// The real program on a desktop with a window manager (openbox on a virtual X server), where
// the main window is an always-on-top tool window: every box must stand above it and take the
// keyboard, so a person can see it and answer it by typing.
#include "support/TempInstall.h"
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString MainWindow = QStringLiteral("Orvendal-更新程序");
const QString BoxCaption = QStringLiteral("提示");
const QString ErrorCaption = QStringLiteral("Orvendal升级程序");

constexpr int BoxWaitMs = 20000;
constexpr int EndWaitMs = 15000;
constexpr int SettleMs = 5000;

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
