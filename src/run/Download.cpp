// Download: every "ready" file is fetched by FTP into the update directory and accepted only
// when its MD5 text matches the manifest.
#include "UpdateRun.h"

#include "manifest/ManifestLines.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

#include <QFile>

void UpdateRun::DownloadFiles() {
    bool downloadFailed = false;
    try {
        if (CancelFlag) {
            StopUpdate();
            return;
        }
        SetProgress(20, 500);
        m_view.showStatus(text(Text::StateCaption3));
        IdFTP1.connect();
        IdFTP1.changeDir(FtpDir);

        const int n = m_files.rowCount();
        for (int i = 0; i < n; ++i) {
            SetProgress((30 / n) * i + 20, 200);
            if (CancelFlag) {
                StopUpdate();
                return;
            }
            const FileRow &row = m_files.row(i);
            if (row.status != FileTable::Ready)
                continue;
            const qint64 size = IdFTP1.size(row.name);
            FileSizeKB = size < 0 ? 0 : qint32(size / 1024);
            DownloadText = text(Text::StateCaption4) + QString::number(i + 1) + u'/' + QString::number(n) +
                           u'\uFF1A' + row.name;
            m_view.showStatus(DownloadText);

            const QString staged = m_files.stagedPath(i);
            fetchWhole(row.name, staged);
            if (matchesRow(staged, i)) {
                m_files.setStatus(i, FileTable::Download);
                continue;
            }
            downloadFailed = true;
            QFile::remove(staged);
            break;
        }
    } catch (const std::exception &) {
        // Whatever went wrong with the server or the files: offer the download page, then end.
        // A user who asked to stop is not asked about a busy server.
        if (!isSilent() && !CancelFlag)
            offerDownloadPage(text(Text::ShowMessageText5));
        IdFTP1.disconnect();
        UpdateInfo.reset();
        m_view.closeWindow();
        m_view.quit();
        return;
    }

    IdFTP1.disconnect();
    SetProgress(50, 500);
    if (downloadFailed) {
        if (isSilent())
            m_view.closeWindow();
        StopUpdate();
        return;
    }
    InstallFiles();
}

void UpdateRun::fetchWhole(const QString &name, const QString &staged) {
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

void UpdateRun::IdFTP1Work(qint64 Count) {
    if (FileSizeKB <= 0)
        return;
    FilePercent = qint32(qint64(qint32(Count / 1024)) * 100 / FileSizeKB);
    m_view.showStatus(DownloadText + u'(' + QString::number(FilePercent) + QStringLiteral("%)"));
    if (CancelFlag) {
        IdFTP1.disconnect();
        m_view.closeWindow();
    }
}
