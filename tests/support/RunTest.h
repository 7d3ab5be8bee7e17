#pragma once

#include "TForm1.h"

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Tests that take the window through a run: the pacing pauses are shortened while they last.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override { TForm1::setPauseScale(0.02); }
    void TearDown() override { TForm1::setPauseScale(1.0); }

    // Presses Start on the shown window and returns when the run has ended.
    static void run(TForm1 &form) {
        form.show();
        form.SpeedButton2->click();
    }

    // Calls `act` once, the first time the progress label reads `percent` during a pause.
    static void atProgress(TForm1 &form, const QString &percent, std::function<void()> act) {
        auto *timer = new QTimer(&form);
        QObject::connect(timer, &QTimer::timeout, &form, [&form, timer, percent, act] {
            if (form.NowProgressBarLabel->text() == percent) {
                timer->stop();
                act();
            }
        });
        timer->start(1);
    }
};
