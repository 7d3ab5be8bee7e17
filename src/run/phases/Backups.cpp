#include "Backups.h"

#include "platform/FileSystem.h"

#include <QFileInfo>

namespace {

constexpr int ListedFrom = 16;
const QString Suffix = QStringLiteral(".bak");

} // namespace

Backups::Backups(const FileTable &files)
    : m_files(files) {
    for (int k = 0; k < files.rowCount(); ++k)
        ++m_rowsIn[files.directory(k)];
}

bool Backups::isFile(int k) {
    const QString &directory = m_files.directory(k);
    if (m_rowsIn.value(directory) >= ListedFrom) {
        auto names = m_names.find(directory);
        // Only the backups' names are read: a directory of thousands of files has few or none.
        if (names == m_names.end())
            names = m_names.insert(directory, platform::namesIn(m_files.directoryPath(k), ".bak"));
        if (*names && !(*names)->contains(m_files.name(k) + Suffix))
            return false;
    }
    return QFileInfo(m_files.backupPath(k)).isFile();
}
