/*
 * Stores rows as fixed-size records pointing into two shared, growing buffers, one of characters
 * and one of bytes, and rebuilds names, digests and paths from them on request. append() decides
 * which buffer takes each text and notes it in the packing bits; the readers repeat the same walk
 * (name, MD5, SHA-256) to find it again, so both sides must change together. Appending, removing,
 * clearing and status changes are announced to the observer, unless an open Batch holds them back
 * for one reset. setDirectories() has to come before a full path is asked for.
 */
#include "FileTable.h"

#include "manifest/FileDigests.h"
#include "manifest/StagingLayout.h"
#include "platform/Errors.h"

#include <limits>

namespace {

quint32 fitting(qsizetype size) {
    // Texts this long would need a manifest of many gigabytes; refused rather than cut.
    if (size > qsizetype(std::numeric_limits<quint32>::max()))
        throw AppError(QStringLiteral("A file entry of the manifest is too long"));
    return quint32(size);
}

// True when each character fits one byte: U+00E9 does, U+0141 does not. An empty text counts as
// Latin-1 and then takes no bytes.
bool isLatin1(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

constexpr qsizetype Sha256Bytes = 32;
constexpr qsizetype Md5PackedBytes = 8;

} // namespace

QString stagedName(const FileRow &row) {
    return stagedName(row.directory, row.name, row.stagedByPath);
}

QString statusText(FileStatus status) {
    switch (status) {
    case FileStatus::Ready:
        return QStringLiteral("ready");
    case FileStatus::Download:
        return QStringLiteral("download");
    case FileStatus::Complete:
        return QStringLiteral("complete");
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new status has no word.
    return {};
}

void FileTable::setDirectories(const QString &appDir, const QString &updateDir) {
    m_appDir = appDir;
    m_updateDir = updateDir;
}

FileRow FileTable::row(int index) const {
    const Stored &stored = m_rows.at(index);
    // The braces fill FileRow's first four fields by position, so reordering those fields means
    // changing this line too.
    FileRow row{name(index), md5Of(stored), stored.status, directory(index)};
    row.installed = stored.installed;
    row.sha256 = sha256Of(stored);
    row.size = stored.size;
    row.manifestIndex = stored.manifestIndex;
    row.stagedByPath = (stored.packing & StagedByPath) != 0;
    return row;
}

QString FileTable::name(int index) const {
    QString text;
    appendName(text, index);
    return text;
}

// The name comes first in whichever buffer holds it, so the row's own offset is its start.
// Appending straight from a view spares the path builders a temporary string.
void FileTable::appendName(QString &path, int index) const {
    const Stored &stored = m_rows.at(index);
    if (stored.packing & NameInBytes)
        path.append(QLatin1StringView(QByteArrayView(m_bytes).sliced(stored.bytes, stored.nameLength)));
    else
        path.append(QStringView(m_pool).sliced(stored.text, stored.nameLength));
}

// With bytes at 100 and a name of 9 Latin-1 characters, the MD5 starts at 109; with the name in
// the pool, it starts at 100.
qsizetype FileTable::md5Bytes(const Stored &stored) const {
    return qsizetype(stored.bytes) + ((stored.packing & NameInBytes) ? stored.nameLength : 0);
}

qsizetype FileTable::md5Pooled(const Stored &stored) const {
    return qsizetype(stored.text) + ((stored.packing & NameInBytes) ? 0 : stored.nameLength);
}

QString FileTable::md5Of(const Stored &stored) const {
    // md5Length counts the characters of the text, not the bytes stored, so a packed MD5 is cut by
    // Md5PackedBytes instead.
    if (stored.packing & Md5Packed)
        return QString::fromLatin1(
            QByteArrayView(m_bytes).sliced(md5Bytes(stored), Md5PackedBytes).toByteArray().toHex().toUpper());
    if (stored.packing & Md5InBytes)
        return QString::fromLatin1(QByteArrayView(m_bytes).sliced(md5Bytes(stored), stored.md5Length));
    return pooled(md5Pooled(stored), stored.md5Length);
}

QString FileTable::sha256Of(const Stored &stored) const {
    if (stored.sha256Length == 0)
        return {};
    if (stored.packing & Sha256InBytes) {
        // Skips the MD5 only by what it takes up in this buffer: from an MD5 at 109, the SHA-256
        // is at 117 when the MD5 is packed, and still at 109 when the MD5 lies in the pool.
        const qsizetype at = md5Bytes(stored) + ((stored.packing & Md5Packed)    ? Md5PackedBytes
                                                 : (stored.packing & Md5InBytes) ? qsizetype(stored.md5Length)
                                                                                 : 0);
        return QString::fromLatin1(QByteArrayView(m_bytes).sliced(at, Sha256Bytes).toByteArray().toHex());
    }
    const qsizetype at =
        md5Pooled(stored) + ((stored.packing & (Md5Packed | Md5InBytes)) ? 0 : stored.md5Length);
    return pooled(at, stored.sha256Length);
}

// Counts a name character as one byte and adds 40 bytes of digests a row: 1000 rows with 12000
// name characters reserve 52000 bytes.
void FileTable::reserve(int rows, qsizetype nameChars) {
    m_rows.reserve(rows);
    // Room is only promised here; pages the rows never fill are never touched.
    m_bytes.reserve(nameChars + qsizetype(rows) * (Md5PackedBytes + Sha256Bytes));
}

void FileTable::clear() {
    // Asked once, so that the two reset calls go to the same observer or, inside a batch, to none.
    Observer *observer = observerNow();
    if (observer)
        observer->rowsAboutToBeReset();
    m_rows.clear();
    m_pool.clear();
    m_bytes.clear();
    m_directories.clear();
    if (observer)
        observer->rowsReset();
}

FileTable::Batch::Batch(FileTable &table)
    : m_table(table) {
    // Only the step from 0 to 1 announces the reset, and only the step back to 0 ends it, so
    // nested batches add nothing. The observer must stay the same in between for the two calls to
    // pair up.
    if (m_table.m_batches++ == 0 && m_table.m_observer)
        m_table.m_observer->rowsAboutToBeReset();
}

FileTable::Batch::~Batch() {
    if (--m_table.m_batches == 0 && m_table.m_observer)
        m_table.m_observer->rowsReset();
}

void FileTable::squeeze() {
    m_pool.squeeze();
    m_bytes.squeeze();
}

void FileTable::append(const FileRow &row) {
    const bool nameInBytes = isLatin1(row.name);
    // Digests go to bytes only in the one form each is written in, so the text they come back
    // as is the very text that went in.
    const bool md5Packed = isMd5Text(row.md5);
    const bool md5InBytes = !md5Packed && isLatin1(row.md5);
    const bool sha256InBytes = isLowerSha256Text(row.sha256);
    // The offsets are the buffer sizes before this row's texts go in. These checks run before
    // anything is changed or announced, so a throw from them leaves the table as it was.
    Stored stored{fitting(m_pool.size()),
                  fitting(m_bytes.size()),
                  fitting(row.name.size()),
                  fitting(row.md5.size()),
                  fitting(row.sha256.size()),
                  0,
                  row.status,
                  row.installed,
                  quint8((md5InBytes ? Md5InBytes : 0) | (sha256InBytes ? Sha256InBytes : 0) |
                         (nameInBytes ? NameInBytes : 0) | (md5Packed ? Md5Packed : 0) |
                         (row.stagedByPath ? StagedByPath : 0)),
                  row.manifestIndex,
                  row.size};
    // Rows of one directory come one after another in a manifest: they share its name.
    if (m_directories.isEmpty() || m_directories.constLast() != row.directory)
        m_directories.append(row.directory);
    // Only the last directory is compared: rows in "a/", "a/", "b/", "a/" get the indexes 0, 0, 1,
    // 2, and "a/" is stored twice.
    stored.directory = quint32(m_directories.size() - 1);

    Observer *observer = observerNow();
    if (observer)
        observer->rowAboutToBeAppended(rowCount());
    // The texts must go in as name, MD5, SHA-256, the order in which the readers add up the
    // lengths.
    if (nameInBytes)
        m_bytes += row.name.toLatin1();
    else
        m_pool += row.name;
    if (md5Packed)
        m_bytes += QByteArray::fromHex(row.md5.toLatin1());
    else if (md5InBytes)
        m_bytes += row.md5.toLatin1();
    else
        m_pool += row.md5;
    if (sha256InBytes)
        m_bytes += QByteArray::fromHex(row.sha256.toLatin1());
    else
        m_pool += row.sha256;
    m_rows.append(stored);
    if (observer)
        observer->rowAppended(rowCount() - 1);
}

void FileTable::remove(int index) {
    Observer *observer = observerNow();
    if (observer)
        observer->rowAboutToBeRemoved(index);
    // Only the record goes. Its texts stay in the buffers, since closing the gap would shift the
    // offsets of later rows. Those rows move down one index, so a loop that removes should run
    // from the end.
    m_rows.removeAt(index);
    if (observer)
        observer->rowRemoved(index);
}

void FileTable::setStatus(int index, FileStatus status) {
    m_rows[index].status = status;
    if (Observer *observer = observerNow())
        observer->rowChanged(index);
}

void FileTable::setInstalled(int index, Installed what) {
    m_rows[index].installed = what;
}

void FileTable::setStagedByPath(int index) {
    // Adds one bit and keeps the others, which say where the row's texts lie. From here on
    // stagedPath() gives the by-path place; a file already staged is not moved.
    m_rows[index].packing |= StagedByPath;
}

QString FileTable::directoryPath(int index) const {
    return m_appDir + directory(index);
}

QString FileTable::installedPath(int index) const {
    const QString &dir = directory(index);
    QString path;
    path.reserve(m_appDir.size() + dir.size() + m_rows.at(index).nameLength);
    path.append(m_appDir).append(dir);
    appendName(path, index);
    return path;
}

QString FileTable::stagedName(int index) const {
    // The leading :: reaches the free function, which this member would otherwise hide.
    if (m_rows.at(index).packing & StagedByPath)
        return ::stagedName(directory(index), name(index), true);
    return name(index);
}

QString FileTable::stagedPath(int index) const {
    if (m_rows.at(index).packing & StagedByPath)
        return m_updateDir + stagedName(index);
    QString path;
    path.reserve(m_updateDir.size() + m_rows.at(index).nameLength);
    path.append(m_updateDir);
    appendName(path, index);
    return path;
}
