#pragma once

#include "NetworkSettings.h"
#include "StopToken.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <optional>

namespace platform {

// What a server says about the copy it sent, so that a later request can ask whether it changed
// instead of fetching it whole: its ETag and its Last-Modified, as the server wrote them.
struct HttpValidators {
    QByteArray etag;
    QByteArray lastModified;
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
    bool operator==(const HttpValidators &) const = default;
};

// How to ask: about a copy held (If-None-Match and If-Modified-Since with its validators, when
// it has any), and whether to go past every cache on the way (Cache-Control: no-cache).
struct HttpRequest {
    HttpValidators ifChangedSince;
    bool bypassCaches = false;
};

struct HttpReply {
    // 304: the copy asked about is the server's current one, and no body came.
    bool notModified = false;
    QByteArray body;
    // The reply's own validators; none when they could not tell a later change from this copy
    // (see HttpClient::fetch).
    HttpValidators validators;
    // How the body came over the wire ("gzip", "zstd"), empty when as it is.
    QByteArray contentEncoding;
};

// A blocking HTTP GET that keeps the GUI alive: the calling thread's events are processed
// while the request waits on the network. One client keeps its cookies between requests.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The proxy, the slowest a reply may arrive, the certificates to trust.
    NetworkSettings Network;

    // Largest body accepted; a longer reply counts as a failed request.
    static constexpr qint64 MaxBodyBytes = 16 * 1024 * 1024;

    // The reply body, or nothing on any failure: no connection, name lookup, an HTTP error
    // status, a body over `maxBytes` (at most MaxBodyBytes), a scheme other than http or https.
    // `stop` is asked while the request waits; once it is tripped the request is dropped at once
    // and nothing is returned. A reply not whole by `deadline` counts as a failure too.
    std::optional<QByteArray> get(const QString &url, const StopToken *stop = nullptr,
                                  qint64 maxBytes = MaxBodyBytes,
                                  QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // The same request, conditional or past the caches as `request` says; fails as get() does.
    // A 304 is a success only when the request held validators. Every request offers gzip (and
    // zstd where libcurl decodes it); `maxBytes` counts the body as it is once decoded.
    // The reply's validators are kept only when they can tell a later change apart: an ETag
    // alone, or a Last-Modified (with its ETag) at least a minute older than the reply. A file
    // written in the same second as the copy fetched has the same Last-Modified, and with
    // servers that make the ETag of its time and size (nginx, Apache) the same ETag as well.
    std::optional<HttpReply> fetch(const QString &url, const HttpRequest &request,
                                   const StopToken *stop = nullptr, qint64 maxBytes = MaxBodyBytes,
                                   QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // True while get() is waiting (events processed meanwhile may try to start another).
    bool busy() const { return m_busy; }
    // What went wrong with the last get(), for diagnostics; empty after a success.
    QString lastError() const { return m_lastError; }

private:
    void *m_curl = nullptr;  // CURL*, kept for the cookie engine
    void *m_multi = nullptr; // CURLM*, drives m_curl while events are processed
    bool m_busy = false;
    QString m_lastError;
};

} // namespace platform
