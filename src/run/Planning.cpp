// Planning: the file table is built from the manifest and classified against the installed
// and staged files, then the run goes on by the manifest's mode.
#include "UpdateRun.h"

#include "FtpFileSource.h"
#include "HttpFileSource.h"

#include "config/CaptionEntries.h"
#include "manifest/ManifestKeys.h"
#include "manifest/ManifestLines.h"
#include "manifest/ManifestRow.h"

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
    NewVersion = ReadInfoString(ManifestKey::Version, QStringLiteral("0.00"));
    const qint32 n = ReadInfoInteger(ManifestKey::FtpFileCount, 0);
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
        const std::variant<ManifestRow, RowRefusal> read = readManifestRow(*UpdateInfo, i, m_signed);
        if (const RowRefusal *refusal = std::get_if<RowRefusal>(&read)) {
            if (refusal->kind == RowRefusal::Kind::UnsafePath)
                refuseManifestEntry(refusal->key, refusal->value, refusal->problem);
            else
                refuseUnverifiable(refusal->key, refusal->value, refusal->problem);
            return;
        }
        const ManifestRow &taken = std::get<ManifestRow>(read);
        FileRow row{taken.name, taken.md5, FileTable::Ready, taken.directory};
        row.sha256 = taken.sha256;
        row.size = taken.size;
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

    if (m_files.rowCount() == 0) {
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
        CreateDirChain(FormCaptionText[Entry::UpdateDir]);
        DownloadFiles(*source);
    } else if (mode == 1) {
        offerDownloadPage(text(Text::ShowMessageText2));
        endProgram();
    }
}

std::unique_ptr<FileSource> UpdateRun::fileSource() const {
    // A web server instead of the FTP server, when the manifest names one.
    const QString downloadUrl = ReadInfoString(ManifestKey::DownloadUrl, QString());
    if (!downloadUrl.isEmpty())
        return std::make_unique<HttpFileSource>(downloadUrl, IdHTTP1.CertificateFile);
    auto ftp = std::make_unique<FtpFileSource>(ReadInfoString(ManifestKey::FtpDir, QString()));
    platform::FtpSession &session = ftp->session();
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
    StopUpdate();
    m_view.showStatus(text(Text::MessageCaption4) + key + path + QStringLiteral(" (") + problem +
                      QLatin1Char(')'));
}
