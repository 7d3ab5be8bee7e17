// The file helpers through which the phases look at and change the installed files.
#include "UpdateRun.h"

#include "InstallJournal.h"

#include "manifest/Md5Text.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

QString UpdateRun::GetFileMD5(const QString &Path) {
    return md5TextOfFile(Path);
}

bool UpdateRun::IsFileInUse(const QString &Path) {
    m_view.showStatus(text(Text::MessageCaption3));
    return platform::isFileInUse(Path);
}

bool UpdateRun::CreateDirChain(const QString &Path) {
    QString rest = Path;
    QString built;
    for (qsizetype p = rest.indexOf(u'/'); p >= 0; p = rest.indexOf(u'/')) {
        if (CancelFlag) {
            StopUpdate();
            return false;
        }
        built += rest.left(p) + u'/';
        if (!QFileInfo(built).isDir() && !QDir().mkdir(built))
            return false;
        rest = rest.mid(p + 1);
    }
    built += rest;
    return QFileInfo(built).isDir() || (!built.isEmpty() && QDir().mkdir(built));
}

void UpdateRun::DeleteLocalFiles(const QString &Suffix) {
    for (int i = 0; i < m_files.rowCount(); ++i) {
        const QString path = m_files.installedPath(i) + Suffix;
        if (QFileInfo(path).isFile())
            platform::removeFile(path);
    }
}

void UpdateRun::restoreInstalledFiles() {
    // Each backup goes back over its file in one step, so no file is ever missing on the way;
    // a file this installation added is removed. An old file that could not be backed up is
    // still the only copy of itself, and a file that was there before stays.
    for (int i = 0; i < m_files.rowCount(); ++i) {
        const QString installed = m_files.installedPath(i);
        if (QFileInfo(m_files.backupPath(i)).isFile())
            platform::restoreBackup(m_files.backupPath(i), installed);
        else if (m_files.row(i).installed == Installed::Added)
            platform::removeFile(installed);
        m_files.setInstalled(i, Installed::Untouched);
    }
    restoreRemovedFiles();
    syncRowDirectories();
    // The previous files are back, on the disk: nothing is left for the next start to finish.
    InstallJournal(m_installation.updateDir()).remove();
}

void UpdateRun::syncRowDirectories() {
    QSet<QString> directories;
    for (int i = 0; i < m_files.rowCount(); ++i)
        directories.insert(m_files.directoryPath(i));
    for (const ManifestRemoval &removal : std::as_const(m_removals))
        directories.insert(m_installation.appDir() + removal.directory);
    for (const QString &directory : std::as_const(directories))
        platform::syncDirectory(directory);
}

void UpdateRun::dropStaleBackups() {
    // The installed file next to each was verified current, so its old copy is no longer needed.
    for (const QString &backup : std::as_const(m_staleBackups))
        platform::removeFile(backup);
    m_staleBackups.clear();
}
