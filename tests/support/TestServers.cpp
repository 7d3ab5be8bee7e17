/*
 * Starts Python server scripts as child processes and reads back what they logged. Each derived
 * constructor builds its script's arguments and calls start(), which waits for the script to print
 * its port. Afterwards the two sides meet in files: tests put content below rootDir(),
 * HttpTestServer passes its routes in routes.json, and the servers' requests.log is read afresh
 * through logLines() at each query. The log and the error output lie in the private work
 * directory, which goes away with the object.
 */
#include "TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <stdexcept>

namespace {
constexpr int StartTimeoutMs = 15000;

[[noreturn]] void fail(const QString &message) {
    throw std::runtime_error(message.toStdString());
}
} // namespace

TestServerProcess::TestServerProcess(const QString &rootDir)
    : m_work(QDir::tempPath() + QStringLiteral("/orvendal-server-XXXXXX")) {
    if (!m_work.isValid())
        fail(QStringLiteral("cannot make a temporary directory for a test server"));
    // Without a given directory the root lies inside the private one and is removed with it; a
    // given one is made absolute and left in place.
    m_rootDir = rootDir.isEmpty() ? m_work.filePath(QStringLiteral("root")) : QDir(rootDir).absolutePath();
    QDir().mkpath(m_rootDir);
}

TestServerProcess::~TestServerProcess() {
    stop();
}

// Returns only once the script has printed its port, so a test can connect as soon as the
// constructor is done. Derived constructors call this last, when every file the script needs is in
// place.
void TestServerProcess::start(const QString &script, QStringList arguments) {
    arguments.prepend(QStringLiteral(TEST_SUPPORT_DIR "/") + script);
    const QString errors = workPath(QStringLiteral("server.err"));
    m_process.start(QStringLiteral(TEST_PYTHON), arguments, {.errorFile = errors});

    bool ok = false;
    const std::optional<QByteArray> line = m_process.readLine(StartTimeoutMs);
    // A line "40213\n" gives port 40213. A timeout leaves ok false, and so does text that is no
    // number, so both end in the failure branch, as do 0 and 70000.
    const uint port = line ? QString::fromUtf8(*line).trimmed().toUInt(&ok) : 0;
    if (!ok || port == 0 || port > 65535) {
        stop();
        QFile file(errors);
        file.open(QIODevice::ReadOnly);
        fail(QStringLiteral("%1 did not start: %2").arg(script, QString::fromUtf8(file.readAll())));
    }
    m_port = quint16(port);
}

// Can run more than once for one process: after a failed start() or a test's own call, the
// destructor calls it again.
void TestServerProcess::stop() {
    m_process.kill();
}

QString TestServerProcess::writeFile(const QString &relativePath, const QByteArray &content) const {
    const QString path = QDir(m_rootDir).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A write that stores fewer bytes than given counts as a failure too, so a test never goes on
    // with a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        fail(QStringLiteral("cannot write %1").arg(path));
    return path;
}

// Reads the whole log from its beginning at each call, so an index stays valid as later requests
// are appended. No log file yet means no requests, not an error.
QStringList TestServerProcess::logLines() const {
    QFile log(workPath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    while (!log.atEnd()) {
        QByteArray line = log.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        lines << QString::fromUtf8(line);
    }
    return lines;
}

// --- HTTP ---------------------------------------------------------------------------------

HttpTestServer::HttpTestServer(const QString &rootDir)
    : TestServerProcess(rootDir) {
    // Writes an empty object, as no route is set yet, so that the file named by --config exists
    // before the server starts.
    writeRoutes();
    // this->rootDir() is the resolved directory; the bare name would be the parameter, which may
    // be empty.
    start(QStringLiteral("http_server.py"),
          {QStringLiteral("--root"), hostPath(this->rootDir()), QStringLiteral("--log"),
           hostPath(workPath(QStringLiteral("requests.log"))), QStringLiteral("--config"),
           hostPath(workPath(QStringLiteral("routes.json")))});
}

QString HttpTestServer::url(const QString &path) const {
    // The path is filled in last, so a "%20" in it is not taken for a place marker by a later
    // arg(). Both "a.txt" and "/a.txt" end as "/a.txt" after the port.
    return QStringLiteral("http://%1:%2%3")
        .arg(host())
        .arg(port())
        .arg(path.startsWith(u'/') ? path : u'/' + path);
}

void HttpTestServer::setRoute(const QString &path, const HttpRoute &route) {
    // Replaces an earlier route for the same path as a whole; its fields are not merged with the
    // new ones.
    m_routes.insert(path, route);
    writeRoutes();
}

void HttpTestServer::clearRoutes() {
    m_routes.clear();
    writeRoutes();
}

// Fields still at their defaults are left out, so the server sees only what a test asked for: a
// status of 503 with a delay of 0.5 becomes {"status": 503, "delay": 0.5}.
void HttpTestServer::writeRoutes() const {
    QJsonObject routes;
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
        const HttpRoute &route = it.value();
        QJsonObject entry;
        if (route.status != 0)
            entry.insert(QStringLiteral("status"), route.status);
        if (route.delaySeconds > 0)
            entry.insert(QStringLiteral("delay"), route.delaySeconds);
        if (!route.headers.isEmpty()) {
            QJsonObject headers;
            for (auto h = route.headers.cbegin(); h != route.headers.cend(); ++h)
                headers.insert(h.key(), h.value());
            entry.insert(QStringLiteral("headers"), headers);
        }
        // A body that is set but empty is still written, unlike one that is not set. Base64
        // carries bytes that JSON text could not hold.
        if (route.body)
            entry.insert(QStringLiteral("body_base64"), QString::fromLatin1(route.body->toBase64()));
        if (route.noContentLength)
            entry.insert(QStringLiteral("no_length"), true);
        if (route.dripSeconds > 0)
            entry.insert(QStringLiteral("drip"), route.dripSeconds);
        if (route.generatedBytes > 0)
            entry.insert(QStringLiteral("generate"), route.generatedBytes);
        if (route.gzipBombBytes > 0)
            entry.insert(QStringLiteral("gzip_bomb"), route.gzipBombBytes);
        routes.insert(it.key(), entry);
    }
    // Replaced whole: the server reads the file on every request.
    QSaveFile file(workPath(QStringLiteral("routes.json")));
    // commit() also fails after an earlier write error, and until it succeeds the previous
    // routes.json stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(routes).toJson()) < 0 || !file.commit())
        fail(QStringLiteral("cannot write the HTTP server's routes"));
}

// Keeps one entry for each log line, empty if the line cannot be parsed, so positions here match
// the index of requestHeader().
QStringList HttpTestServer::requests() const {
    QStringList lines;
    for (const QString &line : logLines())
        lines << QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("request")).toString();
    return lines;
}

QString HttpTestServer::requestHeader(int index, const QString &name) const {
    const QStringList lines = logLines();
    if (index < 0 || index >= lines.size())
        return {};
    const QJsonObject headers =
        QJsonDocument::fromJson(lines[index].toUtf8()).object().value(QStringLiteral("headers")).toObject();
    // Look-up in a QJsonObject is case-sensitive, so the keys are compared one by one:
    // "content-type" finds "Content-Type".
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return {};
}

// --- FTP ----------------------------------------------------------------------------------

FtpTestServer::FtpTestServer(const FtpServerOptions &options)
    : TestServerProcess(options.rootDir)
    , m_options(options) {
    // Uses rootDir(), not options.rootDir, which is empty when the base class chose the directory.
    QStringList arguments{QStringLiteral("--root"),       hostPath(rootDir()),
                          QStringLiteral("--user"),       options.user,
                          QStringLiteral("--password"),   options.password,
                          QStringLiteral("--log"),        hostPath(workPath(QStringLiteral("requests.log"))),
                          QStringLiteral("--auth-delay"), QString::number(options.loginFailDelaySeconds)};
    if (options.throttleBytesPerSecond > 0)
        arguments << QStringLiteral("--throttle") << QString::number(options.throttleBytesPerSecond);
    if (options.refuseSize)
        arguments << QStringLiteral("--refuse-size");
    start(QStringLiteral("ftp_server.py"), arguments);
}

QString FtpTestServer::url() const {
    return QStringLiteral("ftp://%1:%2/").arg(host()).arg(port());
}

QStringList FtpTestServer::commands() const {
    return logLines();
}

QStringList FtpTestServer::commands(const QString &verb) const {
    QStringList matching;
    for (const QString &line : logLines()) {
        // Compares the whole first word: "retr" matches "RETR a.txt", but "RET" does not.
        if (line.section(u' ', 0, 0).compare(verb, Qt::CaseInsensitive) == 0)
            matching << line;
    }
    return matching;
}

// --- A proxy -----------------------------------------------------------------------------

LoggingProxy::LoggingProxy(const QString &credentials)
    : TestServerProcess(QString()) {
    QStringList arguments{QStringLiteral("--log"), hostPath(workPath(QStringLiteral("requests.log")))};
    if (!credentials.isEmpty())
        arguments << QStringLiteral("--auth") << credentials;
    start(QStringLiteral("logging_proxy.py"), arguments);
}

QString LoggingProxy::url(const QString &scheme, const QString &userInfo) const {
    return QStringLiteral("%1://%2%3:%4")
        .arg(scheme, userInfo.isEmpty() ? QString() : userInfo + u'@', host())
        .arg(port());
}

QList<LoggingProxy::Request> LoggingProxy::requests() const {
    QList<Request> list;
    for (const QString &line : logLines()) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        // A field absent from the log line becomes an empty string, so the request still counts in
        // the list.
        list.append({o.value(QStringLiteral("kind")).toString(), o.value(QStringLiteral("target")).toString(),
                     o.value(QStringLiteral("user")).toString()});
    }
    return list;
}

QStringList LoggingProxy::targets(const QString &kind) const {
    QStringList list;
    for (const Request &r : requests()) {
        // The kind must match exactly, case included.
        if (r.kind == kind)
            list << r.target;
    }
    return list;
}

// --- FTP that misbehaves ------------------------------------------------------------------

FaultFtpServer::FaultFtpServer(const QStringList &faults)
    : TestServerProcess(QString()) {
    QStringList arguments{QStringLiteral("--root"), hostPath(rootDir()), QStringLiteral("--log"),
                          hostPath(workPath(QStringLiteral("requests.log")))};
    // Repeats the option for each fault: "no-quit" and "size=1" become --fault no-quit --fault
    // size=1.
    for (const QString &fault : faults)
        arguments << QStringLiteral("--fault") << fault;
    start(QStringLiteral("fault_ftp.py"), arguments);
}
