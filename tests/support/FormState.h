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

    static const QString &runMode(const TForm1 &f) { return UpdateRunState::runMode(f.m_run); }
    static const QString &runOption(const TForm1 &f) { return UpdateRunState::runOption(f.m_run); }
    static bool cancelFlag(const TForm1 &f) { return UpdateRunState::cancelFlag(f.m_run); }
    static const QString &downloadText(const TForm1 &f) { return UpdateRunState::downloadText(f.m_run); }
    static const QString &newVersion(const TForm1 &f) { return UpdateRunState::newVersion(f.m_run); }
    static qint32 fileSizeKB(const TForm1 &f) { return UpdateRunState::fileSizeKB(f.m_run); }
    static qint32 filePercent(const TForm1 &f) { return UpdateRunState::filePercent(f.m_run); }
    static const QString &caption(const TForm1 &f, int entry) {
        return UpdateRunState::caption(f.m_run, entry);
    }
    static QString text(const TForm1 &f, Text id) { return f.m_run.text(id); }
    static const ManifestLines *manifest(const TForm1 &f) { return UpdateRunState::manifest(f.m_run); }
    static void setManifest(TForm1 &f, const QString &text) { UpdateRunState::setManifest(f.m_run, text); }

    // What ListView1 holds, read through its model as the view reads it.
    static int listRows(const TForm1 &f) { return f.ListView1->model()->rowCount(); }
    static QString listText(const TForm1 &f, int row, int column) {
        return f.ListView1->model()->index(row, column).data().toString();
    }
};
