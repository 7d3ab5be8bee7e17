#include "FtpFileSource.h"

#include <QFile>

FtpFileSource::FtpFileSource(const QString &directory)
    : m_directory(directory) {
    m_ftp.OnWork = [this](qint64 count) { reportWork(count); };
    // Cancel and close reach every wait on the server, not only a transfer of known size.
    m_ftp.StopRequested = [this] { return stopRequested(); };
}

void FtpFileSource::open() {
    m_ftp.connect();
    m_ftp.changeDir(m_directory);
}

qint64 FtpFileSource::size(const FileRow &row) {
    return m_ftp.size(row.name);
}

void FtpFileSource::fetch(const FileRow &row, const QString &path, qint64 maxBytes) {
    // An FTP transfer starts over every time: nothing of a failed one is worth keeping.
    try {
        m_ftp.get(row.name, path, maxBytes);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

void FtpFileSource::close() {
    m_ftp.disconnect();
}
