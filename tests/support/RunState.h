#pragma once

#include "manifest/ManifestLines.h"
#include "run/FileSource.h"
#include "run/UpdateRun.h"

// Read access to a run's state, for checks only: tests change nothing through it but the
// manifest text of look-up and decision tests.
struct UpdateRunState {
    static const QString &runMode(const UpdateRun &r) { return r.RunMode; }
    static const QString &runOption(const UpdateRun &r) { return r.RunOption; }
    static bool cancelFlag(const UpdateRun &r) { return r.CancelFlag; }
    static const QString &downloadText(const UpdateRun &r) { return r.m_transfer.DownloadText; }
    static const QString &newVersion(const UpdateRun &r) { return r.NewVersion; }
    static qint32 fileSizeKB(const UpdateRun &r) { return r.m_transfer.FileSizeKB; }
    static qint32 filePercent(const UpdateRun &r) { return r.m_transfer.FilePercent; }
    static const QString &caption(const UpdateRun &r, int entry) { return r.FormCaptionText.at(entry); }
    static const ManifestLines *manifest(const UpdateRun &r) { return r.UpdateInfo.get(); }
    static void setManifest(UpdateRun &r, const QString &text) { r.UpdateInfo->setText(text); }
    static void setNewVersion(UpdateRun &r, const QString &version) { r.NewVersion = version; }
    // The file source the manifest names, as planning builds it.
    static std::unique_ptr<FileSource> fileSource(const UpdateRun &r) { return r.fileSource(); }
};
