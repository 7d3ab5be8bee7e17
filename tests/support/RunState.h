#pragma once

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
