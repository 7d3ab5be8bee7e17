// Download: every "ready" file is fetched from the file source into the update directory and
// accepted only when it matches its row of the manifest (MD5 text, and SHA-256 where given).
#include "UpdateRun.h"

#include "FileSource.h"
#include "PatchFileSource.h"
#include "manifest/FileDigests.h"
#include "manifest/ManifestLines.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/HttpFileSession.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

namespace {

// A file whose size the manifest does not promise is cut off here, so an endless reply ends.
constexpr qint64 UnpromisedFileBytes = qint64(16) << 30;

// The most a file may hold: what the manifest promises, else the cap.
qint64 allowedBytes(const FileRow &row) {
    return row.size >= 0 ? row.size : UnpromisedFileBytes;
}

} // namespace

void UpdateRun::DownloadFiles(FileSource &source) {
    // The source reports as the FTP transfer of the original did; a size not known before the
    // file arrives is learnt from the server as it does.
    source.OnWork = [this](qint64 count) { IdFTP1Work(count); };
    source.OnSize = [this](qint64 size) {
        if (m_transfer.FileSizeKB <= 0) {
            m_transfer.FileSizeKB = qint32(size / 1024);
            m_transfer.FileSize = size;
        }
    };
    source.StopRequested = [this] { return CancelFlag; };
    m_transfer.source = &source;
    const auto fetchingEnded = qScopeGuard([this] { m_transfer.source = nullptr; });

    bool downloadFailed = false;
    try {
        if (CancelFlag) {
            StopUpdate();
            return;
        }
        SetProgress(20, 500);
        m_view.showStatus(text(Text::StateCaption3));
        m_record.note(QStringLiteral("files: ") + source.describe());
        source.open();

        const int n = m_files.rowCount();
        for (int i = 0; i < n; ++i) {
            SetProgress((30 / n) * i + 20, 200);
            if (CancelFlag) {
                StopUpdate();
                return;
            }
            const FileRow &row = m_files.row(i);
            if (row.status != FileStatus::Ready)
                continue;
            const QString staged = m_files.stagedPath(i);
            m_transfer.DownloadText = text(Text::StateCaption4) + QString::number(i + 1) + u'/' +
                                      QString::number(n) + text(Text::FileSeparator) + row.name;
            if (fetchByPatch(source, i, staged)) {
                m_files.setStatus(i, FileStatus::Download);
                m_record.noteFile(QStringLiteral("patched"), rowPath(i));
                continue;
            }
            const qint64 size = source.size(row);
            // A server that says the file is larger than it may be is not asked for it: the file
            // is refused as one whose bytes are wrong would be.
            const bool tooLarge = size > allowedBytes(row);
            m_transfer.FileSizeKB = size < 0 || tooLarge ? 0 : qint32(size / 1024);
            m_transfer.FileSize = size < 0 || tooLarge ? 0 : size;
            m_transfer.Started.start();
            m_view.showStatus(m_transfer.DownloadText);

            if (!tooLarge && fetchWhole(source, row, staged) && matchesRow(staged, i)) {
                m_files.setStatus(i, FileStatus::Download);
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
        source.close();
        endProgram();
        return;
    }

    source.close();
    SetProgress(50, 500);
    // Closed while the last file came or during the pause: nobody is there to be asked about
    // installing, and the run ends cancelled instead of with a No that nobody gave.
    if (m_windowClosed && !downloadFailed) {
        StopUpdate();
        return;
    }
    if (downloadFailed) {
        if (isSilent())
            m_view.closeWindow();
        StopUpdate();
        return;
    }
    InstallFiles();
}

bool UpdateRun::fetchWhole(FileSource &source, const FileRow &row, const QString &staged) {
    // The bytes arrive under a name of their own and take the staged name only once the whole
    // file is there, so the update directory never holds part of a file under a file's name.
    const QString partial = staged + QStringLiteral(".orvendal-part");
    try {
        source.fetch(row, partial, allowedBytes(row));
    } catch (const FileTooLargeError &) {
        // Cut off at what the file may hold: a wrong file, not a server out of reach.
        platform::HttpFileSession::forget(partial);
        return false;
    }
    if (!platform::renameReplacing(partial, staged)) {
        QFile::remove(partial);
        throw NetworkError(QStringLiteral("Cannot put the fetched file in place as %1").arg(staged));
    }
    // The record a resumable fetch keeps beside its part has nothing left to resume.
    platform::HttpFileSession::forget(partial);
    return true;
}

std::optional<FilePatch> UpdateRun::patchFor(int i) {
    // The manifest is gone once the window has closed.
    const qint32 index = m_files.row(i).manifestIndex;
    if (!UpdateInfo || index < 0)
        return std::nullopt;
    const QList<FilePatch> patches = readFilePatches(*UpdateInfo, index);
    if (patches.isEmpty())
        return std::nullopt;
    // Planning read the installed file; one it could not read is replaced whole.
    const auto installed = m_installedDigests.constFind(index);
    if (installed == m_installedDigests.constEnd())
        return std::nullopt;
    // Both digests of the base must match: the patch rebuilds the file only from those bytes.
    for (const FilePatch &patch : patches) {
        if (patch.baseSha256 == installed->sha256 && patch.baseMd5 == installed->md5Text)
            return patch;
    }
    return std::nullopt;
}

bool UpdateRun::fetchByPatch(FileSource &source, int i, const QString &staged) {
    const std::optional<FilePatch> patch = patchFor(i);
    if (!patch)
        return false;
    // The bytes that travel are the patch's: the progress counts them.
    m_transfer.FileSizeKB = qint32(patch->size / 1024);
    m_transfer.FileSize = patch->size;
    m_transfer.Started.start();
    m_view.showStatus(m_transfer.DownloadText);
    PatchFileSource patcher(source, m_files.installedPath(i), *patch);
    patcher.StopRequested = [this] { return CancelFlag; };
    try {
        if (fetchWhole(patcher, m_files.row(i), staged) && matchesRow(staged, i))
            return true;
    } catch (const std::exception &) {
        // A stop ends the run as during any download; anything else only costs the whole file.
        if (CancelFlag || m_windowClosed)
            throw;
    }
    QFile::remove(staged);
    m_record.noteFile(QStringLiteral("patch not used, fetching the whole file"), rowPath(i));
    return false;
}

void UpdateRun::dropPartialDownloads() {
    // Parts of files an earlier run did not finish: after a commit nothing will resume them.
    const QDir update(m_installation.updateDir());
    for (const QString &name :
         update.entryList({QStringLiteral("*.orvendal-part"), QStringLiteral("*.orvendal-part.info"),
                           QStringLiteral("*.orvendal-part.info.orvendal-new")},
                          QDir::Files | QDir::Hidden))
        platform::removeFile(update.filePath(name));
}

void UpdateRun::IdFTP1Work(qint64 Count) {
    if (m_transfer.FileSizeKB <= 0)
        return;
    m_transfer.FilePercent = qint32(qint64(qint32(Count / 1024)) * 100 / m_transfer.FileSizeKB);
    m_view.showStatus(m_transfer.DownloadText + u'(' + QString::number(m_transfer.FilePercent) +
                      QStringLiteral("%)"));
    // The time left is the pace so far applied to the rest, once there is a second of it.
    const qint64 elapsedMs = m_transfer.Started.isValid() ? m_transfer.Started.elapsed() : 0;
    const qint64 size = m_transfer.FileSize;
    const qint64 secondsLeft =
        Count > 0 && elapsedMs >= 1000 && size >= Count ? (size - Count) * elapsedMs / Count / 1000 : -1;
    m_view.showTransfer(Count, size, secondsLeft);
    if (CancelFlag) {
        if (m_transfer.source)
            m_transfer.source->close();
        m_view.closeWindow();
    }
}
