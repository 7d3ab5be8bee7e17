// Planning: the file table is built from the manifest and classified against the installed
// and staged files, then the run goes on by the manifest's mode.
#include "UpdateRun.h"

#include "config/CaptionEntries.h"
#include "manifest/FileDigests.h"
#include "manifest/ManifestLines.h"
#include "manifest/ManifestPath.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Whether a current file has a backup beside it. Asking the file system for each of thousands
// of current files cost more than reading their directories once; a directory of few rows, or
// one that cannot be read, is still asked file by file.
class Backups {
public:
    explicit Backups(const FileTable &files)
        : m_files(files) {
        for (int k = 0; k < files.rowCount(); ++k)
            ++m_rowsIn[files.directory(k)];
    }

    bool isFile(int k) {
        const QString &directory = m_files.directory(k);
        if (m_rowsIn.value(directory) >= ListedFrom) {
            auto names = m_names.find(directory);
            if (names == m_names.end())
                names = m_names.insert(directory, backupsIn(m_files.directoryPath(k)));
            if (*names && !(*names)->contains(m_files.name(k) + Suffix))
                return false;
        }
        return QFileInfo(m_files.backupPath(k)).isFile();
    }

private:
    static constexpr int ListedFrom = 16;
    static inline const QString Suffix = QStringLiteral(".bak");

    // Only the backups' names are read: a directory of thousands of files has few or none.
    static std::optional<QSet<QString>> backupsIn(const QString &directory) {
        return platform::namesIn(directory, ".bak");
    }

    const FileTable &m_files;
    QHash<QString, int> m_rowsIn;
    QHash<QString, std::optional<QSet<QString>>> m_names;
};

} // namespace

void UpdateRun::CheckUpdateInfo() {
    SetProgress(5, 500);
    m_view.showStatus(text(Text::StateCaption2));
    // Closed during the pause: the manifest is gone and must not be read.
    if (!UpdateInfo) {
        StopUpdate();
        return;
    }
    NewVersion = ReadInfoString(QStringLiteral("Version="), QStringLiteral("0.00"));
    const qint32 n = ReadInfoInteger(QStringLiteral("FtpFileCount="), 0);
    m_files.clear();
    m_staleBackups.clear();
    // Room for the rows at once: growing the table row by row held old and new rows side by side,
    // 25 MB for 100,000 files. The count comes from the server, so the room it gets is bounded
    // by the keys the manifest holds; rows beyond that (missing keys) grow the table as before.
    m_files.reserve(int(std::min<qsizetype>(n, UpdateInfo->keyCount())));

    for (qint32 i = 0; i < n; ++i) {
        if (CancelFlag || !UpdateInfo) {
            StopUpdate();
            return;
        }
        const QString key = QStringLiteral("File%1=").arg(i);
        const QString path = ReadInfoString(key, QStringLiteral(" "));
        if (const std::optional<QString> problem = manifestPathProblem(path)) {
            refuseManifestEntry(key, path, *problem);
            return;
        }
        // A SHA-256 is checked beside the MD5 text wherever a file is compared; a signed
        // manifest must give one for every file, or the MD5 text alone would vouch for it.
        const QString shaKey = QStringLiteral("File%1SHA256=").arg(i);
        const QString sha256 = ReadInfoString(shaKey, QString());
        if (!sha256.isEmpty() && !isSha256Text(sha256)) {
            refuseUnverifiable(shaKey, sha256, QStringLiteral("not 64 hexadecimal digits"));
            return;
        }
        if (m_signed && sha256.isEmpty()) {
            refuseUnverifiable(shaKey, QString(), QStringLiteral("a signed manifest must give one"));
            return;
        }
        const ManifestPath split = splitManifestPath(path);
        FileRow row{split.name, ReadInfoString(QStringLiteral("File%1MD5=").arg(i), QStringLiteral(" ")),
                    FileTable::Ready, split.directory};
        row.sha256 = sha256.toLower();
        // The size the manifest promises: a file that grows past it is cut off.
        bool sized = false;
        const qint64 size =
            ReadInfoString(QStringLiteral("File%1Size=").arg(i), QString()).toLongLong(&sized);
        row.size = sized && size >= 0 ? size : -1;
        m_files.append(row);
    }
    SetProgress(10, 500);

    // Last row first, so removing a row keeps the indices of the rows still to visit. Of the
    // current files, only the names that have a staged copy are kept for the clean-up after.
    const QSet<QString> stagedCopies = stagedNames();
    QStringList currentNames;
    Backups backups(m_files);
    for (int k = m_files.rowCount() - 1; k >= 0; --k) {
        if (CancelFlag) {
            StopUpdate();
            return;
        }
        const QString installed = m_files.installedPath(k);
        const QString staged = m_files.stagedPath(k);
        if (matchingFileAt(installed, k)) {
            m_files.setStatus(k, FileTable::Complete);
            if (backups.isFile(k))
                m_staleBackups.append(m_files.backupPath(k));
            if (k == 0)
                loadNotes(installed);
            if (const QString name = m_files.name(k); stagedCopies.contains(name))
                currentNames.append(name);
            m_files.remove(k);
        } else if (matchingFileAt(staged, k)) {
            m_files.setStatus(k, FileTable::Download);
        }
    }
    dropUnneededStagedCopies(currentNames);
    SetProgress(15, 500);
    if (!UpdateInfo) {
        StopUpdate();
        return;
    }
    noteThePlan(n);

    if (m_files.rowCount() == 0) {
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
    const qint32 mode = ReadInfoInteger(QStringLiteral("Mode="), 1);
    if (mode == 0) {
        IdFTP1.Host = ReadInfoString(QStringLiteral("FtpUrl="), QString());
        IdFTP1.Port = ReadInfoInteger(QStringLiteral("FtpPort="), 21);
        IdFTP1.Username = ReadInfoString(QStringLiteral("FtpUser="), QString());
        IdFTP1.Password = ReadInfoString(QStringLiteral("FtpPassword="), QString());
        IdFTP1.Passive = ReadInfoInteger(QStringLiteral("FtpMode="), 1) != 0;
        FtpDir = ReadInfoString(QStringLiteral("FtpDir="), QString());
        // A web server instead of the FTP server, when the manifest names one.
        m_downloadUrl = ReadInfoString(QStringLiteral("DownloadUrl="), QString());
        CreateDirChain(FormCaptionText[Entry::UpdateDir]);
        DownloadFiles();
    } else if (mode == 1) {
        m_record.finish(QStringLiteral("the download page was offered (Mode=1)"));
        offerDownloadPage(text(Text::ShowMessageText2));
        UpdateInfo.reset();
        m_view.closeWindow();
        m_view.quit();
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
        m_record.noteFile(m_files.row(k).status == FileTable::Download
                              ? QStringLiteral("planned (downloaded before)")
                              : QStringLiteral("planned"),
                          path);
    }
}

QSet<QString> UpdateRun::stagedNames() const {
    // The update directory is read once, instead of being asked about each current file.
    const QStringList entries =
        QDir(FormCaptionText[Entry::UpdateDir])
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
        const QString staged = FormCaptionText[Entry::UpdateDir] + name;
        if (!stillNeeded.contains(name) && QFileInfo(staged).isFile())
            QFile::remove(staged);
    }
}

void UpdateRun::refuseManifestEntry(const QString &key, const QString &path, const QString &problem) {
    // Nothing has been fetched or changed yet; the run ends here and says which entry it was.
    m_record.finish(QStringLiteral("refused: %1%2 (%3)").arg(key, path, problem));
    StopUpdate();
    m_view.showStatus(text(Text::MessageCaption4) + key + path + QStringLiteral(" (") + problem +
                      QLatin1Char(')'));
}
