// Download: every "ready" file is fetched by FTP into the update directory and accepted only
// when its MD5 text matches the manifest.
#include "UpdateRun.h"

#include "manifest/ManifestLines.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/ProxyRule.h"

#include "config/CaptionEntries.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

// A file whose size the manifest does not promise is cut off here, so an endless reply ends.
constexpr qint64 UnpromisedFileBytes = qint64(16) << 30;

// The most a file may hold: what the manifest promises, else the cap.
qint64 allowedBytes(const FileRow &row) {
    return row.size >= 0 ? row.size : UnpromisedFileBytes;
}

} // namespace

void UpdateRun::DownloadFiles() {
    bool downloadFailed = false;
    try {
        if (CancelFlag) {
            StopUpdate();
            return;
        }
        SetProgress(20, 500);
        m_view.showStatus(text(Text::StateCaption3));
        const bool overHttp = !m_downloadUrl.isEmpty();
        noteTheFileSource(overHttp);
        if (!overHttp) {
            IdFTP1.connect();
            IdFTP1.changeDir(FtpDir);
        }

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
            // Over HTTP the size is the manifest's promise, else what the server says as the file
            // arrives; there is no question to ask first.
            const qint64 size = overHttp ? row.size : IdFTP1.size(row.name);
            const QString staged = m_files.stagedPath(i);
            // A server that says the file is larger than it may be is not asked for it: the file
            // is refused as one whose bytes are wrong would be.
            const bool tooLarge = size > allowedBytes(row);
            FileSizeKB = size < 0 || tooLarge ? 0 : qint32(size / 1024);
            DownloadText = text(Text::StateCaption4) + QString::number(i + 1) + u'/' + QString::number(n) +
                           text(Text::FileSeparator) + row.name;
            m_view.showStatus(DownloadText);

            if (!tooLarge && fetchWhole(i, staged) && matchesRow(staged, i)) {
                m_files.setStatus(i, FileTable::Download);
                m_record.noteFile(QStringLiteral("downloaded"), rowPath(i));
                continue;
            }
            m_record.finish(QStringLiteral("failed: %1 as downloaded does not match its MD5 text or SHA-256; "
                                           "nothing was installed")
                                .arg(rowPath(i)));
            downloadFailed = true;
            QFile::remove(staged);
            break;
        }
    } catch (const std::exception &e) {
        m_record.finish(CancelFlag ? QStringLiteral("cancelled")
                                   : QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
        // Whatever went wrong with the server or the files: offer the download page, then end.
        // A user who asked to stop is not asked about a busy server.
        if (!isSilent() && !CancelFlag)
            offerDownloadPage(text(Text::ShowMessageText5));
        IdFTP1.disconnect();
        HttpFiles.close();
        UpdateInfo.reset();
        m_view.closeWindow();
        m_view.quit();
        return;
    }

    IdFTP1.disconnect();
    HttpFiles.close();
    SetProgress(50, 500);
    if (downloadFailed) {
        if (isSilent())
            m_view.closeWindow();
        StopUpdate();
        return;
    }
    InstallFiles();
}

bool UpdateRun::fetchWhole(int row, const QString &staged) {
    // The bytes arrive under a name of their own and take the staged name only once the whole
    // file is there, so the update directory never holds part of a file under a file's name.
    const FileRow &r = m_files.row(row);
    const QString partial = staged + QStringLiteral(".orvendal-part");
    try {
        if (!m_downloadUrl.isEmpty()) {
            // Over HTTP an interrupted file keeps what arrived, and the next attempt asks for the rest.
            const QString url = m_downloadUrl + QString::fromLatin1(QUrl::toPercentEncoding(r.name));
            HttpFiles.get(url, partial, allowedBytes(r));
        } else {
            try {
                IdFTP1.get(r.name, partial, allowedBytes(r));
            } catch (...) {
                QFile::remove(partial);
                throw;
            }
        }
    } catch (const FileTooLargeError &) {
        // Cut off at what the file may hold: a wrong file, not a server out of reach.
        platform::HttpFileSession::forget(partial);
        return false;
    }
    if (!platform::renameReplacing(partial, staged)) {
        QFile::remove(partial);
        throw NetworkError(QStringLiteral("Cannot put the fetched file in place as %1").arg(staged));
    }
    platform::HttpFileSession::forget(partial);
    return true;
}

void UpdateRun::noteTheFileSource(bool overHttp) {
    if (overHttp) {
        m_record.note(QStringLiteral("files: %1, %2")
                          .arg(RunRecord::redactAddress(m_downloadUrl),
                               platform::chooseProxy(HttpFiles.Proxy, QUrl(m_downloadUrl)).describe()));
        return;
    }
    QUrl server;
    server.setScheme(QStringLiteral("ftp"));
    server.setHost(IdFTP1.Host);
    server.setPort(IdFTP1.Port);
    // The user name, never the password.
    m_record.note(QStringLiteral("files: FTP %1:%2, directory \"%3\", user \"%4\", %5, %6")
                      .arg(IdFTP1.Host)
                      .arg(IdFTP1.Port)
                      .arg(FtpDir, IdFTP1.Username,
                           IdFTP1.Passive ? QStringLiteral("passive") : QStringLiteral("active"),
                           platform::chooseProxy(IdFTP1.Proxy, server).describe()));
}

void UpdateRun::dropPartialDownloads() {
    // Parts of files an earlier run did not finish: after a commit nothing will resume them.
    const QDir update(FormCaptionText[Entry::UpdateDir]);
    for (const QString &name :
         update.entryList({QStringLiteral("*.orvendal-part"), QStringLiteral("*.orvendal-part.info")},
                          QDir::Files | QDir::Hidden))
        QFile::remove(update.filePath(name));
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
