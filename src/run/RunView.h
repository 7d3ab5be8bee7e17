#pragma once

#include <QString>

// What a run shows and asks, and the only way it reaches the window. The run decides; the
// view shows and asks. The window implements it; the tests have a view that records.
class RunView {
public:
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~RunView() = default;

    // The status line.
    virtual void showStatus(const QString &text) = 0;
    // The progress bar at `percent`, then a pause of `waitMs` that keeps the window alive
    // (clicks, painting, dragging); no pause and no events for 0.
    virtual void showProgress(qint32 percent, int waitMs) = 0;
    // The file under way: bytes done of its size, and the seconds left (-1: not known yet).
    virtual void showTransfer(qint64 done, qint64 size, qint64 secondsLeft) = 0;
    // The version line.
    virtual void showVersion(const QString &text) = 0;
    // The text pane (release notes).
    virtual void showNotes(const QString &text) = 0;
    // Start disabled and Cancel enabled while running; the other way round when idle.
    virtual void showRunning(bool running) = 0;
    // The run goes on to its end and can no longer be stopped: neither Start nor Cancel.
    virtual void showUncancellable() = 0;
    // A modal box, kept above other windows; the answer is No when it is closed otherwise.
    virtual Answer ask(const QString &text, const QString &caption, Buttons buttons) = 0;
    // A silent run shows its window at full size, centred, to go on with the user watching.
    virtual void revealWindow() = 0;
    // Closes the window, which ends the program once control is back in the event loop.
    virtual void closeWindow() = 0;
    // Tells the application to end.
    virtual void quit() = 0;
};
