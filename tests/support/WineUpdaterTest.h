#pragma once

#include "RunOutcomes.h"
#include "UpdateSite.h"
#include "VirtualDisplay.h"
#include "WineProgram.h"

#include <QPoint>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// The titles the Windows updater's windows have with the built-in texts.
inline const QString MainWindow = QStringLiteral("Orvendal-更新程序");
inline const QString BoxCaption = QStringLiteral("提示");
inline const QString ErrorCaption = QStringLiteral("Orvendal升级程序");
// The close button of the window's caption strip, where a person clicks it.
inline const QPoint CloseButton(396 + 60, 9);

// Whether the installation's record of runs holds a line matching `line`.
bool logSays(const TempInstall &install, const QRegularExpression &line);

// Waits up to `ms` for the record's outcome of a run; empty when none came.
QString waitForOutcome(const TempInstall &install, int ms);

// The real orvendal-updater.exe of the Windows build under Wine, on a virtual X display with
// openbox, with a maker's site on this side (the servers run on 127.0.0.1: a Windows process
// cannot start them) and an installation that records its runs. The cases of a program take
// their turns in one Wine prefix, which each case leaves with nothing running.
class WineUpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { makeWinePrefix(); }
    void TearDown() override;

    // The updater of the Windows build, started in the installation as the product starts it.
    WineProcess &startUpdater(const TempInstall &install, const QStringList &params);

    // For a failure's message: the windows the updater shows and what its record says.
    std::string state(const WineProcess &updater) const;

    // Waits for the question box, types the key to it (as a person does) and checks that the
    // box went.
    void answer(WineProcess &updater, const QString &key);

    // A click on the window's close button ends the program.
    void closeWindow(WineProcess &updater);

    VirtualDisplay display{VirtualDisplay::WithWindowManager};
    UpdateSite site{{}, true};

private:
    std::unique_ptr<WineProcess> m_updater;
};
