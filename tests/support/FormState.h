#pragma once

#include "TForm1.h"
#include "manifest/ManifestLines.h"

// Read access to the window's run state, for checks only: tests change nothing through it
// but the manifest text of look-up tests.
struct TForm1State {
    static const QString &runMode(const TForm1 &f) { return f.RunMode; }
    static const QString &runOption(const TForm1 &f) { return f.RunOption; }
    static const QString &buttonState(const TForm1 &f) { return f.ButtonState; }
    static bool cancelFlag(const TForm1 &f) { return f.CancelFlag; }
    static const QString &downloadText(const TForm1 &f) { return f.DownloadText; }
    static const QString &newVersion(const TForm1 &f) { return f.NewVersion; }
    static const QString &ftpDir(const TForm1 &f) { return f.FtpDir; }
    static qint32 fileSizeKB(const TForm1 &f) { return f.FileSizeKB; }
    static qint32 filePercent(const TForm1 &f) { return f.FilePercent; }
    static const QString &caption(const TForm1 &f, int entry) { return f.FormCaptionText.at(entry); }
    static QString text(const TForm1 &f, Text id) { return f.text(id); }
    static const ManifestLines *manifest(const TForm1 &f) { return f.UpdateInfo.get(); }
    static void setManifest(TForm1 &f, const QString &text) { f.UpdateInfo->setText(text); }
};
