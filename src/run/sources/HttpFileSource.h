#pragma once

#include "FileSource.h"
#include "platform/HttpFileSession.h"

#include <QStringList>

// The files from a web server instead of the FTP server: each one at the base address followed
// by its name, over one kept-alive connection; an interrupted file is resumed by the next run.
class HttpFileSource : public FileSource {
public:
    HttpFileSource(const QString &baseUrl, const platform::NetworkSettings &network);

    const QString &baseUrl() const { return m_baseUrl; }

    void setStopToken(const platform::StopToken *stop) override;
    // Nothing to reach before the first file.
    void open() override {}
    // The size the manifest promises; else what the server says as the file arrives.
    qint64 size(const FileRow &row) override { return row.size; }
    void fetch(const FileRow &row, const QString &path, qint64 maxBytes) override;
    // The part and the record of where to resume it.
    void discard(const QString &path) override;
    QString describe() const override;
    void close() override;

    // What an interrupted fetch into a path matching `pattern` leaves besides the part itself.
    static QStringList leftoversOf(const QString &pattern);

private:
    platform::HttpFileSession m_http;
    QString m_baseUrl;
};
