// The real program on a desktop (openbox on a virtual X server), read over AT-SPI as a screen
// reader reads it: what the window says and which buttons can be pressed once a run has ended
// and the window stays, and what the last box of a run gives the user.
#include "support/AccessibilityBus.h"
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
const QString Start = QStringLiteral("开始");
const QString Cancel = QStringLiteral("取消");
constexpr int BoxWaitMs = 20000;

// How the road is prepared, the boxes it reaches with the key that answers each, and what the
// status line says after the last one.
struct EndCase {
    const char *name;
    QMap<QString, QString> manifest;
    bool held;           // another program holds the installed file open
    bool configReadOnly; // Config.ini cannot be written
    QList<QPair<QString, const char *>> boxes;
    QString status;
};

void PrintTo(const EndCase &c, std::ostream *os) {
    *os << c.name;
}

class AfterTheRunEnded : public ::testing::TestWithParam<EndCase> {};

TEST_P(AfterTheRunEnded, TheWindowSaysHowAndOnlyStartCanBePressed) {
    const EndCase &c = GetParam();
    VirtualDisplay display{VirtualDisplay::WithWindowManager};
    AccessibilityBus bus;
    UpdateSite site;
    site.publish("6.0", {{"tool.dll", "new tool"}}, c.manifest);
    site.install.write("tool.dll", "old tool");
    QFile held(site.install.path("tool.dll"));
    if (c.held) {
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    }
    if (c.configReadOnly)
        QFile::setPermissions(site.install.path("Config.ini"), QFile::ReadOwner | QFile::ReadGroup);
    UpdaterProcess updater(site.install, {"show", "run"}, bus.environment(display.environment()));

    for (const auto &[caption, key] : c.boxes) {
        const QString box = display.waitForWindow(updater.pid(), caption, BoxWaitMs);
        ASSERT_FALSE(box.isEmpty()) << "no box \"" << caption.toStdString() << "\"; "
                                    << display.serverState().toStdString();
        display.pressKey(box, QString::fromLatin1(key));
        ASSERT_TRUE(display.waitForWindowGone(updater.pid(), caption, 5000));
    }

    // The window settles as the event loop gets back to it; a screen reader reads it then.
    QList<AccessibilityBus::Node> tree;
    const auto settled = [&] {
        const AccessibilityBus::Node *start = AccessibilityBus::find(tree, "push button", Start);
        const AccessibilityBus::Node *cancel = AccessibilityBus::find(tree, "push button", Cancel);
        return AccessibilityBus::find(tree, "status bar", c.status) && start &&
               start->states.contains("enabled") && cancel && !cancel->states.contains("enabled");
    };
    const QDeadlineTimer deadline(10000);
    do {
        tree = bus.tree(updater.pid(), display.environment());
    } while (!settled() && !deadline.hasExpired());
    EXPECT_TRUE(settled()) << "status \"" << c.status.toStdString() << "\", Start enabled, Cancel disabled:\n"
                           << AccessibilityBus::shown(tree);
    EXPECT_FALSE(updater.waitForEnd(500)) << "the window stays for another Start";
    held.close();
}

INSTANTIATE_TEST_SUITE_P(Program, AfterTheRunEnded,
                         ::testing::Values(
                             // No to the file in use: the previous files are back and the run is cancelled.
                             EndCase{"NoToAFileInUse",
                                     {},
                                     true,
                                     false,
                                     {{BoxCaption, "Return"}, {BoxCaption, "Escape"}},
                                     QStringLiteral("升级操作服务器忙或手动取消，请稍后再试！")},
                             // An error report ends the run: during the planning, and at the commit.
                             EndCase{"ErrorInThePlanning",
                                     {{"FtpFileCount=", "two"}},
                                     false,
                                     false,
                                     {{ErrorCaption, "Return"}},
                                     QStringLiteral("升级因错误而停止，请按错误提示处理后再试！")},
                             EndCase{"ConfigurationThatCannotBeWritten",
                                     {},
                                     false,
                                     true,
                                     {{BoxCaption, "Return"}, {ErrorCaption, "Return"}},
                                     QStringLiteral("升级因错误而停止，请按错误提示处理后再试！")}),
                         [](const auto &info) { return std::string(info.param.name); });

// The download page where no browser can be opened: the address is in a box, as text to
// select and copy, and the program ends once the box is answered.
TEST(DownloadPageWithoutABrowser, GivesTheAddressToCopy) {
    VirtualDisplay display{VirtualDisplay::WithWindowManager};
    AccessibilityBus bus;
    UpdateSite site;
    const QString page = QStringLiteral("http://127.0.0.1:9/orvendal/download.html");
    site.publish("6.1", {{"tool.dll", "new tool"}}, {{"Mode=", "1"}, {"OpenUrl=", page}});
    site.install.write("tool.dll", "old tool");
    QProcessEnvironment environment = bus.environment(display.environment());
    // No program that opens pages: neither xdg-open nor a desktop's own.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
    environment.remove(QStringLiteral("BROWSER"));
    UpdaterProcess updater(site.install, {"show", "run"}, environment);

    const QString question = display.waitForWindow(updater.pid(), BoxCaption, BoxWaitMs);
    ASSERT_FALSE(question.isEmpty()) << display.serverState().toStdString();
    // Again, should the key have come before the box took the keyboard (a loaded machine). The
    // box with the address has the same caption: the question is gone when its own window is.
    const auto questionShown = [&] {
        for (const VirtualDisplay::Window &w : display.shownWindows(updater.pid())) {
            if (w.id == question)
                return true;
        }
        return false;
    };
    bool answered = false;
    for (int tries = 0; tries < 5 && !answered; ++tries) {
        display.pressKey(question, QStringLiteral("y"));
        for (int polls = 0; polls < 20 && questionShown(); ++polls)
            QThread::msleep(50);
        answered = !questionShown();
    }
    ASSERT_TRUE(answered) << "the download page question took no answer";
    QString address;
    for (int polls = 0; polls < BoxWaitMs / 50 && address.isEmpty(); ++polls) {
        for (const VirtualDisplay::Window &w : display.shownWindows(updater.pid()))
            address = w.title == BoxCaption && w.id != question ? w.id : address;
        if (address.isEmpty())
            QThread::msleep(50);
    }
    ASSERT_FALSE(address.isEmpty()) << "no box gives the address; the program "
                                    << (updater.running() ? "runs" : "ended");

    // A label takes the focus only where its text can be selected (and copied).
    const QList<AccessibilityBus::Node> tree = bus.tree(updater.pid(), display.environment());
    bool given = false;
    for (const AccessibilityBus::Node &node : tree)
        given |= node.role == "label" && node.name.contains(page) && node.states.contains("focusable");
    EXPECT_TRUE(given) << "the address is not in the box as text to select:\n"
                       << AccessibilityBus::shown(tree);
    display.typeKey(QStringLiteral("Return"));
    ASSERT_TRUE(updater.waitForEnd(15000)) << "the download page's road ends the program";
    EXPECT_EQ(updater.exitCode(), 0);
}

} // namespace
