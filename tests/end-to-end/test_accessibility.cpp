// The real program read over AT-SPI as a screen reader reads it: every control has a role and a
// name that match what it shows, in the language of the texts.
#include "support/AccessibilityBus.h"
#include "support/TempInstall.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// One row of the parameterised test: `language` picks the texts the program starts with, and the
// other fields are the exact names expected on the bus. `language` must not be null, since its
// first character is read to tell the built-in texts from a language file.
struct Expected {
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

// GoogleTest finds this by argument-dependent lookup and prints the language for a failing
// parameter instead of the raw bytes of the struct.
void PrintTo(const Expected &c, std::ostream *os) {
    *os << (*c.language ? c.language : "built-in");
}

class Accessibility : public ::testing::TestWithParam<Expected> {};

// Role and name must match exactly on the same node; where the node lies and how often it occurs
// do not matter.
bool has(const QList<AccessibilityBus::Node> &tree, const QString &role, const QString &name) {
    for (const AccessibilityBus::Node &node : tree) {
        if (node.role == role && node.name == name)
            return true;
    }
    return false;
}

// Puts one node on each line, indented two spaces per level, so a node at depth 2 starts after
// four spaces.
std::string show(const QList<AccessibilityBus::Node> &tree) {
    QString text;
    for (const AccessibilityBus::Node &node : tree)
        text += QString(node.depth * 2, u' ') + node.role + QStringLiteral(" \"") + node.name +
                QStringLiteral("\" ") + node.value + u'\n';
    return text.toStdString();
}

TEST_P(Accessibility, EveryControlHasTheRoleAndNameOfWhatItShows) {
    const Expected &c = GetParam();
    VirtualDisplay display;
    AccessibilityBus bus;
    TempInstall install;
    // With an empty language no language file or configuration is written, which leaves the
    // program on its built-in texts.
    if (*c.language) {
        QFile file(QStringLiteral(TEST_SUPPORT_DIR "/../../Languages/") + c.language +
                   QStringLiteral(".lng"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        install.write(QStringLiteral("Languages/") + c.language + QStringLiteral(".lng"), file.readAll());
        install.writeConfig(QString(), QByteArray("[Language]\r\nName=") + c.language + "\r\n");
    }
    UpdaterProcess updater(install, {}, bus.environment(display.environment()));
    // The tree is read only once the window is up; a wrong title also ends here, as an empty
    // result after 15 seconds.
    ASSERT_FALSE(display.waitForWindow(updater.pid(), c.window, 15000).isEmpty());

    const QList<AccessibilityBus::Node> tree = bus.tree(updater.pid(), display.environment());
    ASSERT_FALSE(tree.isEmpty()) << "the program is not on the accessibility bus";
    EXPECT_EQ(tree.first().role, QStringLiteral("application"));
    EXPECT_EQ(tree.first().name, c.application);
    // The window is a window, not a filler.
    ASSERT_GE(tree.size(), 2);
    // Relies on the order of the list: the application comes first and its window directly after
    // it.
    EXPECT_EQ(tree.at(1).role, QStringLiteral("frame")) << show(tree);
    EXPECT_EQ(tree.at(1).name, c.window);

    EXPECT_TRUE(has(tree, "push button", c.start)) << show(tree);
    EXPECT_TRUE(has(tree, "push button", c.cancel)) << show(tree);
    EXPECT_TRUE(has(tree, "text", c.notes)) << show(tree);
    EXPECT_TRUE(has(tree, "label", c.status)) << show(tree);
    EXPECT_TRUE(has(tree, "push button", c.minimize)) << show(tree);
    EXPECT_TRUE(has(tree, "push button", c.close)) << show(tree);
    // One progress bar with its value; its picture and percentage are not announced apart.
    int bars = 0;
    // `has` would accept a second progress bar, so the bars are counted over the whole tree.
    for (const AccessibilityBus::Node &node : tree) {
        if (node.role == QStringLiteral("progress bar")) {
            ++bars;
            EXPECT_EQ(node.name, c.progress);
            // Nothing has pressed Start, so the bar still stands at zero.
            EXPECT_EQ(node.value, QStringLiteral("0"));
        }
        EXPECT_NE(node.name, QStringLiteral("0%")) << "the percentage is part of the bar";
        // Only the top levels are held to this; a filler deeper than 2 passes.
        if (node.depth <= 2) {
            EXPECT_NE(node.role, QStringLiteral("filler")) << show(tree);
        }
    }
    EXPECT_EQ(bars, 1) << show(tree);
}

// The last argument names each case; a test name cannot be empty, so the empty language becomes
// "BuiltIn".
INSTANTIATE_TEST_SUITE_P(
    Program, Accessibility,
    ::testing::Values(Expected{"", "Orvendal升级程序", "Orvendal-更新程序", "开始", "取消", "更新说明",
                               "当前更新状态：", "更新进度", "最小化", "关闭"},
                      Expected{"English", "Orvendal Updater", "Orvendal Updater", "Start", "Cancel",
                               "Release notes", "Update status:", "Update progress", "Minimize", "Close"}),
    [](const auto &info) { return std::string(*info.param.language ? info.param.language : "BuiltIn"); });

} // namespace
