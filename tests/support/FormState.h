#pragma once

#include "RunState.h"
#include "TForm1.h"

// The same through the window, and the window's own state.
struct TForm1State {
    static UpdateRun &run(TForm1 &f) { return f.m_run; }
    static const UpdateRun &run(const TForm1 &f) { return f.m_run; }
    static const QString &buttonState(const TForm1 &f) { return f.ButtonState; }
    // What the run shows on the status line, shown as the run shows it.
    static void showStatus(TForm1 &f, const QString &text) { static_cast<RunView &>(f).showStatus(text); }
    static void showTransfer(TForm1 &f, qint64 done, qint64 size, qint64 secondsLeft) {
        static_cast<RunView &>(f).showTransfer(done, size, secondsLeft);
    }

    static const QString &runMode(const TForm1 &f) { return f.m_run.launch().RunMode; }
    static const QString &runOption(const TForm1 &f) { return f.m_run.launch().RunOption; }
    static bool cancelFlag(TForm1 &f) { return f.m_run.context().CancelFlag.requested(); }
    static const QString &caption(TForm1 &f, int entry) { return f.m_run.context().texts.caption(entry); }
    static QString text(const TForm1 &f, Text id) { return f.m_run.text(id); }
    static const Manifest *manifest(TForm1 &f) { return f.m_run.context().UpdateInfo.get(); }
    static void setManifest(TForm1 &f, const QString &text) { ::setManifest(f.m_run, text); }

    // What ListView1 holds, read through its model as the view reads it.
    static int listRows(const TForm1 &f) { return f.ListView1->model()->rowCount(); }
    static QString listText(const TForm1 &f, int row, int column) {
        return f.ListView1->model()->index(row, column).data().toString();
    }
};
