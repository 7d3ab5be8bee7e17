#pragma once

#include "run/RunView.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>

// A view that shows nothing and remembers everything a run showed and asked, so a test can
// check a run's decisions directly, without a window, a server or a pause. Questions get the
// planned answers in turn, then No (an OK box gets Ok).
class RecordingView : public RunView {
public:
    QStringList statuses;
    QList<QPair<qint32, int>> progress; // percent and pause, in order
    QString version;
    QString notes;
    bool running = false;
    // Neither Start nor Cancel: the run can no longer be stopped.
    bool uncancellable = false;
    QStringList questions;
    QList<Answer> answers;
    bool revealed = false;
    bool closed = false;
    bool quitRequested = false;

    // Called in the place of each pause, with its percent: what a user does while a run rests
    // (pressing Cancel, say).
    std::function<void(qint32 percent)> duringPause;
    // Called as a question is asked, before it is answered.
    std::function<void(const QString &question)> whenAsked;

    QString status() const { return statuses.value(statuses.size() - 1); }
    QList<qint32> percents() const;

    void showStatus(const QString &text) override { statuses.append(text); }
    void showProgress(qint32 percent, int waitMs) override;
    void showTransfer(qint64, qint64, qint64) override {}
    void showVersion(const QString &text) override { version = text; }
    void showNotes(const QString &text) override { notes = text; }
    void showRunning(bool on) override {
        running = on;
        uncancellable = false;
    }
    void showUncancellable() override {
        running = false;
        uncancellable = true;
    }
    Answer ask(const QString &text, const QString &caption, Buttons buttons) override;
    void revealWindow() override { revealed = true; }
    void closeWindow() override { closed = true; }
    void quit() override { quitRequested = true; }
};
