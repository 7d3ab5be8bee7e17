#pragma once

#include "HostProcess.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What a web server a maker serves files with does differently.
struct NginxOptions {
    bool ranges = true;                 // answers Range requests (off: always the whole file)
    bool tls = false;                   // HTTPS with a certificate made for the test (HTTP/2 offered)
    int bytesPerSecond = 0;             // sends slowly; 0 = as fast as it can
    QMap<QString, QString> redirects{}; // path -> where a 302 sends the request
    bool gzip = false;                  // compresses what a client accepts gzip for, whatever its type
    // A cache in front of the server on this port instead of files of its own: it keeps each
    // 200 for an hour, except for paths ending in `uncachedEnding`, and goes to the server for
    // a request that carries Cache-Control (as a CDN set to honour a client's no-cache does).
    quint16 cacheOf = 0;
    QString uncachedEnding{};
};

// A real nginx on 127.0.0.1 for a test, with a configuration of its own, serving rootDir().
// It ends with the object.
class NginxServer {
public:
    explicit NginxServer(const NginxOptions &options = {}); // throws std::runtime_error
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    quint16 port() const { return m_port; }
    QString rootDir() const { return m_work.filePath(QStringLiteral("root")); }
    // http(s)://127.0.0.1:<port> followed by path (https://localhost:<port> under Wine).
    QString url(const QString &path = QStringLiteral("/")) const;
    // The certificate (PEM) of an HTTPS server, for whoever is to trust it. It names the server
    // 127.0.0.1 and localhost: libcurl over Windows' own TLS matches a host name only.
    QString certificateFile() const { return m_work.filePath(QStringLiteral("cert.pem")); }
    // Writes a file below rootDir(), making its directories; returns its full path.
    QString writeFile(const QString &relativePath, const QByteArray &content) const;
    // Gives a file below rootDir() the time it was last modified, as nginx then sends it.
    void setModified(const QString &relativePath, const QDateTime &time) const;

    // One line per request so far: request line, status, Range, If-Range, body bytes sent,
    // connection number, then all bytes sent (the head too), If-None-Match, If-Modified-Since,
    // Accept-Encoding, Cache-Control, the cache's verdict (HIT, MISS, BYPASS), the ETag sent and the
    // User-Agent, tab-separated.
    struct Request {
        QString line;
        int status = 0;
        QString range;
        QString ifRange;
        qint64 bytes = 0;
        QString connection;
        qint64 bytesSent = 0;
        QString ifNoneMatch;
        QString ifModifiedSince;
        QString acceptEncoding;
        QString cacheControl;
        QString cacheStatus;
        QString etag;
        QString userAgent;
    };
    QList<Request> requests() const;

private:
    QTemporaryDir m_work;
    HostProcess m_process;
    quint16 m_port = 0;
    bool m_tls = false;
};

// Sits between the updater and a server and cuts the first `cuts` responses off after `bytes`
// bytes, as a lost connection would; later connections pass whole.
class CuttingProxy {
public:
    CuttingProxy(quint16 upstreamPort, qint64 bytes, int cuts = 1); // throws std::runtime_error
    ~CuttingProxy();
    quint16 port() const { return m_port; }
    QString url(const QString &path) const;

private:
    HostProcess m_process;
    quint16 m_port = 0;
};
