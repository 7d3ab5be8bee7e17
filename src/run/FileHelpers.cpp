// The file helpers through which the phases look at and change the installed files.
#include "UpdateRun.h"

#include "manifest/Md5Text.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
            QFile::remove(path);
    }
}

void UpdateRun::restoreInstalledFiles() {
    // Only what this installation put in is taken out: an old file that could not be backed
    // up is still the only copy of itself, and a file that was there before stays.
    for (int i = 0; i < m_files.rowCount(); ++i) {
        const Installed what = m_files.row(i).installed;
        if (what == Installed::Replaced || what == Installed::Added)
            QFile::remove(m_files.installedPath(i));
    }
    for (int i = 0; i < m_files.rowCount(); ++i) {
        if (QFileInfo(m_files.backupPath(i)).isFile())
            platform::moveFileNoReplace(m_files.backupPath(i), m_files.installedPath(i));
        m_files.setInstalled(i, Installed::Untouched);
    }
}

void UpdateRun::dropStaleBackups() {
    // The installed file next to each was verified current, so its old copy is no longer needed.
    for (const QString &backup : std::as_const(m_staleBackups))
        QFile::remove(backup);
    m_staleBackups.clear();
}
