#include "InstalledFiles.h"

#include "InstallJournal.h"
#include "run/FileHelpers.h"
#include "run/RunContext.h"

#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QSet>

InstalledFiles::InstalledFiles(RunContext &context, const QList<ManifestRemoval> &removals)
    : m_context(context)
    , m_removals(removals) {}

QString InstalledFiles::removalPath(const ManifestRemoval &removal) const {
    return m_context.installation.appDir() + removal.directory + removal.name;
}

void InstalledFiles::removeFiles() {
    for (const ManifestRemoval &removal : m_removals) {
        const QString path = removalPath(removal);
        const QString backup = path + QStringLiteral(".bak");
        // A backup left beside the file by something else is older than the file itself.
        if (QFileInfo(path).isFile() && QFileInfo(backup).isFile())
            platform::removeFile(backup);
        const bool removed = platform::moveFileNoReplace(path, backup);
        m_context.record.noteFile(removed
                                      ? QStringLiteral("removed (kept as .bak until the update is committed)")
                                      : QStringLiteral("not removed (could not be renamed)"),
                                  removal.directory + removal.name);
    }
}

void InstalledFiles::restore() {
    // Each backup goes back over its file in one step, so no file is ever missing on the way;
    // a file this installation added is removed. An old file that could not be backed up is
    // still the only copy of itself, and a file that was there before stays.
    FileTable &files = m_context.files;
    for (int i = 0; i < files.rowCount(); ++i) {
        const QString installed = files.installedPath(i);
        if (QFileInfo(files.backupPath(i)).isFile())
            platform::restoreBackup(files.backupPath(i), installed);
        else if (files.row(i).installed == Installed::Added)
            platform::removeFile(installed);
        files.setInstalled(i, Installed::Untouched);
    }
    for (const ManifestRemoval &removal : m_removals) {
        const QString path = removalPath(removal);
        const QString backup = path + QStringLiteral(".bak");
        if (QFileInfo(backup).isFile() && !QFileInfo::exists(path))
            platform::restoreBackup(backup, path);
    }
    syncDirectories();
    // The previous files are back, on the disk: nothing is left for the next start to finish.
    InstallJournal(m_context.installation.updateDir()).remove();
}

void InstalledFiles::dropBackups() {
    FileHelpers(m_context).DeleteLocalFiles(QStringLiteral(".bak"));
    for (const ManifestRemoval &removal : m_removals) {
        const QString backup = removalPath(removal) + QStringLiteral(".bak");
        if (QFileInfo(backup).isFile())
            platform::removeFile(backup);
    }
}

void InstalledFiles::syncDirectories() {
    const FileTable &files = m_context.files;
    QSet<QString> directories;
    for (int i = 0; i < files.rowCount(); ++i)
        directories.insert(files.directoryPath(i));
    for (const ManifestRemoval &removal : m_removals)
        directories.insert(m_context.installation.appDir() + removal.directory);
    for (const QString &directory : std::as_const(directories))
        platform::syncDirectory(directory);
}
