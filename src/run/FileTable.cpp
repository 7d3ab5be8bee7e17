#include "FileTable.h"

#include "platform/Errors.h"

#include <array>
#include <limits>

namespace {

const std::array<const QString *, 3> &statusTexts() {
    static const std::array<const QString *, 3> texts{&FileTable::Ready, &FileTable::Download,
                                                      &FileTable::Complete};
    return texts;
}

quint8 statusIndex(const QString &status) {
    const auto &texts = statusTexts();
    for (quint8 i = 0; i < texts.size(); ++i)
        if (*texts[i] == status)
            return i;
    Q_ASSERT_X(false, "FileTable", "a row's status is ready, download or complete");
    return 0;
}

quint32 textLength(const QString &text) {
    // A text this long would need a manifest of many gigabytes; refused rather than cut.
    if (text.size() > qsizetype(std::numeric_limits<quint32>::max()))
        throw AppError(QStringLiteral("A file entry of the manifest is too long"));
    return quint32(text.size());
}

} // namespace

void FileTable::setDirectories(const QString &appDir, const QString &updateDir) {
    m_appDir = appDir;
    m_updateDir = updateDir;
}

FileRow FileTable::row(int index) const {
    const Stored &stored = m_rows.at(index);
    FileRow row{name(index), pooled(stored.text + stored.nameLength, stored.md5Length),
                *statusTexts()[stored.status], directory(index)};
    row.installed = stored.installed;
    if (stored.sha256Length > 0)
        row.sha256 = pooled(stored.text + stored.nameLength + stored.md5Length, stored.sha256Length);
    row.size = stored.size;
    row.manifestIndex = stored.manifestIndex;
    return row;
}

void FileTable::clear() {
    if (m_observer)
        m_observer->rowsAboutToBeCleared();
    m_rows.clear();
    m_pool.clear();
    m_directories.clear();
    if (m_observer)
        m_observer->rowsCleared();
}

void FileTable::append(const FileRow &row) {
    Stored stored{m_pool.size(),
                  textLength(row.name),
                  textLength(row.md5),
                  textLength(row.sha256),
                  0,
                  statusIndex(row.status),
                  row.installed,
                  row.manifestIndex,
                  row.size};
    // Rows of one directory come one after another in a manifest: they share its name.
    if (m_directories.isEmpty() || m_directories.constLast() != row.directory)
        m_directories.append(row.directory);
    stored.directory = quint32(m_directories.size() - 1);

    if (m_observer)
        m_observer->rowAboutToBeAppended(rowCount());
    m_pool += row.name;
    m_pool += row.md5;
    m_pool += row.sha256;
    m_rows.append(stored);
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
    m_rows[index].status = statusIndex(status);
    if (m_observer)
        m_observer->rowChanged(index);
}

void FileTable::setInstalled(int index, Installed what) {
    m_rows[index].installed = what;
}

QString FileTable::directoryPath(int index) const {
    return m_appDir + directory(index);
}

QString FileTable::installedPath(int index) const {
    const QString &dir = directory(index);
    const QStringView name = nameView(index);
    QString path;
    path.reserve(m_appDir.size() + dir.size() + name.size());
    path.append(m_appDir).append(dir).append(name);
    return path;
}

QString FileTable::stagedPath(int index) const {
    const QStringView name = nameView(index);
    QString path;
    path.reserve(m_updateDir.size() + name.size());
    path.append(m_updateDir).append(name);
    return path;
}
