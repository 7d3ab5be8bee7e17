// The real program, copied into an installation directory and started there the way Orvendal
// starts it. What only shows in a real process is tested here: whether it ends by itself or
// stays, after a box on a real display has been answered with a key press.
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString MainWindow = QStringLiteral("Orvendal-更新程序");
const QString BoxCaption = QStringLiteral("提示");
const QString ErrorCaption = QStringLiteral("Orvendal升级程序");
// Where a person clicks: the middle of Start, the close button of the caption strip.
const QPoint StartButton(263 + 45, 345 + 12);
const QPoint CloseButton(396 + 60, 9);
const QPoint CancelButton(365 + 45, 345 + 12);

// Long enough for a visible run with its real pauses to reach its next box.
constexpr int BoxWaitMs = 20000;
constexpr int EndWaitMs = 15000;

TEST(Program, ASilentRunThatCannotReachItsServerEndsQuietly) {
    TempInstall install; // its Config.ini names a closed port on 127.0.0.1
    UpdaterProcess updater(install, {"hide"});
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the program must end by itself";
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_FALSE(install.read("Config.ini").contains("Version="));
}

TEST(Program, ASilentRunWithNothingToUpdateEndsWithoutTouchingTheConfiguration) {
    UpdateSite site;
    site.publish("3.3", {{"current.dll", "same bytes"}});
    site.install.write("current.dll", "same bytes");
    const QByteArray configBefore = site.install.read("Config.ini");
    UpdaterProcess updater(site.install, {"hide"});
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the program must end by itself";
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_EQ(site.install.read("Config.ini"), configBefore);
    EXPECT_EQ(site.http.requests().size(), 1);
    EXPECT_TRUE(site.ftp.commands().isEmpty());
}

// A silent run of an installation whose turn for a release handed out to a share has not come
// ends by itself, asks nothing, changes no file and says why in its record.
TEST(Program, ASilentRunHeldBackByTheReleasesShareEndsQuietlyAndSaysWhy) {
    UpdateSite site({}, true);
    site.publish("3.4", {{"tool.dll", "new tool"}}, {{"Rollout=", "20"}});
    site.install.write("tool.dll", "old tool");
    site.install.writeConfig(site.http.url(), "RolloutNumber=20\r\n");
    UpdaterProcess updater(site.install, {"hide"});
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the program must end by itself";
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_EQ(site.install.read("tool.dll"), "old tool");
    EXPECT_TRUE(site.ftp.commands("RETR").isEmpty());
    const QString log = QString::fromUtf8(site.install.read("Update/update.log"));
    EXPECT_TRUE(
        log.contains("outcome: held back: version 3.4 is handed out to 20 % of installations (Rollout=20), "
                     "and this installation's number, 20, is not below it"))
        << log.toStdString();
}

TEST(Program, AVisibleRunStaysOpenAfterAFailedFetch) {
    TempInstall install;
    UpdaterProcess updater(install, {"show", "run"});
    EXPECT_FALSE(updater.waitForEnd(1500)) << "a visible run stays open for a new Start";
}

// One updater per installation: a host starting it silently while the user has one open (or
// the other way round) gets one that ends at once and touches nothing.
TEST(Program, ASecondUpdaterInTheSameInstallationEndsAndTouchesNothing) {
    UpdateSite site;
    site.publish("7.0", {{"tool.dll", "new tool"}});
    site.install.write("tool.dll", "old tool");
    UpdaterProcess first(site.install, {"show"}); // waits for Start
    ASSERT_FALSE(first.waitForEnd(1000));
    UpdaterProcess second(site.install, {"hide"}, QProcessEnvironment(), false);
    ASSERT_TRUE(second.waitForEnd(EndWaitMs)) << "the second updater must end by itself";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(site.http.requests().isEmpty()) << "the second updater fetched the manifest";
    EXPECT_FALSE(first.waitForEnd(500)) << "the first updater goes on";
}

TEST(Program, ALockLeftByAKilledUpdaterDoesNotStopTheNext) {
    UpdateSite site;
    site.publish("7.1", {{"tool.dll", "same"}});
    site.install.write("tool.dll", "same");
    {
        UpdaterProcess first(site.install, {"show"});
        ASSERT_FALSE(first.waitForEnd(1000));
        first.kill(); // SIGKILL: the lock file stays behind
    }
    ASSERT_TRUE(site.install.exists("orvendal-updater.lock"));
    UpdaterProcess next(site.install, {"hide"});
    ASSERT_TRUE(next.waitForEnd(EndWaitMs));
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_EQ(site.http.requests().size(), 1) << "the next updater ran";
}

// A silent run that stops without asking anything has no window and no tray icon: nobody
// could ever end it, so it must end by itself.
struct SilentStop {
    const char *name;
    QMap<QString, QString> manifest;
};

void PrintTo(const SilentStop &c, std::ostream *os) {
    *os << c.name;
}

class SilentStops : public ::testing::TestWithParam<SilentStop> {};

TEST_P(SilentStops, EndByThemselvesAndChangeNothing) {
    UpdateSite site;
    site.publish("4.0", {{"tool.dll", "new tool"}}, GetParam().manifest);
    site.install.write("tool.dll", "old tool");
    const QByteArray configBefore = site.install.read("Config.ini");
    UpdaterProcess updater(site.install, {"hide"});
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "a silent run that stopped must end";
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("old tool"));
    EXPECT_EQ(site.install.read("Config.ini"), configBefore);
    EXPECT_TRUE(site.ftp.commands("RETR").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Program, SilentStops,
                         ::testing::Values(SilentStop{"ModeNeitherZeroNorOne", {{"Mode=", "2"}}},
                                           SilentStop{"UnsafePath", {{"File0=", "..\\tool.dll"}}}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- On a real display --------------------------------------------------------------------

class OnScreen : public ::testing::Test {
protected:
    VirtualDisplay display;

    // Waits for a box with this caption, answers it with a key and checks it went.
    void answer(UpdaterProcess &updater, const QString &caption, const QString &key) {
        const QString box = display.waitForWindow(updater.pid(), caption, BoxWaitMs);
        ASSERT_FALSE(box.isEmpty()) << "no box \"" << caption.toStdString() << "\" appeared; "
                                    << display.serverState().toStdString();
        display.pressKey(box, key);
        ASSERT_TRUE(display.waitForWindowGone(updater.pid(), caption, 5000));
    }

    // The program is still there, its window still shown.
    void expectWindowStays(UpdaterProcess &updater) {
        EXPECT_FALSE(updater.waitForEnd(1500)) << "the program ended after the box was answered";
        EXPECT_FALSE(display.waitForWindow(updater.pid(), MainWindow, 2000).isEmpty())
            << "the window is no longer shown; " << display.serverState().toStdString();
    }
};

TEST_F(OnScreen, EverythingCurrentLeavesTheWindowForAnotherStartAndCloseEndsTheProgram) {
    UpdateSite site;
    site.publish("3.4", {{"current.dll", "same bytes"}});
    site.install.write("current.dll", "same bytes");
    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());

    answer(updater, BoxCaption, "Return");
    expectWindowStays(updater);

    const QString window = display.waitForWindow(updater.pid(), MainWindow, 2000);
    display.click(window, StartButton.x(), StartButton.y());
    answer(updater, BoxCaption, "Return");
    expectWindowStays(updater);
    EXPECT_EQ(site.http.requests().size(), 2) << "Start ran a second time";

    display.click(window, CloseButton.x(), CloseButton.y());
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "closing the window ends the program";
    EXPECT_EQ(updater.exitCode(), 0);
}

TEST_F(OnScreen, AnIntegerThatIsNoIntegerIsReportedAndTheWindowStays) {
    UpdateSite site;
    site.serveManifest("Version=2.0\r\nFtpFileCount=two\r\n");
    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
    answer(updater, ErrorCaption, "Return");
    expectWindowStays(updater);
}

TEST_F(OnScreen, AConfigurationThatCannotBeWrittenIsReportedAndTheWindowStays) {
    UpdateSite site;
    site.publish("5.0", {{"tool.dll", "new tool"}});
    site.install.write("tool.dll", "old tool");
    QFile::setPermissions(site.install.path("Config.ini"), QFile::ReadOwner | QFile::ReadGroup);
    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
    answer(updater, BoxCaption, "Return"); // install now?
    answer(updater, ErrorCaption, "Return");
    expectWindowStays(updater);
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("new tool"));
}

TEST_F(OnScreen, NoToAFileInUseLeavesTheWindowShown) {
    UpdateSite site;
    site.publish("5.1", {{"tool.dll", "new tool"}});
    site.install.write("tool.dll", "old tool");
    QFile held(site.install.path("tool.dll")); // another program has it open
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
    answer(updater, BoxCaption, "Return"); // install now?
    answer(updater, BoxCaption, "Escape"); // the file is in use: No
    expectWindowStays(updater);
}

TEST_F(OnScreen, AnEmptyCaptionGivesABoxWithoutATitle) {
    UpdateSite site;
    site.publish("5.2", {{"current.dll", "same bytes"}});
    site.install.write("current.dll", "same bytes");
    site.install.writeConfig(site.http.url(), "[Language]\r\nName=Plain\r\n");
    site.install.write("Languages/Plain.lng", "[Update_StateCaption]\r\nShowMessageCaption=\r\n");
    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
    // Not the application's name, which the window system would put in otherwise.
    answer(updater, QString(), "Return");
    expectWindowStays(updater);
}

TEST_F(OnScreen, ASecondVisibleUpdaterSaysAnUpdateIsRunningAndEnds) {
    UpdateSite site;
    site.publish("7.2", {{"tool.dll", "new tool"}});
    UpdaterProcess first(site.install, {"hide"}, display.environment());
    // The silent one asks before installing: it is at work and holds the installation.
    ASSERT_FALSE(display.waitForWindow(first.pid(), BoxCaption, BoxWaitMs).isEmpty());
    UpdaterProcess second(site.install, {"show", "run"}, display.environment(), false);
    answer(second, BoxCaption, "Return");
    ASSERT_TRUE(second.waitForEnd(EndWaitMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(site.http.requests().size(), 1) << "only the first updater fetched the manifest";
}

// Cancel reaches a file that trickles in, whether the server told its size or not: a cancel
// during a transfer closes the window, so the program ends long before the file (an hour at
// that speed) could have arrived, and leaves no part of the file.
class CancelOnScreen : public OnScreen, public ::testing::WithParamInterface<QStringList> {};

TEST_P(CancelOnScreen, ReachesATricklingFtpTransfer) {
    UpdateSite site;
    FaultFtpServer fault(GetParam());
    const ReleaseFile tool{"tool.dll", QByteArray(4096, 't')};
    fault.writeFile(tool.path, tool.bytes);
    site.publish("9.0", {tool}, {{"FtpPort=", QString::number(fault.port())}});
    site.install.write("tool.dll", "old tool");
    UpdaterProcess updater(site.install, {"show", "run"}, display.environment());
    const QString window = display.waitForWindow(updater.pid(), MainWindow, BoxWaitMs);
    ASSERT_FALSE(window.isEmpty()) << display.serverState().toStdString();
    QElapsedTimer waited;
    waited.start();
    while (fault.commands().filter(QStringLiteral("RETR")).isEmpty() && waited.elapsed() < BoxWaitMs)
        QThread::msleep(20);
    ASSERT_FALSE(fault.commands().filter(QStringLiteral("RETR")).isEmpty()) << "the transfer never began";
    QThread::msleep(500); // a few bytes in

    display.click(window, CancelButton.x(), CancelButton.y());
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "Cancel did not reach the transfer";
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("old tool"));
    EXPECT_EQ(QDir(site.install.path("Update")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Program, CancelOnScreen,
                         ::testing::Values(QStringList{"trickle=1"}, QStringList{"trickle=1", "refuse-size"}),
                         [](const auto &info) {
                             return std::string(info.param.size() == 1 ? "WithItsSize" : "WithoutASize");
                         });

// Where the program is meant to end after a box, it still does.
struct EndingBox {
    const char *name;
    QMap<QString, QString> manifest;
    QStringList params;
    QString caption;
};

void PrintTo(const EndingBox &c, std::ostream *os) {
    *os << c.name;
}

class EndingBoxes : public OnScreen, public ::testing::WithParamInterface<EndingBox> {};

TEST_P(EndingBoxes, EndTheProgram) {
    UpdateSite site;
    site.publish("6.0", {{"tool.dll", "new tool"}}, GetParam().manifest);
    site.install.write("tool.dll", "old tool");
    UpdaterProcess updater(site.install, GetParam().params, display.environment());
    answer(updater, GetParam().caption, "Escape");
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the program must end after this box";
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("old tool"));
}

INSTANTIATE_TEST_SUITE_P(
    Program, EndingBoxes,
    ::testing::Values(EndingBox{"DownloadPageQuestion", {{"Mode=", "1"}}, {"show", "run"}, BoxCaption},
                      EndingBox{"FailedDownloadQuestion", {{"FtpPort=", "1"}}, {"show", "run"}, BoxCaption},
                      EndingBox{
                          "SilentRunAfterAnErrorReport", {{"FtpFileCount=", "two"}}, {"hide"}, ErrorCaption}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
