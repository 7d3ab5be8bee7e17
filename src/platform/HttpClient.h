#pragma once

#include "NetworkSettings.h"
#include "StopToken.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <optional>

namespace platform {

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
