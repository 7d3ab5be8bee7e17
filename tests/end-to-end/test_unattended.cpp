// The real program in an installation whose updates run with nobody at the screen (a service, a
// fleet, a kiosk: Config.ini's [Update] Unattended=1), and the keys that keep a fleet's checks
// apart (CheckInterval, CheckJitter): a silent run installs without asking, shows no window
// whether or not there is a display, waits a while for a file in use and then ends with the
// previous files back, and ends by itself with its outcome in Update/update.log.
#include "support/RunOutcomes.h"
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include "config/IniFile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>

namespace {

constexpr int EndWaitMs = 30000;

// The record of the runs; empty before the first line.
QString record(const TempInstall &install) {
    if (!install.exists("Update/update.log"))
        return {};
    return QString::fromUtf8(install.read("Update/update.log"));
}

// Waits until the record holds `text`; false when it did not within `ms`.
bool waitForRecord(const TempInstall &install, const QString &text, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!record(install).contains(text)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

QProcessEnvironment withVariable(QProcessEnvironment env, const QString &name, const QString &value) {
    env.insert(name, value);
    return env;
}

// An installation of version 1 with a maker's site offering version 2 of two files.
struct UnattendedSite {
    explicit UnattendedSite(const QByteArray &moreConfig) {
        site.install.writeConfig(site.http.url(), "Unattended=1\r\n" + moreConfig);
        site.install.write("a.dll", "old a");
        site.install.write("tool.dll", "old tool");
        site.publish("2.0", {{"a.dll", "new a"}, {"tool.dll", "new tool"}});
    }
    bool installedOld() const {
        return site.install.read("a.dll") == "old a" && site.install.read("tool.dll") == "old tool" &&
               !site.install.read("Config.ini").contains("Version=") && !site.install.exists("a.dll.bak") &&
               !site.install.exists("tool.dll.bak");
    }
    UpdateSite site{FtpServerOptions{}, true};
};

TEST(Unattended, ARunInstallsWithoutAskingShowsNoWindowAndEndsByItself) {
    VirtualDisplay display;
    const struct {
        const char *name;
        QProcessEnvironment environment;
        bool onTheDisplay;
    } cases[] = {
        {"no display", environmentWithoutDisplay(), false},
        {"a display", display.environment(), true},
        {"the offscreen platform chosen",
         withVariable(environmentWithoutDisplay(), "QT_QPA_PLATFORM", "offscreen"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UnattendedSite unattended("");
        const TempInstall &install = unattended.site.install;
        UpdaterProcess updater(install, {"hide"}, c.environment, true, true);
        bool windowShown = false;
        const QDeadlineTimer deadline(EndWaitMs);
        while (!updater.waitForEnd(100) && !deadline.hasExpired())
            windowShown = windowShown || (c.onTheDisplay && !display.shownWindows(updater.pid()).isEmpty());
        ASSERT_TRUE(updater.waitForEnd(0)) << "the run must end by itself; " << record(install).toStdString();
        const QString errors = updater.errorOutput();
        EXPECT_EQ(updater.exitCode(), 0);
        EXPECT_FALSE(windowShown) << "an unattended run showed a window";
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        EXPECT_EQ(install.read("a.dll"), QByteArray("new a"));
        EXPECT_EQ(install.read("tool.dll"), QByteArray("new tool"));
        EXPECT_TRUE(install.read("Config.ini").contains("Version=2.0"));
        EXPECT_FALSE(install.exists("tool.dll.bak"));
        EXPECT_TRUE(record(install).contains("unattended run, parameters \"hide\""));
        EXPECT_TRUE(record(install).contains("installing without asking"));
        EXPECT_EQ(lastOutcome(install), QStringLiteral("updated to 2.0"));
    }
}

// A file another program holds: waited for as long as InUseWait allows, then the run ends with
// every file as it was; let go in time, or the run told to stop while it waits.
TEST(Unattended, AFileInUseIsWaitedForAndTheRunEndsWithThePreviousFilesWhenItStaysInUse) {
    enum Then { StaysInUse, LetGo, Terminated };
    const struct {
        const char *name;
        QByteArray config;
        Then then;
    } cases[] = {
        {"held past the wait", "InUseWait=2\r\n", StaysInUse},
        {"let go during the wait", "InUseWait=600\r\n", LetGo},
        {"SIGTERM during the wait", "InUseWait=600\r\n", Terminated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UnattendedSite unattended(c.config);
        const TempInstall &install = unattended.site.install;
        QFile held(install.path("tool.dll")); // the product has it open
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        UpdaterProcess updater(install, {"hide"}, environmentWithoutDisplay(), true, true);
        ASSERT_TRUE(waitForRecord(install, "waiting up to", EndWaitMs)) << record(install).toStdString();
        if (c.then == LetGo)
            held.close();
        if (c.then == Terminated)
            ::kill(pid_t(updater.pid()), SIGTERM);
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the run must end by itself";
        EXPECT_EQ(updater.exitCode(), 0) << updater.errorOutput().toStdString();
        const QString outcome = lastOutcome(install);
        switch (c.then) {
        case StaysInUse:
            EXPECT_TRUE(unattended.installedOld()) << record(install).toStdString();
            EXPECT_TRUE(outcome.startsWith("not installed: tool.dll was still in use"))
                << outcome.toStdString();
            EXPECT_TRUE(outcome.contains("the previous files are back")) << outcome.toStdString();
            break;
        case LetGo:
            EXPECT_EQ(install.read("tool.dll"), QByteArray("new tool"));
            EXPECT_EQ(outcome, QStringLiteral("updated to 2.0"));
            break;
        case Terminated:
            EXPECT_TRUE(unattended.installedOld()) << record(install).toStdString();
            EXPECT_TRUE(record(install).contains("SIGTERM received: the run stops"));
            EXPECT_TRUE(outcome.contains("the previous files are back")) << outcome.toStdString();
            break;
        }
        EXPECT_FALSE(install.exists("Update/orvendal-installation.journal")) << "nothing left to recover";
    }
}

// Without the key nothing changes: a silent run without a display asks, cannot, and installs
// nothing, as before.
TEST(Unattended, WithoutTheKeyASilentRunStillAsksBeforeInstalling) {
    UnattendedSite site("");
    site.site.install.writeConfig(site.site.http.url(), "Unattended=yes\r\n");
    UpdaterProcess updater(site.site.install, {"hide"}, environmentWithoutDisplay(), true, true);
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs));
    EXPECT_TRUE(updater.errorOutput().contains("there is no display to ask on"));
    EXPECT_TRUE(site.installedOld());
    EXPECT_TRUE(record(site.site.install).contains("silent run, parameters"));
}

// CheckInterval: a silent run within the interval of the last completed check asks the server
// nothing; a check recorded in the future (a clock set back) holds nothing off.
TEST(CheckInterval, ASilentRunWithinTheIntervalOfTheLastCheckAsksTheServerNothing) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const struct {
        const char *name;
        QByteArray config;
        bool asks;
        bool recordsTheCheck;
    } cases[] = {
        {"never checked", "CheckInterval=24\r\n", true, true},
        {"checked an hour ago", "CheckInterval=24\r\nLastCheck=" + QByteArray::number(now - 3600) + "\r\n",
         false, false},
        {"checked a day and an hour ago",
         "CheckInterval=24\r\nLastCheck=" + QByteArray::number(now - 25 * 3600) + "\r\n", true, true},
        {"a check recorded a month from now",
         "CheckInterval=24\r\nLastCheck=" + QByteArray::number(now + 30 * 24 * 3600) + "\r\n", true, true},
        {"no interval", "LastCheck=" + QByteArray::number(now) + "\r\n", true, false},
        {"an interval that is no number",
         "CheckInterval=a day\r\nLastCheck=" + QByteArray::number(now) + "\r\n", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site(FtpServerOptions{}, true);
        site.publish("3.3", {{"current.dll", "same bytes"}});
        site.install.write("current.dll", "same bytes");
        site.install.writeConfig(site.http.url(), c.config);
        const QByteArray configBefore = site.install.read("Config.ini");
        const qint64 started = QDateTime::currentSecsSinceEpoch();
        UpdaterProcess updater(site.install, {"hide"}, environmentWithoutDisplay(), true, true);
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the program must end by itself";
        EXPECT_EQ(updater.exitCode(), 0);
        EXPECT_EQ(site.http.requests().size(), c.asks ? 1 : 0);
        EXPECT_EQ(site.install.exists("Update/update.log"), c.asks)
            << "a run that asked nothing records nothing";
        const qint64 lastCheck = IniFile(site.install.path("Config.ini"))
                                     .readString("Update", "LastCheck", QString())
                                     .toLongLong();
        if (c.recordsTheCheck) {
            EXPECT_GE(lastCheck, started);
            EXPECT_LE(lastCheck, QDateTime::currentSecsSinceEpoch());
            EXPECT_TRUE(site.install.read("Config.ini").contains("Server=" + site.http.url().toUtf8()));
        } else {
            EXPECT_EQ(site.install.read("Config.ini"), configBefore);
        }
    }
}

// The next run, straight after a check that found something to install and was answered No,
// leaves the server alone too: the check was made, whatever the run did with it.
TEST(CheckInterval, TheRunAfterACompletedCheckAsksNothing) {
    UpdateSite site(FtpServerOptions{}, true);
    site.publish("3.4", {{"tool.dll", "new tool"}});
    site.install.write("tool.dll", "old tool");
    site.install.writeConfig(site.http.url(), "CheckInterval=1\r\n");
    {
        UpdaterProcess first(site.install, {"hide"}, environmentWithoutDisplay(), true, true);
        ASSERT_TRUE(first.waitForEnd(EndWaitMs));
    }
    ASSERT_EQ(site.http.requests().size(), 1);
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("old tool")) << "no display to say Yes on";
    UpdaterProcess second(site.install, {"hide"}, environmentWithoutDisplay(), true, true);
    ASSERT_TRUE(second.waitForEnd(EndWaitMs));
    EXPECT_EQ(site.http.requests().size(), 1) << "the second run within the hour asked the server";
    EXPECT_TRUE(second.errorOutput().isEmpty());
}

// CheckJitter: the unattended run's wait before its first request asks the server nothing and
// leaves the installation to another updater, which may take it; a stop ends the wait.
TEST(CheckJitter, TheWaitBeforeTheFirstRequestLeavesTheInstallationFreeAndCanBeStopped) {
    enum During { Nothing, AnotherUpdaterTakesIt, Terminated };
    const struct {
        const char *name;
        const char *draw; // the fraction of CheckJitter=1 (a minute) the run waits
        During during;
    } cases[] = {
        {"a wait of 3 s", "0.05", Nothing},
        {"another updater takes the installation", "0.05", AnotherUpdaterTakesIt},
        {"SIGTERM during a wait of 60 s", "1", Terminated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UnattendedSite unattended("CheckJitter=1\r\n");
        const TempInstall &install = unattended.site.install;
        UpdaterProcess updater(install, {"hide"},
                               withVariable(environmentWithoutDisplay(), "ORVENDAL_CHECK_JITTER_DRAW",
                                            QString::fromLatin1(c.draw)),
                               true, true);
        ASSERT_TRUE(waitForRecord(install, "before the first request (CheckJitter=1)", EndWaitMs));
        EXPECT_TRUE(unattended.site.http.requests().isEmpty()) << "asked before the wait was over";
        // What a visible run started now finds: the installation free.
        QLockFile other(install.path("orvendal-updater.lock"));
        other.setStaleLockTime(0);
        ASSERT_TRUE(other.tryLock(0)) << "the waiting run holds the installation";
        if (c.during != AnotherUpdaterTakesIt)
            other.unlock();
        if (c.during == Terminated)
            ::kill(pid_t(updater.pid()), SIGTERM);
        ASSERT_TRUE(updater.waitForEnd(EndWaitMs)) << "the run must end by itself";
        EXPECT_EQ(updater.exitCode(), 0);
        switch (c.during) {
        case Nothing:
            EXPECT_EQ(unattended.site.http.requests().size(), 1);
            EXPECT_EQ(lastOutcome(install), QStringLiteral("updated to 2.0"));
            break;
        case AnotherUpdaterTakesIt:
            EXPECT_TRUE(unattended.site.http.requests().isEmpty());
            EXPECT_TRUE(unattended.installedOld());
            EXPECT_FALSE(record(install).contains("outcome:")) << "the other updater's record is left alone";
            break;
        case Terminated:
            EXPECT_TRUE(unattended.site.http.requests().isEmpty());
            EXPECT_TRUE(unattended.installedOld());
            EXPECT_TRUE(record(install).contains("SIGTERM received: the run stops"));
            EXPECT_EQ(lastOutcome(install),
                      QStringLiteral("stopped while waiting before the first request; nothing was checked"));
            break;
        }
    }
}

} // namespace
