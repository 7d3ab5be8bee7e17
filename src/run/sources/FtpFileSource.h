/*
 * Fits one FTP session to the FileSource interface: the constructor fills in its settings, open()
 * connects and enters the directory, and size() and fetch() then name files relative to it, so
 * open() has to come first.
 */
#pragma once

#include "FileSource.h"
#include "manifest/Manifest.h"
#include "platform/FtpSession.h"

// The files from the maker's FTP server, all from one directory, on one login.
class FtpFileSource : public FileSource {
public:
    FtpFileSource(const FileSourceSettings &settings, const platform::NetworkSettings &network);

    const platform::FtpSession &session() const { return m_ftp; }
    const QString &directory() const { return m_directory; }

    void setStopToken(const platform::StopToken *stop) override;
    void open() override;
    qint64 size(const FileRow &row) override;
    void fetch(const FileRow &row, const QString &path, qint64 maxBytes) override;
    QString describe() const override;
    void close() override;

private:
    platform::FtpSession m_ftp;
    QString m_directory;
};
