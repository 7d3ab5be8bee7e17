#pragma once

#include "FileSource.h"
#include "platform/HttpFileSession.h"

// The files from a web server instead of the FTP server: each one at the base address followed
// by its name, over one kept-alive connection; an interrupted file is resumed by the next run.
class HttpFileSource : public FileSource {
public:
    // certificateFile: certificates (PEM) trusted besides the system's; empty for none. lowSpeed:
    // the slowest a file may arrive.
    HttpFileSource(const QString &baseUrl, const QString &certificateFile,
                   const platform::SpeedLimit &lowSpeed);

    platform::HttpFileSession &session() { return m_http; }
    const QString &baseUrl() const { return m_baseUrl; }

    // Nothing to reach before the first file.
    void open() override {}
    // The size the manifest promises; else what the server says as the file arrives.
    qint64 size(const FileRow &row) override { return row.size; }
    void fetch(const FileRow &row, const QString &path, qint64 maxBytes) override;
    QString describe() const override;
    void close() override;

private:
    platform::HttpFileSession m_http;
    QString m_baseUrl;
};
