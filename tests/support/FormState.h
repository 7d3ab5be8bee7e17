#pragma once

#include "TForm1.h"
#include "manifest/ManifestLines.h"
#include "run/UpdateRun.h"

// Read access to a run's state, for checks only: tests change nothing through it but the
// manifest text of look-up and decision tests.
struct UpdateRunState {
    static const QString &runMode(const UpdateRun &r) { return r.RunMode; }
    static const QString &runOption(const UpdateRun &r) { return r.RunOption; }
    static bool cancelFlag(const UpdateRun &r) { return r.CancelFlag; }
    static const QString &downloadText(const UpdateRun &r) { return r.DownloadText; }
    static const QString &newVersion(const UpdateRun &r) { return r.NewVersion; }
    static const QString &ftpDir(const UpdateRun &r) { return r.FtpDir; }
    static qint32 fileSizeKB(const UpdateRun &r) { return r.FileSizeKB; }
    static qint32 filePercent(const UpdateRun &r) { return r.FilePercent; }
    static const QString &caption(const UpdateRun &r, int entry) { return r.FormCaptionText.at(entry); }
    static const ManifestLines *manifest(const UpdateRun &r) { return r.UpdateInfo.get(); }
    static void setManifest(UpdateRun &r, const QString &text) { r.UpdateInfo->setText(text); }
    static void setNewVersion(UpdateRun &r, const QString &version) { r.NewVersion = version; }
    static const platform::FtpSession &ftp(const UpdateRun &r) { return r.IdFTP1; }
};

// The same through the window, and the window's own state.
struct TForm1State {
    static UpdateRun &run(TForm1 &f) { return f.m_run; }
    static const UpdateRun &run(const TForm1 &f) { return f.m_run; }
    static const QString &buttonState(const TForm1 &f) { return f.ButtonState; }

    static const QString &runMode(const TForm1 &f) { return UpdateRunState::runMode(f.m_run); }
    static const QString &runOption(const TForm1 &f) { return UpdateRunState::runOption(f.m_run); }
    static bool cancelFlag(const TForm1 &f) { return UpdateRunState::cancelFlag(f.m_run); }
    static const QString &downloadText(const TForm1 &f) { return UpdateRunState::downloadText(f.m_run); }
    static const QString &newVersion(const TForm1 &f) { return UpdateRunState::newVersion(f.m_run); }
    static const QString &ftpDir(const TForm1 &f) { return UpdateRunState::ftpDir(f.m_run); }
    static qint32 fileSizeKB(const TForm1 &f) { return UpdateRunState::fileSizeKB(f.m_run); }
    static qint32 filePercent(const TForm1 &f) { return UpdateRunState::filePercent(f.m_run); }
    static const QString &caption(const TForm1 &f, int entry) {
        return UpdateRunState::caption(f.m_run, entry);
    }
    static QString text(const TForm1 &f, Text id) { return f.m_run.text(id); }
    static const ManifestLines *manifest(const TForm1 &f) { return UpdateRunState::manifest(f.m_run); }
    static void setManifest(TForm1 &f, const QString &text) { UpdateRunState::setManifest(f.m_run, text); }
};
