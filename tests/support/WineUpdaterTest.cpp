/*
 * Drives the updater under Wine from outside: its windows are found by process id and title on the
 * virtual display, and its result is read from the log in its installation. A case starts the
 * updater, then answers its box or closes its window, and TearDown kills what is left.
 */
#include "WineUpdaterTest.h"

#include <QDeadlineTimer>
#include <QThread>

bool logSays(const TempInstall &install, const QRegularExpression &line) {
    return install.exists("Update/update.log") &&
           QString::fromUtf8(install.read("Update/update.log")).contains(line);
}

QString waitForOutcome(const TempInstall &install, int ms) {
    const QDeadlineTimer deadline(ms);
    while (lastOutcome(install).isEmpty() && !deadline.hasExpired())
        QThread::msleep(100);
    // Read once more, so an outcome written during the last sleep still counts and a wait of 0 ms
    // still looks.
    return lastOutcome(install);
}

void WineUpdaterTest::TearDown() {
    m_updater.reset();
    // Whatever of this prefix still runs (Wine's own services, a helper) goes with the case,
    // so that the next one starts on its own display.
    endWinePrefix();
}

WineProcess &WineUpdaterTest::startUpdater(const TempInstall &install, const QStringList &params) {
    copyWindowsUpdater(install);
    // The reference returned lasts until TearDown or the next call, which starts the new updater
    // before the old one is killed.
    m_updater = std::make_unique<WineProcess>(install.path("orvendal-updater.exe"), params,
                                              display.environment(), install.dir());
    return *m_updater;
}

std::string WineUpdaterTest::state(const WineProcess &updater) const {
    QStringList windows;
    for (const VirtualDisplay::Window &w : display.shownWindows(updater.pid()))
        windows << w.title;
    return QStringLiteral("windows shown: \"%1\"; %2; the run's record:\n%3")
        .arg(windows.join(QStringLiteral("\", \"")), display.serverState(),
             site.install.exists("Update/update.log")
                 ? QString::fromUtf8(site.install.read("Update/update.log"))
                 : QStringLiteral("(none)"))
        .toStdString();
}

// A failed ASSERT leaves only this method; the calling case goes on unless it checks for a fatal
// failure itself.
void WineUpdaterTest::answer(WineProcess &updater, const QString &key) {
    const QString box = display.waitForWindow(updater.pid(), BoxCaption, BoxWaitMs);
    ASSERT_FALSE(box.isEmpty()) << "no box appeared; " << state(updater);
    ASSERT_FALSE(display.waitForWindow(updater.pid(), MainWindow, WindowWaitMs).isEmpty())
        << "the window is not shown under its box";
    display.pressKey(box, key);
    ASSERT_TRUE(display.waitForWindowGone(updater.pid(), BoxCaption, BoxWaitMs))
        << "the key " << key.toStdString() << " did not answer the box";
}

void WineUpdaterTest::closeWindow(WineProcess &updater) {
    const QString window = display.waitForWindow(updater.pid(), MainWindow, WindowWaitMs);
    ASSERT_FALSE(window.isEmpty()) << "the window is not shown";
    display.click(window, CloseButton.x(), CloseButton.y());
    ASSERT_TRUE(updater.waitForEnd(EndWaitMs))
        << "closing the window ends the program; focus on " << display.focusedWindow().toStdString()
        << " not " << window.toStdString() << "; " << state(updater);
    // A crash also ends the program, but exitCode() gives -1 for it, so it fails here.
    EXPECT_EQ(updater.exitCode(), 0);
}
