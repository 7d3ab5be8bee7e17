// The real program's window on a desktop (openbox or icewm on a virtual X server), where it
// stands: inside the part of the screen the panels leave free whatever the scale, kept there
// when dragged by its caption, its close button working wherever it stands, and its boxes
// over it.
#include "support/AccessibilityBus.h"
#include "support/TempInstall.h"
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString MainWindow = QStringLiteral("Orvendal-更新程序");
const QString BoxCaption = QStringLiteral("提示");
constexpr int WaitMs = 20000;
constexpr int SettleMs = 5000;
// The window's designed size, in the toolkit's pixels.
constexpr int Width = 485;
constexpr int Height = 403;
// Points of the caption strip, in the window's own pixels at scale 1: the title band, clear of
// the logo, and the close button.
const QPoint Caption(250, 14);
const QPoint CloseButton(396 + 60, 9);

std::string shown(const QRect &r) {
    return QStringLiteral("%1x%2 at (%3, %4)")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y())
        .toStdString();
}

const char *desktopName(VirtualDisplay::Desktop desktop) {
    return desktop == VirtualDisplay::WithTaskbar ? "Icewm" : "Openbox";
}

struct PlaceCase {
    const char *name;
    VirtualDisplay::Desktop desktop;
    QSize screen;
    int scale;
    bool silent; // a silent run whose window comes out for its second question
};

void PrintTo(const PlaceCase &c, std::ostream *os) {
    *os << c.name;
}

// Waits until the window stands where the window manager put it (it may still be moving it
// into place as it is first shown).
QRect settledGeometry(const VirtualDisplay &display, const QString &window) {
    QRect last = display.geometry(window);
    const QDeadlineTimer deadline(SettleMs);
    while (!deadline.hasExpired()) {
        QThread::msleep(100);
        const QRect now = display.geometry(window);
        if (now == last && now.height() > 0)
            return now;
        last = now;
    }
    return last;
}

class WindowOnTheScreen : public ::testing::TestWithParam<PlaceCase> {
protected:
    QProcessEnvironment scaled(const VirtualDisplay &display) const {
        QProcessEnvironment env = display.environment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(GetParam().scale));
        return env;
    }
};

TEST_P(WindowOnTheScreen, StandsInsideTheFreeAreaCentredWithItsControlsShown) {
    const PlaceCase &c = GetParam();
    VirtualDisplay display{c.desktop, c.screen};
    UpdateSite site;
    site.publish("8.0", {{"tool.dll", "new tool"}});
    site.install.write("tool.dll", "old tool");
    QFile held(site.install.path("tool.dll"));
    if (c.silent) {
        ASSERT_TRUE(held.open(QIODevice::ReadOnly)); // the file-in-use question, twice
    }
    UpdaterProcess updater(site.install, c.silent ? QStringList{"hide"} : QStringList{"show"},
                           scaled(display));
    if (c.silent) {
        const QString box = display.waitForWindow(updater.pid(), BoxCaption, WaitMs);
        ASSERT_FALSE(box.isEmpty()) << display.serverState().toStdString();
        display.pressKey(box, QStringLiteral("y"));
    }
    const QString window = display.waitForWindow(updater.pid(), MainWindow, WaitMs);
    ASSERT_FALSE(window.isEmpty()) << display.serverState().toStdString();

    const QRect area = display.workArea();
    ASSERT_FALSE(area.isEmpty());
    if (c.desktop == VirtualDisplay::WithTaskbar) {
        ASSERT_LT(area.height(), c.screen.height()) << "icewm's taskbar takes no room";
    }
    const QRect at = settledGeometry(display, window);
    EXPECT_TRUE(area.contains(at)) << "window " << shown(at) << ", free area " << shown(area);
    EXPECT_EQ(at.width(), Width * c.scale);
    // As high as designed where that fits, otherwise as high as the area (the notes pane gives
    // up the rest); centred.
    EXPECT_EQ(at.height(), std::min(Height * c.scale, area.height() / c.scale * c.scale)) << shown(at);
    EXPECT_LE(std::abs(at.center().x() - area.center().x()), c.scale) << shown(at) << " in " << shown(area);
    EXPECT_LE(std::abs(at.center().y() - area.center().y()), c.scale) << shown(at) << " in " << shown(area);
    held.close();
}

INSTANTIATE_TEST_SUITE_P(
    Program, WindowOnTheScreen,
    ::testing::Values(
        PlaceCase{"OpenboxAtScale1", VirtualDisplay::WithWindowManager, {1024, 768}, 1, false},
        PlaceCase{"OpenboxLaptopAtScale2", VirtualDisplay::WithWindowManager, {1280, 800}, 2, false},
        PlaceCase{"IcewmLaptopAtScale2", VirtualDisplay::WithTaskbar, {1280, 800}, 2, false},
        PlaceCase{"IcewmAtScale1", VirtualDisplay::WithTaskbar, {1024, 768}, 1, false},
        // The silent run's window, shown only when it must ask again.
        PlaceCase{"SilentRunsWindowOpenboxAtScale2", VirtualDisplay::WithWindowManager, {1280, 800}, 2, true},
        PlaceCase{"SilentRunsWindowIcewmAtScale2", VirtualDisplay::WithTaskbar, {1280, 800}, 2, true}),
    [](const auto &info) { return std::string(info.param.name); });

class DraggedByItsCaption : public ::testing::TestWithParam<VirtualDisplay::Desktop> {};

// Dragged far past the top and then past the bottom (and the taskbar), the window stops at the
// free area's edges; moved above the screen's top by other means (a window manager or another
// program may do so), its close button still closes it.
TEST_P(DraggedByItsCaption, StaysInsideTheFreeAreaAndItsCloseButtonWorksWhereverItStands) {
    VirtualDisplay display{GetParam(), {1280, 800}};
    TempInstall install;
    UpdaterProcess updater(install, {"show"}, display.environment());
    const QString window = display.waitForWindow(updater.pid(), MainWindow, WaitMs);
    ASSERT_FALSE(window.isEmpty()) << display.serverState().toStdString();
    const QRect area = display.workArea();
    const QRect start = settledGeometry(display, window);
    ASSERT_TRUE(area.contains(start)) << shown(start);

    display.drag(window, Caption, QPoint(start.x() + Caption.x() + 100, area.top() - 300));
    QRect at = settledGeometry(display, window);
    EXPECT_EQ(at.top(), area.top()) << "dragged up: " << shown(at);
    EXPECT_EQ(at.left(), start.left() + 100) << "dragged up: " << shown(at);

    display.drag(window, Caption, QPoint(start.x() + Caption.x(), area.bottom() + 300));
    at = settledGeometry(display, window);
    EXPECT_EQ(at.bottom(), area.bottom()) << "dragged down: " << shown(at) << " in " << shown(area);

    // Its top a pixel above the screen's edge, the close button under the pointer. Openbox
    // puts a window there when asked; icewm keeps every window on the screen itself.
    if (GetParam() != VirtualDisplay::WithWindowManager)
        return;
    QProcess move;
    move.setProcessEnvironment(display.environment());
    move.start(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                                           QString::number(start.x()), QStringLiteral("-1")});
    move.waitForFinished(10000);
    const QDeadlineTimer moved(SettleMs);
    while (display.geometry(window).top() != -1 && !moved.hasExpired())
        QThread::msleep(50);
    ASSERT_EQ(display.geometry(window).top(), -1) << "the window was not moved above the screen";
    display.click(window, CloseButton.x(), CloseButton.y());
    ASSERT_TRUE(updater.waitForEnd(SettleMs)) << "the close button did nothing";
    EXPECT_EQ(updater.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Program, DraggedByItsCaption,
                         ::testing::Values(VirtualDisplay::WithWindowManager, VirtualDisplay::WithTaskbar),
                         [](const auto &info) { return std::string(desktopName(info.param)); });

// Start after start, with another window open, the window stands centred, assistive
// technology is told where it stands, and its box opens over it: never in the screen's corner,
// where the toolkit once believed the window to be.
TEST(BoxesNextToTheWindow, OpenOverTheWindowStartAfterStart) {
    constexpr int Starts = 25;
    VirtualDisplay display{VirtualDisplay::WithWindowManager};
    AccessibilityBus bus;
    OtherProgramWindow other(display);
    ASSERT_FALSE(other.id.isEmpty()) << display.serverState().toStdString();
    UpdateSite site;
    site.publish("8.0", {{"tool.dll", "same"}});
    site.install.write("tool.dll", "same"); // already current: Start leads to one box
    const QRect area = display.workArea();
    int misplaced = 0;
    for (int start = 0; start < Starts; ++start) {
        UpdaterProcess updater(site.install, {"show"}, bus.environment(display.environment()));
        const QString window = display.waitForWindow(updater.pid(), MainWindow, WaitMs);
        ASSERT_FALSE(window.isEmpty()) << "start " << start << ": " << display.serverState().toStdString();
        const QRect windowAt = settledGeometry(display, window);
        const bool centred = std::abs(windowAt.center().x() - area.center().x()) <= 1 &&
                             std::abs(windowAt.center().y() - area.center().y()) <= 1;
        const QList<AccessibilityBus::Node> tree = bus.tree(updater.pid(), display.environment());
        const AccessibilityBus::Node *frame = AccessibilityBus::find(tree, "frame", MainWindow);
        ASSERT_NE(frame, nullptr) << AccessibilityBus::shown(tree);
        const bool told = frame->extents == windowAt;

        display.pressKey(window, QStringLiteral("Return")); // Start, which has the keyboard
        const QString box = display.waitForWindow(updater.pid(), BoxCaption, WaitMs);
        ASSERT_FALSE(box.isEmpty()) << "start " << start << ": Start led to no box";
        const QRect boxAt = settledGeometry(display, box);
        // The box is centred over the window; its frame's caption may take it down a little.
        const QPoint off = boxAt.center() - windowAt.center();
        const bool over = std::abs(off.x()) <= 30 && std::abs(off.y()) <= 30;
        if (!centred || !told || !over) {
            ++misplaced;
            ADD_FAILURE() << "start " << start << ": window " << shown(windowAt) << ", told as "
                          << shown(frame->extents) << ", box " << shown(boxAt);
        }
        display.pressKey(box, QStringLiteral("Return"));
        ASSERT_TRUE(display.waitForWindowGone(updater.pid(), BoxCaption, SettleMs));
    }
    EXPECT_EQ(misplaced, 0) << "of " << Starts << " starts";
}

} // namespace
