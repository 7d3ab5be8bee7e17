#include "Download.h"

#include "DownloadPage.h"
#include "run/FileHelpers.h"
#include "run/RunContext.h"
#include "run/sources/FileSource.h"
#include "run/sources/PatchFileSource.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// A file whose size the manifest does not promise is cut off here, so an endless reply ends.
constexpr qint64 UnpromisedFileBytes = qint64(16) << 30;

// The most a file may hold: what the manifest promises, else the cap.
qint64 allowedBytes(const FileRow &row) {
    return row.size >= 0 ? row.size : UnpromisedFileBytes;
}

} // namespace

Download::Download(RunContext &context, const Plan &plan, FileSource &source)
    : m_context(context)
    , m_plan(plan)
    , m_source(source) {
    // The source reports as the FTP transfer of the original did; a size not known before the
    // file arrives is learnt from the server as it does.
    source.OnWork = [this](qint64 count) { IdFTP1Work(count); };
    source.OnSize = [this](qint64 size) {
        if (m_transfer.FileSizeKB <= 0) {
            m_transfer.FileSizeKB = qint32(size / 1024);
            m_transfer.FileSize = size;
        }
    };
    source.setStopToken(&context.CancelFlag);
}

bool Download::run() {
    RunContext &c = m_context;
    // However the download ends, the connection does not outlive it.
    const auto closeSource = qScopeGuard([this] { m_source.close(); });
    bool failed = false;
    try {
        if (!fetchRows(failed))
            return false;
    } catch (const std::exception &e) {
        c.record.finish(c.CancelFlag ? QStringLiteral("cancelled")
                                     : QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
        // Whatever went wrong with the server or the files: offer the download page, then end.
        // A user who asked to stop is not asked about a busy server.
        if (!c.launch.isSilent() && !c.CancelFlag)
            offerDownloadPage(c, c.text(Text::ShowMessageText5), m_plan.manifest.openUrl);
        m_source.close();
        c.endProgram();
        return false;
    }

    m_source.close();
    c.SetProgress(50, 500);
    // Closed while the last file came or during the pause: nobody is there to be asked about
    // installing, and the run ends cancelled instead of with a No that nobody gave.
    if (c.CancelFlag.windowClosed() && !failed) {
        c.StopUpdate();
        return false;
    }
    if (failed) {
        if (c.launch.isSilent())
            c.view.closeWindow();
        c.StopUpdate();
        return false;
    }
    return true;
}

bool Download::fetchRows(bool &failed) {
    RunContext &c = m_context;
    if (c.CancelFlag) {
        c.StopUpdate();
        return false;
    }
    c.SetProgress(20, 500);
    c.view.showStatus(c.text(Text::StateCaption3));
    c.record.note(QStringLiteral("files: ") + m_source.describe());
    m_source.open();

    const int n = c.files.rowCount();
    for (int i = 0; i < n; ++i) {
        c.SetProgress((30 / n) * i + 20, c.pacing.afterRow(i, n));
        if (c.CancelFlag) {
            c.StopUpdate();
            return false;
        }
        const FileRow row = c.files.row(i);
        if (row.status != FileStatus::Ready)
            continue;
        const QString staged = c.files.stagedPath(i);
        m_transfer.DownloadText = c.text(Text::StateCaption4) + QString::number(i + 1) + u'/' +
                                  QString::number(n) + c.text(Text::FileSeparator) + row.name;
        if (fetchByPatch(i, staged)) {
            c.files.setStatus(i, FileStatus::Download);
            c.record.noteFile(QStringLiteral("patched"), c.rowPath(i));
            continue;
        }
        const qint64 size = m_source.size(row);
        // A server that says the file is larger than it may be is not asked for it: the file
        // is refused as one whose bytes are wrong would be.
        const bool tooLarge = size > allowedBytes(row);
        startTransfer(size < 0 || tooLarge ? 0 : size);

        if (!tooLarge && fetchWhole(m_source, row, staged) && FileHelpers(c).matchesRow(staged, i)) {
            c.files.setStatus(i, FileStatus::Download);
            c.record.noteFile(QStringLiteral("downloaded"), c.rowPath(i));
            continue;
        }
        c.record.finish(QStringLiteral("failed: %1 as downloaded does not match its MD5 text or SHA-256; "
                                       "nothing was installed")
                            .arg(c.rowPath(i)));
        failed = true;
        QFile::remove(staged);
        break;
    }
    return true;
}

void Download::startTransfer(qint64 size) {
    m_transfer.FileSizeKB = qint32(size / 1024);
    m_transfer.FileSize = size;
    m_transfer.Started.start();
    m_context.view.showStatus(m_transfer.DownloadText);
}

bool Download::fetchWhole(FileSource &source, const FileRow &row, const QString &staged) {
    // The bytes arrive under a name of their own and take the staged name only once the whole
    // file is there, so the update directory never holds part of a file under a file's name.
    const QString partial = staged + PartSuffix;
    // A file staged by path gets its folder under by-path/ first.
    if (row.stagedByPath && !QDir().mkpath(QFileInfo(staged).absolutePath()))
        throw NetworkError(QStringLiteral("Cannot make the folder %1 for the staged copy of %2; something in "
                                          "the update directory is in the way")
                               .arg(QFileInfo(staged).absolutePath(), row.directory + row.name));
    try {
        source.fetch(row, partial, allowedBytes(row));
    } catch (const FileTooLargeError &) {
        // Cut off at what the file may hold: a wrong file, not a server out of reach.
        source.discard(partial);
        return false;
    }
    if (!platform::renameReplacing(partial, staged)) {
        QFile::remove(partial);
        throw NetworkError(QStringLiteral("Cannot put the fetched file in place as %1").arg(staged));
    }
    return true;
}

bool Download::fetchByPatch(int i, const QString &staged) {
    RunContext &c = m_context;
    const auto patch = m_plan.patches.constFind(c.files.row(i).manifestIndex);
    if (patch == m_plan.patches.constEnd())
        return false;
    // The bytes that travel are the patch's: the progress counts them.
    startTransfer(patch->size);
    PatchFileSource patcher(m_source, c.files.installedPath(i), *patch);
    patcher.setStopToken(&c.CancelFlag);
    try {
        if (fetchWhole(patcher, c.files.row(i), staged) && FileHelpers(c).matchesRow(staged, i))
            return true;
    } catch (const std::exception &) {
        // A stop ends the run as during any download; anything else only costs the whole file.
        if (c.CancelFlag)
            throw;
    }
    QFile::remove(staged);
    c.record.noteFile(QStringLiteral("patch not used, fetching the whole file"), c.rowPath(i));
    return false;
}

void Download::IdFTP1Work(qint64 Count) {
    if (m_transfer.FileSizeKB <= 0)
        return;
    RunContext &c = m_context;
    m_transfer.FilePercent = qint32(qint64(qint32(Count / 1024)) * 100 / m_transfer.FileSizeKB);
    c.view.showStatus(m_transfer.DownloadText + u'(' + QString::number(m_transfer.FilePercent) +
                      QStringLiteral("%)"));
    // The time left is the pace so far applied to the rest, once there is a second of it.
    const qint64 elapsedMs = m_transfer.Started.isValid() ? m_transfer.Started.elapsed() : 0;
    const qint64 size = m_transfer.FileSize;
    const qint64 secondsLeft =
        Count > 0 && elapsedMs >= 1000 && size >= Count ? (size - Count) * elapsedMs / Count / 1000 : -1;
    c.view.showTransfer(Count, size, secondsLeft);
    if (c.CancelFlag) {
        m_source.close();
        c.view.closeWindow();
    }
}
