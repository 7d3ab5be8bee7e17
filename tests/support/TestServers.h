#pragma once

#include "HostProcess.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

// Real HTTP and FTP servers for the tests, each a Python process listening on 127.0.0.1 on a
// port of the system's choosing. A server starts in the constructor (throwing
// std::runtime_error when it cannot) and is killed in the destructor.

// The part both servers share: the process, its private directory and its port.
class TestServerProcess {
public:
    ~TestServerProcess();
    TestServerProcess(const TestServerProcess &) = delete;
    TestServerProcess &operator=(const TestServerProcess &) = delete;

    static QString host() { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    // The directory the server serves.
    QString rootDir() const { return m_rootDir; }
    // Writes a file below rootDir(), making its directories; returns its full path.
    QString writeFile(const QString &relativePath, const QByteArray &content) const;
    // Kills the server; later connections are refused. Called by the destructor.
    void stop();

protected:
    explicit TestServerProcess(const QString &rootDir);
    void start(const QString &script, QStringList arguments);
    QString workPath(const QString &name) const { return m_work.filePath(name); }
    QStringList logLines() const;

private:
    QTemporaryDir m_work;
    QString m_rootDir;
    HostProcess m_process;
    quint16 m_port = 0;
};

// Per-path behaviour of the HTTP server; anything not set behaves as a plain file server.
struct HttpRoute {
    int status = 0;                      // reply status; 0 = 200 for a file, 404 for none
    double delaySeconds = 0;             // wait before answering
    QMap<QString, QString> headers = {}; // extra reply headers, e.g. Location or Set-Cookie
    std::optional<QByteArray> body = {}; // reply body instead of the file
    bool noContentLength = false;        // send without Content-Length, end by closing
    double dripSeconds = 0;              // send the body one byte at a time, this far apart
    qint64 generatedBytes = 0;           // send this many bytes of a pattern, made as they go
    qint64 gzipBombBytes = 0;            // send the gzip compression of this many zero bytes
};

// Serves a directory over HTTP.
class HttpTestServer : public TestServerProcess {
public:
    // Serves rootDir, or a fresh temporary directory when it is empty.
    explicit HttpTestServer(const QString &rootDir = {});

    // http://127.0.0.1:<port> followed by path.
    QString url(const QString &path = QStringLiteral("/")) const;
    // Takes effect from the next request on.
    void setRoute(const QString &path, const HttpRoute &route);
    void clearRoutes();

    // The request lines received so far, oldest first, e.g. "GET /UpdateInfo.txt HTTP/1.1".
    QStringList requests() const;
    // A header of the request at `index` (name compared without case), empty when absent.
    QString requestHeader(int index, const QString &name) const;

private:
    void writeRoutes() const;
    QMap<QString, HttpRoute> m_routes;
};

struct FtpServerOptions {
    QString user = QStringLiteral("orvendal");
    QString password = QStringLiteral("s3cret-pass");
    QString rootDir = {};             // the user's home; a fresh temporary directory when empty
    int throttleBytesPerSecond = 0;   // 0 = as fast as possible
    bool refuseSize = false;          // answer SIZE with 550
    double loginFailDelaySeconds = 3; // how long a wrong password waits for its answer
};

// An FTP server with one user who may list and read below the home directory.
class FtpTestServer : public TestServerProcess {
public:
    explicit FtpTestServer(const FtpServerOptions &options = {});

    // ftp://127.0.0.1:<port>/
    QString url() const;
    QString user() const { return m_options.user; }
    QString password() const { return m_options.password; }
    // Every command received so far, oldest first, as sent ("USER orvendal", "CWD files");
    // the password of PASS reads "******".
    QStringList commands() const;
    // The commands that start with `verb` (a whole word, e.g. "USER" or "RETR").
    QStringList commands(const QString &verb) const;

private:
    FtpServerOptions m_options;
};

// A proxy an office uses (tests/support/logging_proxy.py): HTTP (CONNECT tunnels and requests
// in absolute form) and SOCKS5 on one port, writing down every request it carries. It reaches
// only 127.0.0.1.
class LoggingProxy : public TestServerProcess {
public:
    // `credentials` ("user:password") are demanded of every request when given.
    explicit LoggingProxy(const QString &credentials = {});

    // scheme://127.0.0.1:<port>, with "user:password@" before the host when given.
    QString url(const QString &scheme = QStringLiteral("http"), const QString &userInfo = {}) const;

    struct Request {
        QString kind;   // "CONNECT", "GET", "SOCKS5", or "refused" (wrong or no credentials)
        QString target; // host:port, or the whole address of a GET
        QString user;   // the user name the request carried
    };
    QList<Request> requests() const;
    // The requests of one kind, as their targets.
    QStringList targets(const QString &kind) const;
};

// An FTP server that misbehaves as asked (tests/support/fault_ftp.py lists the faults:
// "silent", "no-quit", "refuse-size", "size=1", "trickle=1", "drop-half", "retr-550",
// "close-after-login"). Any user and password log in; files are served from rootDir().
class FaultFtpServer : public TestServerProcess {
public:
    explicit FaultFtpServer(const QStringList &faults);
    QStringList commands() const { return logLines(); }
};
