// Planning: the file table is built from the manifest and classified against the installed
// and staged files, then the run goes on by the manifest's mode.
#include "UpdateRun.h"

#include "Backups.h"
#include "FtpFileSource.h"
#include "HttpFileSource.h"

#include "manifest/ManifestKeys.h"
#include "manifest/ManifestLines.h"
#include "manifest/ManifestRow.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

void UpdateRun::CheckUpdateInfo() {
    SetProgress(5, 500);
    m_view.showStatus(text(Text::StateCaption2));
    // Closed during the pause: the manifest is gone and must not be read.
    if (m_windowClosed) {
        StopUpdate();
        return;
    }
    NewVersion = ReadInfoString(ManifestKey::Version, QStringLiteral("0.00"));
    if (!readRemovals() || !readRows())
        return;
    SetProgress(10, 500);
    if (!classifyRows())
        return;
    SetProgress(15, 500);
    if (m_windowClosed) {
        StopUpdate();
        return;
    }
    noteThePlan(ReadInfoInteger(ManifestKey::FtpFileCount, 0));
    planRemovals();
    goOnByMode();
}

bool UpdateRun::readRows() {
    const qint32 n = ReadInfoInteger(ManifestKey::FtpFileCount, 0);
    bool stopped = false;
    std::optional<RowRefusal> refused;
    {
        // The view hears of the rows once, when all are in.
        const FileTable::Batch batch(m_files);
        m_files.clear();
        m_staleBackups.clear();
        m_installedDigests.clear();
        // Room for the rows at once: growing the table row by row held old and new rows side by side. The
        // count comes from the server, so the room it gets is bounded by the keys the manifest holds; rows
        // beyond that (missing keys) grow the table as before. The names are part of the manifest's text,
        // which bounds the room they can take.
        m_files.reserve(int(std::min<qsizetype>(n, UpdateInfo->keyCount())), UpdateInfo->size());

        for (qint32 i = 0; i < n; ++i) {
            if (CancelFlag || m_windowClosed) {
                stopped = true;
                break;
            }
            // Among the rows refused: a path naming one of the installation's own files (Config.ini,
            // Update/, the lock, a backup, the journal's name), in the rules the publisher keeps too.
            std::variant<ManifestRow, RowRefusal> read =
                readManifestRow(*UpdateInfo, i, m_trust.signatureRequired);
            if (RowRefusal *refusal = std::get_if<RowRefusal>(&read)) {
                refused = std::move(*refusal);
                break;
            }
            ManifestRow &taken = std::get<ManifestRow>(read);
            FileRow row{std::move(taken.name), std::move(taken.md5), FileStatus::Ready,
                        std::move(taken.directory)};
            row.sha256 = std::move(taken.sha256);
            row.size = taken.size;
            row.manifestIndex = i;
            if (!m_removals.isEmpty())
                forgetRemovalOf(row.directory, row.name);
            m_files.append(row);
        }
        m_files.squeeze();
    }
    if (stopped) {
        StopUpdate();
        return false;
    }
    if (refused) {
        if (refused->kind == RowRefusal::Kind::UnsafePath)
            refuseManifestEntry(refused->key, refused->value, refused->problem);
        else
            refuseUnverifiable(refused->key, refused->value, refused->problem);
        return false;
    }
    return true;
}

bool UpdateRun::classifyRows() {
    // Last row first, so removing a row keeps the indices of the rows still to visit. Of the
    // current files, only the names that have a staged copy are kept for the clean-up after.
    const QSet<QString> stagedCopies = stagedNames();
    QStringList currentNames;
    Backups backups(m_files);
    // The view hears of the rows dropped and changed once, at the end.
    std::optional<FileTable::Batch> batch(std::in_place, m_files);
    for (int k = m_files.rowCount() - 1; k >= 0; --k) {
        if (CancelFlag) {
            batch.reset();
            StopUpdate();
            return false;
        }
        const QString installed = m_files.installedPath(k);
        const QString staged = m_files.stagedPath(k);
        if (matchingFileAt(installed, k, true)) {
            m_files.setStatus(k, FileStatus::Complete);
            if (backups.isFile(k))
                m_staleBackups.append(m_files.backupPath(k));
            if (k == 0)
                loadNotes(installed);
            if (const QString name = m_files.name(k); stagedCopies.contains(name))
                currentNames.append(name);
            m_files.remove(k);
        } else if (matchingFileAt(staged, k)) {
            m_files.setStatus(k, FileStatus::Download);
        }
    }
    batch.reset();
    dropUnneededStagedCopies(currentNames);
    return true;
}

void UpdateRun::goOnByMode() {
    if (m_files.rowCount() == 0 && m_removals.isEmpty()) {
        m_record.finish(QStringLiteral("nothing to do: every file of version %1 is current").arg(NewVersion));
        if (RunMode == QLatin1String("show") || RunMode.isEmpty()) {
            SetProgress(100, 0);
            m_view.showStatus(text(Text::StateCaption9));
            ask(text(Text::ShowMessageText4), RunView::Buttons::Ok);
            dropStaleBackups();
            writeInstalledVersion();
            m_view.showRunning(false);
        } else if (isSilent()) {
            m_view.closeWindow();
        }
        return;
    }

    m_view.showVersion(text(Text::MessageCaption1) + NewVersion);
    const qint32 mode = ReadInfoInteger(ManifestKey::Mode, 1);
    if (mode == 0) {
        const std::unique_ptr<FileSource> source = fileSource();
        CreateDirChain(m_installation.updateDir());
        if (!readyToWrite())
            return;
        DownloadFiles(*source);
    } else if (mode == 1) {
        m_record.finish(QStringLiteral("the download page was offered (Mode=1)"));
        offerDownloadPage(text(Text::ShowMessageText2));
        endProgram();
    } else {
        m_record.finish(QStringLiteral("nothing done: Mode=%1 is neither 0 nor 1").arg(mode));
    }
}

void UpdateRun::noteThePlan(qint32 listed) {
    m_record.note(QStringLiteral("plan: version %1, %2 files listed, %3 to update")
                      .arg(NewVersion)
                      .arg(listed)
                      .arg(m_files.rowCount()));
    for (int k = 0; k < m_files.rowCount(); ++k) {
        const QString path = rowPath(k);
        // The record's own file would be overwritten by this file's staged copy, and would spoil it.
        if (m_files.name(k) == QLatin1String("update.log"))
            m_record.suspend(
                QStringLiteral("the release has a file named update.log, whose download takes the "
                               "record's place: nothing more is recorded of this run"));
        m_record.noteFile(m_files.row(k).status == FileStatus::Download
                              ? QStringLiteral("planned (downloaded before)")
                              : QStringLiteral("planned"),
                          path);
    }
}

std::unique_ptr<FileSource> UpdateRun::fileSource() const {
    // A web server instead of the FTP server, when the manifest names one.
    const QString downloadUrl = ReadInfoString(ManifestKey::DownloadUrl, QString());
    // Every transfer of the run keeps the installation's speed limit, as the manifest's did.
    if (!downloadUrl.isEmpty()) {
        auto http = std::make_unique<HttpFileSource>(downloadUrl, IdHTTP1.CertificateFile, IdHTTP1.LowSpeed);
        http->session().Proxy = IdHTTP1.Proxy;
        return http;
    }
    auto ftp = std::make_unique<FtpFileSource>(ReadInfoString(ManifestKey::FtpDir, QString()));
    platform::FtpSession &session = ftp->session();
    session.LowSpeed = IdHTTP1.LowSpeed;
    // Only a proxy Config.ini names carries FTP, as every other request of the run.
    session.Proxy = IdHTTP1.Proxy;
    session.Host = ReadInfoString(ManifestKey::FtpUrl, QString());
    session.Port = ReadInfoInteger(ManifestKey::FtpPort, 21);
    session.Username = ReadInfoString(ManifestKey::FtpUser, QString());
    session.Password = ReadInfoString(ManifestKey::FtpPassword, QString());
    session.Passive = ReadInfoInteger(ManifestKey::FtpMode, 1) != 0;
    return ftp;
}

QSet<QString> UpdateRun::stagedNames() const {
    // The update directory is read once, instead of being asked about each current file.
    const QStringList entries =
        QDir(m_installation.updateDir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    return QSet<QString>(entries.cbegin(), entries.cend());
}

void UpdateRun::dropUnneededStagedCopies(const QStringList &currentNames) {
    // A staged copy of a file that is already current is what an installation stopped between
    // its commit and its clean-up left behind; nothing will ever use it. A row still to update
    // under the same name keeps it.
    if (currentNames.isEmpty())
        return;
    QSet<QString> stillNeeded;
    for (int k = 0; k < m_files.rowCount(); ++k)
        stillNeeded.insert(m_files.name(k));
    for (const QString &name : currentNames) {
        const QString staged = m_installation.updateDir() + name;
        if (!stillNeeded.contains(name) && QFileInfo(staged).isFile())
            platform::removeFile(staged);
    }
}

void UpdateRun::refuseManifestEntry(const QString &key, const QString &path, const QString &problem) {
    // Nothing has been fetched or changed yet; the run ends here and says which entry it was.
    m_record.finish(QStringLiteral("refused: %1%2 (%3)").arg(key, path, problem));
    StopUpdate();
    m_view.showStatus(text(Text::MessageCaption4) + key + path + QStringLiteral(" (") + problem +
                      QLatin1Char(')'));
}
