#include "HttpFileSource.h"

#include <QUrl>

namespace {

// A file whose size the manifest does not promise is cut off here, so an endless reply ends.
constexpr qint64 UnpromisedFileBytes = qint64(16) << 30;

} // namespace

HttpFileSource::HttpFileSource(const QString &baseUrl, const QString &certificateFile)
    : m_baseUrl(baseUrl) {
    m_http.CertificateFile = certificateFile;
    m_http.OnWork = [this](qint64 count) { reportWork(count); };
    m_http.OnSize = [this](qint64 size) { reportSize(size); };
    m_http.StopRequested = [this] { return stopRequested(); };
}

void HttpFileSource::fetch(const FileRow &row, const QString &path) {
    // What arrived of an interrupted file is kept, and the next attempt asks for the rest.
    const QString url = m_baseUrl + QString::fromLatin1(QUrl::toPercentEncoding(row.name));
    m_http.get(url, path, row.size >= 0 ? row.size : UnpromisedFileBytes);
}

void HttpFileSource::close() {
    m_http.close();
}
