#include "FileTable.h"

void FileTable::setDirectories(const QString &appDir, const QString &updateDir) {
    m_appDir = appDir;
    m_updateDir = updateDir;
}

void FileTable::clear() {
    if (m_observer)
        m_observer->rowsAboutToBeCleared();
    m_rows.clear();
    if (m_observer)
        m_observer->rowsCleared();
}

void FileTable::append(const FileRow &row) {
    if (m_observer)
        m_observer->rowAboutToBeAppended(rowCount());
    m_rows.append(row);
    if (m_observer)
        m_observer->rowAppended(rowCount() - 1);
}

void FileTable::remove(int index) {
    if (m_observer)
        m_observer->rowAboutToBeRemoved(index);
    m_rows.removeAt(index);
    if (m_observer)
        m_observer->rowRemoved(index);
}

void FileTable::setStatus(int index, const QString &status) {
    m_rows[index].status = status;
    if (m_observer)
        m_observer->rowChanged(index);
}

void FileTable::setInstalled(int index, Installed what) {
    m_rows[index].installed = what;
}

QString FileTable::directoryPath(int index) const {
    return m_appDir + m_rows.at(index).directory;
}

QString FileTable::installedPath(int index) const {
    return directoryPath(index) + m_rows.at(index).name;
}

QString FileTable::stagedPath(int index) const {
    return m_updateDir + m_rows.at(index).name;
}
