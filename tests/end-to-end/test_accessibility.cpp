// The real program read over AT-SPI as a screen reader reads it: every control has a role and a
// name that match what it shows, in the language of the texts; on a desktop, the keyboard starts
// on Start, and what a run comes to is heard as it happens.
#include "support/AccessibilityBus.h"
#include "support/TempInstall.h"
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// One language's texts as the bus should give them. The instances below fill it by position, so a
// field added or moved here must be added or moved in both initializers too, or texts are compared
// with the wrong controls.
struct Expected {
    // Must not be null, since its first character is read to tell the cases apart. When set, it is
    // at once the stem of the .lng file, the Name in the configuration and the suffix of the
    // test's name.
    const char *language; // empty: the built-in texts
    QString application;
    QString window;
    QString start;
    QString cancel;
    QString notes;
    QString status;
    QString progress;
    QString minimize;
    QString close;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Expected;
// otherwise a failure shows the struct's raw bytes.
void PrintTo(const Expected &c, std::ostream *os) {
    *os << (*c.language ? c.language : "built-in");
}

class Accessibility : public ::testing::TestWithParam<Expected> {};

// Tells only that at least one such node exists; a control announced twice still passes, which is
// why the progress bars are counted separately.
bool has(const QList<AccessibilityBus::Node> &tree, const QString &role, const QString &name) {
    return AccessibilityBus::find(tree, role, name) != nullptr;
}

TEST_P(Accessibility, EveryControlHasTheRoleAndNameOfWhatItShows) {
    const Expected &c = GetParam();
    VirtualDisplay display;
    AccessibilityBus bus;
    TempInstall install;
    // A language needs both its file in the installation and the configuration naming it. With an
    // empty language neither is written, so the program falls back on its built-in texts.
    if (*c.language) {
        QFile file(QStringLiteral(TEST_SUPPORT_DIR "/../../Languages/") + c.language +
                   QStringLiteral(".lng"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        install.write(QStringLiteral("Languages/") + c.language + QStringLiteral(".lng"), file.readAll());
        install.writeConfig(QString(), QByteArray("[Language]\r\nName=") + c.language + "\r\n");
    }
    // Declared last, so it is destroyed before the installation, the bus and the display it runs
    // on.
    UpdaterProcess updater(install, {}, bus.environment(display.environment()));
    ASSERT_FALSE(display.waitForWindow(updater.pid(), c.window, 15000).isEmpty());

    // Read only once the window is up. Every check below uses this one snapshot, so they all speak
    // of the same moment.
    const QList<AccessibilityBus::Node> tree = bus.tree(updater.pid(), display.environment());
    // An assertion, not an expectation: first() on an empty list is invalid, and so is at(1) below
    // on a list of one.
    ASSERT_FALSE(tree.isEmpty()) << "the program is not on the accessibility bus";
    EXPECT_EQ(tree.first().role, QStringLiteral("application"));
    EXPECT_EQ(tree.first().name, c.application);
    // The window is a window, not a filler.
    ASSERT_GE(tree.size(), 2);
    EXPECT_EQ(tree.at(1).role, QStringLiteral("frame")) << AccessibilityBus::shown(tree);
    EXPECT_EQ(tree.at(1).name, c.window);

    EXPECT_TRUE(has(tree, "push button", c.start)) << AccessibilityBus::shown(tree);
    EXPECT_TRUE(has(tree, "push button", c.cancel)) << AccessibilityBus::shown(tree);
    EXPECT_TRUE(has(tree, "text", c.notes)) << AccessibilityBus::shown(tree);
    EXPECT_TRUE(has(tree, "status bar", c.status)) << AccessibilityBus::shown(tree);
    EXPECT_TRUE(has(tree, "push button", c.minimize)) << AccessibilityBus::shown(tree);
    EXPECT_TRUE(has(tree, "push button", c.close)) << AccessibilityBus::shown(tree);
    // One progress bar with its value; its picture and percentage are not announced apart.
    int bars = 0;
    for (const AccessibilityBus::Node &node : tree) {
        if (node.role == QStringLiteral("progress bar")) {
            ++bars;
            EXPECT_EQ(node.name, c.progress);
            // The program was started without parameters and nobody pressed Start, so the bar
            // still stands at zero.
            EXPECT_EQ(node.value, QStringLiteral("0"));
        }
        EXPECT_NE(node.name, QStringLiteral("0%")) << "the percentage is part of the bar";
        // Only the top levels are held to this; a filler deeper in the tree is allowed.
        if (node.depth <= 2) {
            EXPECT_NE(node.role, QStringLiteral("filler")) << AccessibilityBus::shown(tree);
        }
    }
    EXPECT_EQ(bars, 1) << AccessibilityBus::shown(tree);
    // The file table's list view is storage that is never shown, not a control to land on.
    for (const AccessibilityBus::Node &node : tree) {
        // Matching on a part of the role also catches kinds such as "table cell" or "tree table";
        // "column header" holds neither word and needs its own comparison.
        EXPECT_FALSE(node.role.contains(QLatin1String("table")) ||
                     node.role.contains(QLatin1String("tree")) || node.role == QLatin1String("column header"))
            << AccessibilityBus::shown(tree);
    }
}

// The suffix is "BuiltIn" where PrintTo writes "built-in", because a gtest name may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Program, Accessibility,
    ::testing::Values(Expected{"", "Orvendal升级程序", "Orvendal-更新程序", "开始", "取消", "更新说明",
                               "当前更新状态：", "更新进度", "最小化", "关闭"},
                      Expected{"English", "Orvendal Updater", "Orvendal Updater", "Start", "Cancel",
                               "Release notes", "Update status:", "Update progress", "Minimize", "Close"}),
    [](const auto &info) { return std::string(*info.param.language ? info.param.language : "BuiltIn"); });

} // namespace

namespace {

// The built-in texts: the tests below configure no language, so these captions must stay equal to
// what the program shows without a language file.
const QString MainWindow = QStringLiteral("Orvendal-更新程序");
const QString BoxCaption = QStringLiteral("提示");
const QString ErrorCaption = QStringLiteral("Orvendal升级程序");
// The limit of each single wait, not of a whole test.
constexpr int WaitMs = 20000;

class ScreenReaderOnADesktop : public ::testing::Test {
protected:
    VirtualDisplay display{VirtualDisplay::WithWindowManager};
    AccessibilityBus bus;
};

// A person who cannot see the screen starts the run with Enter and hears how it ended.
TEST_F(ScreenReaderOnADesktop, EnterOnStartRunsTheUpdateAndTheOutcomeIsHeard) {
    UpdateSite site;
    site.publish("3.0", {{"current.dll", "same bytes"}});
    // The installed file already equals the published one, so the run has nothing to install and
    // comes straight to its outcome box.
    site.install.write("current.dll", "same bytes");
    // Without "run" the window only opens and waits, which leaves the start to the key press
    // below.
    UpdaterProcess updater(site.install, {"show"}, bus.environment(display.environment()));
    const QString window = display.waitForWindow(updater.pid(), MainWindow, WaitMs);
    ASSERT_FALSE(window.isEmpty()) << display.serverState().toStdString();

    const QList<AccessibilityBus::Node> tree = bus.tree(updater.pid(), display.environment());
    const AccessibilityBus::Node *start = AccessibilityBus::find(tree, "push button", QStringLiteral("开始"));
    ASSERT_NE(start, nullptr) << AccessibilityBus::shown(tree);
    EXPECT_TRUE(start->states.contains("focused")) << "the keyboard does not start on Start:\n"
                                                   << AccessibilityBus::shown(tree);

    // Must listen before the key is pressed: events pass once and cannot be read afterwards as the
    // tree can.
    AccessibilityBus::Listener listener(bus, updater.pid(), display.environment(), 60);
    display.pressKey(window, QStringLiteral("Return"));
    const QString box = display.waitForWindow(updater.pid(), BoxCaption, WaitMs);
    ASSERT_FALSE(box.isEmpty()) << "Enter did not press Start";
    display.pressKey(box, QStringLiteral("Return"));
    ASSERT_TRUE(display.waitForWindowGone(updater.pid(), BoxCaption, 5000));
    QThread::msleep(1000); // the last events on their way over the bus
    const QList<AccessibilityBus::Event> events = listener.stop();

    const QString finished = QStringLiteral("本次升级更新任务完成");
    bool statusHeard = false;
    bool alertHeard = false;
    QString heard;
    for (const AccessibilityBus::Event &e : events) {
        heard +=
            e.type + u' ' + e.role + QStringLiteral(" \"") + e.name + QStringLiteral("\" ") + e.text + u'\n';
        // One matching event anywhere in the list is enough, whatever its order. The status line
        // carries the outcome as inserted text, the alert carries it as its name.
        statusHeard |= e.type == "object:text-changed:insert" && e.role == "status bar" && e.text == finished;
        alertHeard |= e.type == "object:state-changed:showing" && e.role == "alert" && e.name == finished;
    }
    EXPECT_TRUE(statusHeard) << "the status line's change is not told as text put in:\n"
                             << heard.toStdString();
    EXPECT_TRUE(alertHeard) << "the outcome is not told as an alert:\n" << heard.toStdString();
}

TEST_F(ScreenReaderOnADesktop, TheErrorReportsIconIsNamed) {
    UpdateSite site;
    // A file count that is not a number makes the run end in the error report.
    site.serveManifest("Version=2.0\r\nFtpFileCount=two\r\n");
    UpdaterProcess updater(site.install, {"show", "run"}, bus.environment(display.environment()));
    ASSERT_FALSE(display.waitForWindow(updater.pid(), ErrorCaption, WaitMs).isEmpty())
        << display.serverState().toStdString();
    const QList<AccessibilityBus::Node> tree = bus.tree(updater.pid(), display.environment());
    bool named = false;
    for (const AccessibilityBus::Node &n : tree)
        named |=
            (n.role == "icon" || n.role == "image" || n.role == "label") && n.name == QStringLiteral("错误");
    EXPECT_TRUE(named) << AccessibilityBus::shown(tree);
}

// A file trickling in: the bar keeps its step and tells the bytes, the size and the time left.
TEST_F(ScreenReaderOnADesktop, TheProgressBarTellsTheFilesBytesSizeAndTimeLeft) {
    FtpServerOptions slow;
    // 1 MiB at 16 KiB a second takes 64 seconds, well past the 20 seconds of polling, so the file
    // is still on its way whenever the bar is read.
    slow.throttleBytesPerSecond = 16 * 1024;
    UpdateSite site(slow);
    site.publish("8.0", {{"big.bin", QByteArray(1024 * 1024, 'b')}});
    site.install.write("big.bin", "old");
    UpdaterProcess updater(site.install, {"show", "run"}, bus.environment(display.environment()));
    ASSERT_FALSE(display.waitForWindow(updater.pid(), MainWindow, WaitMs).isEmpty());

    QList<AccessibilityBus::Node> tree;
    QString description;
    const QDeadlineTimer deadline(WaitMs);
    // Polls until the description tells the time left, as earlier ones may lack it. On a timeout
    // the last description is kept, and the match below fails and prints it.
    do {
        tree = bus.tree(updater.pid(), display.environment());
        for (const AccessibilityBus::Node &n : tree) {
            if (n.role == "progress bar")
                description = n.description;
        }
    } while (!description.contains(QStringLiteral("约剩")) && !deadline.hasExpired());
    // "已下载 48 KB，共 1.00 MiB，约剩 1:02": the size as the locale writes it, then minutes:seconds.
    const QRegularExpression told(
        QStringLiteral("^已下载 [0-9.]+ \\S+，共 1\\.00 MiB，约剩 [0-9]+:[0-5][0-9]$"));
    // The total is fixed by the published size, so another size for big.bin needs another pattern;
    // the bytes so far and the time left may be any number.
    EXPECT_TRUE(told.match(description).hasMatch()) << description.toStdString() << "\n"
                                                    << AccessibilityBus::shown(tree);
    const AccessibilityBus::Node *bar =
        AccessibilityBus::find(tree, "progress bar", QStringLiteral("更新进度"));
    // Points into the last tree read, the one whose description was just matched.
    ASSERT_NE(bar, nullptr) << AccessibilityBus::shown(tree);
    EXPECT_EQ(bar->value, QStringLiteral("20")) << "the bar keeps its designed step";
}

} // namespace
