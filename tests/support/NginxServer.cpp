/*
 * Sets up real servers for one test. NginxServer makes a temporary directory, writes a
 * configuration into it from the options, starts nginx through HostProcess and returns only once
 * the port accepts connections. After that it works through files: writeFile() and setModified()
 * change what is served, and requests() reads the access log. CuttingProxy starts a Python script
 * and learns its port from the first line it prints.
 */
#include "NginxServer.h"
#include "LoopbackSocket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString &message) {
    throw std::runtime_error(message.toStdString());
}

void writeText(const QString &path, const QByteArray &text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        fail(QStringLiteral("cannot write %1").arg(path));
}

void makeCertificate(const QString &dir) {
    HostProcess openssl;
    // openssl runs on the host, so it needs the host's name of the directory.
    const QString host = hostPath(dir);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", host + "/key.pem",
                   "-out", host + "/cert.pem"},
                  {.errorFile = {}, .mergeErrors = true});
    // The exit code means something only after the end, hence the wait first. openssl's error text
    // was merged into its output, so readAll() can put it in the message.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        fail(QStringLiteral("openssl could not make a certificate: %1")
                 .arg(QString::fromUtf8(openssl.readAll())));
}

} // namespace

NginxServer::NginxServer(const NginxOptions &options)
    : m_work(QDir::tempPath() + QStringLiteral("/orvendal-nginx-XXXXXX"))
    , m_tls(options.tls) {
    if (!m_work.isValid())
        fail(QStringLiteral("cannot make a temporary directory for nginx"));
    QDir(m_work.path()).mkpath(QStringLiteral("root"));
    QDir(m_work.path()).mkpath(QStringLiteral("temp"));
    // Must come before nginx starts, because the configuration names both files and nginx refuses
    // to run without them.
    if (options.tls)
        makeCertificate(m_work.path());
    m_port = LoopbackSocket::freePort();
    if (m_port == 0)
        fail(QStringLiteral("no free port on 127.0.0.1"));

    // The host's name of the directory, for everything nginx reads. The test's own file access
    // goes on using m_work.path(), which differs under Wine.
    const QByteArray work = hostPath(m_work.path()).toUtf8();
    QByteArray server = "        listen 127.0.0.1:" + QByteArray::number(m_port) +
                        (options.tls ? " ssl http2" : "") + ";\n        root " + work + "/root;\n";
    if (options.tls)
        server += "        ssl_certificate " + work + "/cert.pem;\n        ssl_certificate_key " + work +
                  "/key.pem;\n";
    // With no ranges allowed nginx ignores the Range header and answers 200 with the whole file.
    if (!options.ranges)
        server += "        max_ranges 0;\n";
    // nginx applies this limit to each request, so two downloads at once get twice the rate
    // together.
    if (options.bytesPerSecond > 0)
        server += "        limit_rate " + QByteArray::number(options.bytesPerSecond) + ";\n";
    // By default nginx compresses only text/html and leaves very short answers alone; these
    // settings lift both limits.
    if (options.gzip)
        server += "        gzip on;\n        gzip_types *;\n        gzip_min_length 1;\n";
    if (options.cacheOf) {
        const QByteArray pass = "proxy_pass http://127.0.0.1:" + QByteArray::number(options.cacheOf) + ";";
        // A request with a Cache-Control header is fetched from the server behind, even when the
        // cache holds an answer.
        server += "        location / { " + pass +
                  " proxy_cache edge; proxy_cache_valid 200 1h; proxy_cache_bypass $http_cache_control; }\n";
        // A matching regular expression wins over the plain "/" location, and this one has no
        // proxy_cache. An ending ".txt" is escaped to "\.txt$", so the dot matches only a dot.
        if (!options.uncachedEnding.isEmpty())
            server += "        location ~ " + QRegularExpression::escape(options.uncachedEnding).toUtf8() +
                      "$ { " + pass + " }\n";
    }
    // "=" matches the exact path and is tried before the other kinds of location, so a redirect
    // also wins over the cache.
    for (auto it = options.redirects.cbegin(); it != options.redirects.cend(); ++it)
        server +=
            "        location = " + it.key().toUtf8() + " { return 302 " + it.value().toUtf8() + "; }\n";

    // The order of the fields in log_format is the order requests() reads them in; change both
    // together. The temporary paths keep nginx out of system directories this user may not write
    // to.
    writeText(m_work.filePath(QStringLiteral("nginx.conf")),
              "pid " + work +
                  "/nginx.pid;\n"
                  "error_log " +
                  work +
                  "/error.log warn;\n"
                  "events { worker_connections 64; }\n"
                  "http {\n"
                  "    default_type application/octet-stream;\n"
                  "    log_format test escape=none "
                  "'$request\\t$status\\t$http_range\\t$http_if_range\\t$body_bytes_sent\\t$connection"
                  "\\t$bytes_sent\\t$http_if_none_match\\t$http_if_modified_since\\t$http_accept_encoding"
                  "\\t$http_cache_control\\t$upstream_cache_status\\t$sent_http_etag\\t$http_user_agent';\n"
                  "    proxy_cache_path " +
                  work +
                  "/cache levels=1 keys_zone=edge:1m;\n"
                  "    access_log " +
                  work +
                  "/access.log test;\n"
                  "    client_body_temp_path " +
                  work +
                  "/temp/body;\n"
                  "    proxy_temp_path " +
                  work +
                  "/temp/proxy;\n"
                  "    fastcgi_temp_path " +
                  work +
                  "/temp/fastcgi;\n"
                  "    uwsgi_temp_path " +
                  work +
                  "/temp/uwsgi;\n"
                  "    scgi_temp_path " +
                  work +
                  "/temp/scgi;\n"
                  "    server {\n" +
                  server +
                  "    }\n"
                  "}\n");

    // One process, no switch to another user: it serves files only this user may read.
    m_process.start(QStringLiteral("nginx"),
                    {"-p", QString::fromUtf8(work), "-c", QString::fromUtf8(work) + "/nginx.conf", "-g",
                     "daemon off; master_process off;"},
                    {.errorFile = {}, .mergeErrors = true});
    const QDeadlineTimer deadline(10000);
    // nginx needs a moment to bind its port, and a test that connected earlier would be refused.
    // The loop gives up after 10 s, or at once when nginx has ended, as it does on a configuration
    // it rejects.
    while (!LoopbackSocket::accepts(m_port)) {
        if (!m_process.running() || deadline.hasExpired()) {
            // Ended first, so that the output and the error log are complete when the message is
            // put together.
            m_process.kill();
            QFile log(m_work.filePath(QStringLiteral("error.log")));
            log.open(QIODevice::ReadOnly);
            fail(QStringLiteral("nginx did not start (is the nginx-light package installed?): %1 %2")
                     .arg(QString::fromUtf8(m_process.readAll()), QString::fromUtf8(log.readAll())));
        }
        QThread::msleep(20);
    }
}

NginxServer::~NginxServer() {
    // Waits for the end here, before the members are destroyed: m_work then removes the directory
    // nginx was writing its logs to.
    m_process.terminate();
}

QString NginxServer::url(const QString &path) const {
#ifdef Q_OS_WIN
    // Schannel as Wine has it matches a certificate's host names, never its IP addresses.
    const QLatin1String host(m_tls ? "localhost" : "127.0.0.1");
#else
    const QLatin1String host("127.0.0.1");
#endif
    // The path goes in last, because a further arg() would take an escape such as %20 in it for a
    // place marker. "a.txt" becomes "/a.txt".
    return QStringLiteral("%1://%2:%3%4")
        .arg(QLatin1String(m_tls ? "https" : "http"), host)
        .arg(m_port)
        .arg(path.startsWith(u'/') ? path : u'/' + path);
}

QString NginxServer::writeFile(const QString &relativePath, const QByteArray &content) const {
    const QString path = QDir(rootDir()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeText(path, content);
    // The test's own name of the file; hostPath() turns it into the one a HostProcess needs.
    return path;
}

void NginxServer::setModified(const QString &relativePath, const QDateTime &time) const {
    QFile file(QDir(rootDir()).filePath(relativePath));
    // ReadWrite keeps the content, where WriteOnly alone would empty the file.
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(time, QFileDevice::FileModificationTime))
        fail(QStringLiteral("cannot set the time of %1").arg(file.fileName()));
}

QList<NginxServer::Request> NginxServer::requests() const {
    QList<Request> list;
    QFile log(m_work.filePath(QStringLiteral("access.log")));
    if (!log.open(QIODevice::ReadOnly))
        return list;
    // nginx logs a request when it is finished, so a download still running is not in the list
    // yet. The empty piece after the last newline has a single field and is skipped below.
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 6)
            continue;
        const auto text = [](const QByteArray &field) {
            // nginx logs "-" for a header that was not sent; it comes out as an empty string.
            return field == "-" ? QString() : QString::fromUtf8(field);
        };
        Request r;
        r.line = text(fields[0]);
        r.status = fields[1].toInt();
        r.range = text(fields[2]);
        r.ifRange = text(fields[3]);
        r.bytes = fields[4].toLongLong();
        r.connection = text(fields[5]);
        // Index 12 is the last one read here, hence at least 13 fields; a shorter line keeps the
        // defaults.
        if (fields.size() >= 13) {
            r.bytesSent = fields[6].toLongLong();
            r.ifNoneMatch = text(fields[7]);
            r.ifModifiedSince = text(fields[8]);
            r.acceptEncoding = text(fields[9]);
            r.cacheControl = text(fields[10]);
            r.cacheStatus = text(fields[11]);
            r.etag = text(fields[12]);
        }
        r.userAgent = text(fields.value(13, "-"));
        list.append(r);
    }
    return list;
}

CuttingProxy::CuttingProxy(quint16 upstreamPort, qint64 bytes, int cuts) {
    m_process.start(QStringLiteral(TEST_PYTHON), {QStringLiteral(TEST_SUPPORT_DIR "/cutting_proxy.py"),
                                                  "--upstream", QString::number(upstreamPort), "--bytes",
                                                  QString::number(bytes), "--cuts", QString::number(cuts)});
    const std::optional<QByteArray> line = m_process.readLine(15000);
    // No line within 15 s and a line that is no number both end as 0, which is never a port to
    // connect to.
    m_port = line ? quint16(line->trimmed().toUInt()) : 0;
    // The destructor does not run after a throw from the constructor, but m_process is destroyed
    // all the same and ends the script.
    if (m_port == 0)
        fail(QStringLiteral("the cutting proxy did not start"));
}

CuttingProxy::~CuttingProxy() {
    m_process.kill();
}

QString CuttingProxy::url(const QString &path) const {
    // The path is appended as it stands, so it has to begin with '/', unlike the one for
    // NginxServer::url().
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}
