/*
 * Fetches update files over HTTP by passing each request to one session. The constructor ties the
 * session's callbacks to the base class, which looks up its own hooks at each call, so they may be
 * set later.
 */
#include "HttpFileSource.h"

#include "RunRecord.h"
#include "platform/ProxyRule.h"

#include <QUrl>

HttpFileSource::HttpFileSource(const QString &baseUrl, const QString &certificateFile,
                               const platform::SpeedLimit &lowSpeed)
    : m_baseUrl(baseUrl) {
    m_http.CertificateFile = certificateFile;
    m_http.LowSpeed = lowSpeed;
    m_http.OnWork = [this](qint64 count) { reportWork(count); };
    m_http.OnSize = [this](qint64 size) { reportSize(size); };
    m_http.StopRequested = [this] { return stopRequested(); };
}

// Encoding keeps a name from being read as address syntax: "a b#.dll" becomes "a%20b%23.dll". No
// separator is added after the base address.
void HttpFileSource::fetch(const FileRow &row, const QString &path, qint64 maxBytes) {
    // What arrived of an interrupted file is kept, and the next attempt asks for the rest.
    const QString url = m_baseUrl + QString::fromLatin1(QUrl::toPercentEncoding(row.name));
    m_http.get(url, path, maxBytes);
}

QString HttpFileSource::describe() const {
    return RunRecord::redactAddress(m_baseUrl) + QStringLiteral(", ") +
           platform::chooseProxy(m_http.Proxy, QUrl(m_baseUrl)).describe();
}

void HttpFileSource::close() {
    m_http.close();
}
