#pragma once

#include <QList>
#include <QString>
#include <functional>

// What the installation did to a row's installed file, kept so that putting the old version
// back restores exactly what was there before: Added and Replaced rows hold a file it put in,
// Replaced and BackedUp rows have the old file under ".bak", a KeptOld row still has its old
// file in place.
enum class Installed : quint8 { Untouched, Added, Replaced, BackedUp, KeptOld };

// Where a row stands in the run: listed, to be fetched (or fetched), or checked and current.
enum class FileStatus : quint8 { Ready, Download, Complete };
// The word the file view shows for a status: "ready", "download" or "complete".
QString statusText(FileStatus status);

// One file of the update.
struct FileRow {
    QString name; // the bare file name
    QString md5;  // the expected MD5 text
    FileStatus status = FileStatus::Ready;
    QString directory; // relative to the installation, '/' between and after its levels; empty at the top
    Installed installed = Installed::Untouched;
    QString sha256 = {}; // the expected SHA-256 (lower case), when the manifest gives one
    qint64 size = -1;    // the size the manifest promises, or -1
    // Its number in the manifest (File<i>=), for the keys only the download reads; -1 for none.
    qint32 manifestIndex = -1;
    // Staged (and fetched) under by-path/ and its path rather than its bare name: another file
    // of the manifest has the same name (stagingLayout).
    bool stagedByPath = false;
};

// The row's name relative to the update directory, and to the directory its source serves.
QString stagedName(const FileRow &row);

// The files of a run, in manifest order, and where each one's installed, backup and staged
// copies lie. Staged copies lie flat in the update directory, whatever a row's directory, but
// for rows whose name another row shares: those lie under by-path/ and their path.
//
// The rows are kept compactly and handed out as FileRow values: a row's texts lie one after
// another in one pool and its directory is shared with its neighbours': a large manifest is
// checked in a fraction of the memory separate texts took (bench/RESULTS.md, "Measured once").
class FileTable {
public:
    // Told of every change, so a view can show the rows: before it and after it (as a model
    // tells its views), or after it for a changed row. A clear, and the changes of a Batch, come
    // as one reset.
    struct Observer {
        virtual ~Observer() = default;
        virtual void rowsAboutToBeReset() = 0;
        virtual void rowsReset() = 0;
        virtual void rowAboutToBeAppended(int index) = 0;
        virtual void rowAppended(int index) = 0;
        virtual void rowAboutToBeRemoved(int index) = 0;
        virtual void rowRemoved(int index) = 0;
        virtual void rowChanged(int index) = 0;
    };

    // Both end with '/'.
    void setDirectories(const QString &appDir, const QString &updateDir);
    void setObserver(Observer *observer) { m_observer = observer; }

    int rowCount() const { return int(m_rows.size()); }
    FileRow row(int index) const;
    // A row's name and directory alone, without making the rest of it.
    QString name(int index) const;
    const QString &directory(int index) const { return m_directories.at(m_rows.at(index).directory); }

    void clear();
    // Many rows added, removed or changed at once (planning fills the table and then drops every
    // current file): the observer hears of them as one reset when the batch ends, instead of once
    // a row, which made the view restart a timer for each of 100,000 files. Batches may nest.
    class Batch {
    public:
        explicit Batch(FileTable &table);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        FileTable &m_table;
    };
    // Room for `rows` rows whose names take at most `nameChars` characters in all, taken at once:
    // grown piece by piece, the old room stayed behind as holes the heap could not give back.
    void reserve(int rows, qsizetype nameChars = 0);
    // Gives back the room reserve() promised and the rows did not take.
    void squeeze();
    void append(const FileRow &row);
    void remove(int index);
    void setStatus(int index, FileStatus status);
    void setInstalled(int index, Installed what);
    void setStagedByPath(int index);

    QString installedPath(int index) const;
    QString backupPath(int index) const { return installedPath(index) + QStringLiteral(".bak"); }
    QString stagedPath(int index) const;
    // Relative to the update directory.
    QString stagedName(int index) const;
    bool stagedByPath(int index) const { return (m_rows.at(index).packing & StagedByPath) != 0; }
    // The directory the row's installed file lies in.
    QString directoryPath(int index) const;

private:
    // A row's texts are kept as bytes where they can be: a name of Latin-1 characters one byte
    // each, an MD5 text of 16 upper-case digits as the 8 bytes they spell (other Latin-1 texts
    // one byte a character), a SHA-256 of 64 lower-case digits as its 32 bytes. Other texts (a
    // manifest may say anything) lie in the pool of texts instead, in the same order.
    enum Packing : quint8 {
        Md5InBytes = 1,
        Sha256InBytes = 2,
        NameInBytes = 4,
        Md5Packed = 8,
        StagedByPath = 16,
    };
    struct Stored {
        quint32 text;  // where the name, the MD5 text and the SHA-256 not kept as bytes lie in m_pool
        quint32 bytes; // where the name, the MD5 text and the SHA-256 kept as bytes lie in m_bytes
        quint32 nameLength;
        quint32 md5Length;
        quint32 sha256Length; // 0 when the row has none
        quint32 directory;    // in m_directories
        FileStatus status;
        Installed installed;
        quint8 packing;       // Packing
        qint32 manifestIndex; // fits beside the three bytes above: a row stays 40 bytes
        qint64 size;
    };

    QString pooled(qsizetype at, qsizetype length) const {
        return QStringView(m_pool).sliced(at, length).toString();
    }
    void appendName(QString &path, int index) const;
    // Where a row's MD5 text and SHA-256 lie in m_bytes and in m_pool, whichever holds them.
    qsizetype md5Bytes(const Stored &stored) const;
    qsizetype md5Pooled(const Stored &stored) const;
    QString md5Of(const Stored &stored) const;
    QString sha256Of(const Stored &stored) const;

    QList<Stored> m_rows;
    // The rows' names (and digest texts that cannot be bytes), and their digests as bytes; a
    // removed row's stay until the table is cleared.
    QString m_pool;
    QByteArray m_bytes;
    QStringList m_directories;
    QString m_appDir;
    QString m_updateDir;
    Observer *m_observer = nullptr;
    int m_batches = 0; // open batches: while any is, the observer hears nothing a row
    // The observer, unless a batch will tell it of everything at its end.
    Observer *observerNow() const { return m_batches == 0 ? m_observer : nullptr; }
};
