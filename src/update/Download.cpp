// Download: every "ready" file is fetched by FTP into the update directory and accepted only
// when its MD5 text matches the manifest.
#include "TForm1.h"

#include "FileTable.h"
#include "config/CaptionEntries.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "manifest/ManifestLines.h"

#include <QApplication>
#include <QFile>

void TForm1::DownloadFiles() {
    bool downloadFailed = false;
    try {
        if (CancelFlag) {
            StopUpdate();
            return;
        }
        SetProgress(20, 500);
        Label1->setText(FormCaptionText[Entry::StateCaption3]);
        IdFTP1.connect();
        IdFTP1.changeDir(FtpDir);

        const int n = rowCount();
        for (int i = 0; i < n; ++i) {
            SetProgress((30 / n) * i + 20, 200);
            QTreeWidgetItem *item = row(i);
            if (CancelFlag) {
                StopUpdate();
                return;
            }
            if (FileTable::status(item) != FileTable::Ready)
                continue;
            const qint64 size = IdFTP1.size(FileTable::name(item));
            FileSizeKB = size < 0 ? 0 : qint32(size / 1024);
            DownloadText = FormCaptionText[Entry::StateCaption4] + QString::number(i + 1) + u'/' +
                           QString::number(n) + u'\uFF1A' + FileTable::name(item);
            Label1->setText(DownloadText);

            const QString staged = stagedPath(item);
            fetchWhole(FileTable::name(item), staged);
            if (GetFileMD5(staged) == FileTable::md5(item)) {
                FileTable::setStatus(item, FileTable::Download);
                continue;
            }
            downloadFailed = true;
            QFile::remove(staged);
            break;
        }
    } catch (const std::exception &) {
        // Whatever went wrong with the server or the files: offer the download page, then end.
        // A user who asked to stop is not asked about a busy server.
        if (RunMode != QLatin1String("hide") && !CancelFlag)
            offerDownloadPage(FormCaptionText[Entry::ShowMessageText5]);
        IdFTP1.disconnect();
        UpdateInfo.reset();
        close();
        QCoreApplication::quit();
        return;
    }

    IdFTP1.disconnect();
    SetProgress(50, 500);
    if (downloadFailed) {
        if (RunMode == QLatin1String("hide"))
            close();
        StopUpdate();
        return;
    }
    InstallFiles();
}

void TForm1::fetchWhole(const QString &name, const QString &staged) {
    // The bytes arrive under a name of their own and take the staged name only once the whole
    // file is there, so the update directory never holds part of a file under a file's name.
    const QString partial = staged + QStringLiteral(".orvendal-part");
    try {
        IdFTP1.get(name, partial);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    if (!platform::renameReplacing(partial, staged)) {
        QFile::remove(partial);
        throw NetworkError(QStringLiteral("Cannot put the fetched file in place as %1").arg(staged));
    }
}

void TForm1::IdFTP1Work(qint64 Count) {
    if (FileSizeKB <= 0)
        return;
    FilePercent = qint32(qint64(qint32(Count / 1024)) * 100 / FileSizeKB);
    Label1->setText(DownloadText + u'(' + QString::number(FilePercent) + QStringLiteral("%)"));
    if (CancelFlag) {
        IdFTP1.disconnect();
        close();
    }
}
