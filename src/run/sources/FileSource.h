#pragma once

#include "manifest/StagingLayout.h"
#include "platform/StopToken.h"
#include "run/FileTable.h"

#include <QFile>
#include <QString>
#include <functional>

// The name a file's bytes arrive under in the update directory (its staged name followed by
// this) until the whole file is there.
inline const QString PartSuffix = StagedPartSuffix;

// The levels of the name a row's file has on the server, relative to the directory the files
// come from: its bare name, or by-path/ and its path (stagedName). Throws NetworkError for a
// level that would lead anywhere but down ("", ".", ".."), which the manifest's rules never let
// through.
QStringList remoteLevels(const FileRow &row);

// Where the files of an update come from: the maker's FTP server, or a web server when the
// manifest names one. The download phase knows only this; makeFileSource picks the one the
// manifest asks for. Every operation blocks the caller but keeps the window alive while it waits.
class FileSource {
public:
    FileSource() = default;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;
    virtual ~FileSource() = default;

    // Told during fetch() of the bytes of the file there are so far.
    std::function<void(qint64)> OnWork;
    // Told during fetch() of the whole file's size, when the server says it as the file arrives.
    std::function<void(qint64)> OnSize;
    // The run's stop token, asked while any operation waits; once it is tripped the operation
    // stops at once and throws.
    virtual void setStopToken(const platform::StopToken *stop) { m_stop = stop; }

    // Reaches the server before the first file. Throws NetworkError.
    virtual void open() = 0;
    // The size in bytes of the row's file, or -1 when it is known only as the file arrives.
    // Never throws.
    virtual qint64 size(const FileRow &row) = 0;
    // Fetches the row's file into path, writing no more than maxBytes: a longer file is cut off
    // there and throws FileTooLargeError. Throws NetworkError; what a failed fetch leaves at path
    // is there only when a next attempt can resume it. After a fetch that succeeded, nothing but
    // the file is left of it.
    virtual void fetch(const FileRow &row, const QString &path, qint64 maxBytes) = 0;
    // Drops what fetches into path left there, whatever a next attempt could have resumed.
    virtual void discard(const QString &path) { QFile::remove(path); }
    // Where the files come from, for the record of the run: never a password.
    virtual QString describe() const = 0;
    // Drops the connection; harmless when there is none. Called from OnWork, it stops the fetch.
    virtual void close() = 0;

protected:
    void reportWork(qint64 count) const {
        if (OnWork)
            OnWork(count);
    }
    void reportSize(qint64 size) const {
        if (OnSize)
            OnSize(size);
    }
    bool stopRequested() const { return platform::stopped(m_stop); }
    const platform::StopToken *stopToken() const { return m_stop; }

private:
    const platform::StopToken *m_stop = nullptr;
};
