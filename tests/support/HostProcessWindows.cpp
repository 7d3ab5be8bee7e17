/*
 * Runs a Linux program for a test under Wine by way of the tests' broker, over one loopback
 * connection. start() sends the request as a line of JSON; the broker answers in frames, which
 * pump() sorts into start, output, end and failure. No thread reads in the background: the state
 * moves on only while a method calls pump(), and the waiting methods repeat that until their
 * condition holds or their deadline passes. start() has to be the first call, because a pump
 * without a connection marks the object as ended and nothing resets that.
 */
#include "HostProcess.h"
#include "LoopbackSocket.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <stdexcept>
#include <utility>
#include <windows.h>

namespace {
[[noreturn]] void fail(const QString &message) {
    throw std::runtime_error(message.toStdString());
}

// The broker's port, from the file CTest's fixture wrote it to ("<port> <pid>").
quint16 brokerPort() {
    QFile file(QStringLiteral(TEST_HOST_BROKER_FILE));
    bool ok = false;
    // The file's text "40123 877" gives 40123. A file that cannot be opened, a word that is no
    // number and a number above 65535 all leave `ok` false.
    const quint16 port =
        file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toUShort(&ok) : 0;
    if (!ok || port == 0)
        fail(QStringLiteral("the tests' broker of Linux programs is not running (no port in %1): run the "
                            "Windows tests through ctest, whose fixture starts it")
                 .arg(QStringLiteral(TEST_HOST_BROKER_FILE)));
    return port;
}
} // namespace

struct HostProcess::Impl {
    LoopbackSocket socket;
    QByteArray frames; // received, not yet taken apart
    QByteArray output;
    bool started = false;
    bool ended = false;
    // Stays -1 until an 'x' frame brings the exit code, so exitCode() also gives -1 while the
    // program runs or when the connection was lost.
    int status = -1;
    QString startFailure;

    // Takes whatever arrives within `ms` and reads the whole frames among it.
    void pump(int ms) {
        if (ended)
            return;
        bool closed = false;
        frames += socket.receive(ms, closed);
        // A frame is a kind byte, four length bytes with the highest first, then the payload. 'o'
        // 0 0 0 3 "abc" has length 3 and takes 8 bytes off the front. The uchar casts keep bytes
        // from 0x80 up from turning negative.
        while (frames.size() >= 5) {
            const quint32 length = quint32(uchar(frames[1])) << 24 | quint32(uchar(frames[2])) << 16 |
                                   quint32(uchar(frames[3])) << 8 | quint32(uchar(frames[4]));
            // The rest of this frame is still on its way; what came stays in `frames` for the next
            // pump.
            if (quint32(frames.size() - 5) < length)
                break;
            const char kind = frames[0];
            const QByteArray payload = frames.mid(5, length);
            frames.remove(0, 5 + length);
            if (kind == 's') {
                started = true;
            } else if (kind == 'o') {
                output += payload;
            } else if (kind == 'x') {
                const int code = payload.toInt();
                status = code < 0 ? -1 : code;
                ended = true;
            } else if (kind == 'e') {
                startFailure = QString::fromUtf8(payload);
                ended = true;
            }
        }
        // A lost connection counts as the end even without an 'x' frame; otherwise the waiting
        // loops would run to their deadlines.
        if (closed)
            ended = true;
    }
};

HostProcess::HostProcess()
    : m_impl(std::make_unique<Impl>()) {}

HostProcess::~HostProcess() {
    kill();
}

void HostProcess::start(const QString &program, const QStringList &arguments,
                        const HostProcessOptions &options) {
    Impl &p = *m_impl;
    if (!p.socket.connectTo(brokerPort()))
        fail(QStringLiteral("the tests' broker of Linux programs does not answer; was it stopped?"));
    // The input travels as base64, since a JSON string holds text and not arbitrary bytes.
    QJsonObject request{{"program", program},
                        {"arguments", QJsonArray::fromStringList(arguments)},
                        {"mergeErrors", options.mergeErrors},
                        {"input", QString::fromLatin1(options.input.toBase64())}};
    if (!options.errorFile.isEmpty())
        request.insert("errorFile", hostPath(options.errorFile));
    // The newline marks the end of the request. Compact JSON has none of its own, as those inside
    // strings are escaped.
    if (!p.socket.send(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n'))
        fail(QStringLiteral("cannot ask the tests' broker to start %1").arg(program));
    const QDeadlineTimer deadline(15000);
    while (!p.started && !p.ended && !deadline.hasExpired())
        p.pump(int(qMax<qint64>(1, deadline.remainingTime())));
    // Only `started` counts here: a short program's start and end can arrive in the same pump, and
    // that is a success.
    if (!p.started)
        fail(QStringLiteral("%1 did not start: %2")
                 .arg(program, p.startFailure.isEmpty() ? QStringLiteral("the broker gave no answer")
                                                        : p.startFailure));
}

std::optional<QByteArray> HostProcess::readLine(int ms) {
    Impl &p = *m_impl;
    const QDeadlineTimer deadline(ms);
    while (!p.output.contains('\n') && !p.ended && !deadline.hasExpired())
        p.pump(int(qMax<qint64>(1, deadline.remainingTime())));
    // Of "ab\ncd" this returns "ab" and leaves "cd" for later calls. An unfinished last line stays
    // in `output`, where readAll() finds it.
    const qsizetype end = p.output.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = p.output.left(end);
    p.output.remove(0, end + 1);
    return line;
}

QByteArray HostProcess::readAll() {
    // One receive without waiting, so an end or output that has already arrived is noticed.
    m_impl->pump(0);
    return std::exchange(m_impl->output, {});
}

bool HostProcess::running() {
    m_impl->pump(0);
    return m_impl->started && !m_impl->ended;
}

void HostProcess::terminate() {
    if (!running())
        return;
    // Commands after the request are single bytes without a frame.
    m_impl->socket.send("t");
    if (!waitForFinished(5000))
        kill();
}

void HostProcess::kill() {
    if (!running())
        return;
    m_impl->socket.send("k");
    waitForFinished(5000);
    // With the socket closed, the next pump sets `ended`, so running() turns false even if the
    // broker never confirmed the end.
    m_impl->socket.close();
}

bool HostProcess::waitForFinished(int ms) {
    Impl &p = *m_impl;
    const QDeadlineTimer deadline(ms);
    while (p.started && !p.ended && !deadline.hasExpired())
        p.pump(int(qMax<qint64>(1, deadline.remainingTime())));
    // A program that never started counts as finished. Output that came during the wait is kept
    // for readLine() and readAll().
    return !p.started || p.ended;
}

int HostProcess::exitCode() const {
    return m_impl->status;
}

QString hostPath(const QString &path) {
    // Wine's own export: the Unix name of a Windows path.
    using ToUnix = char *(CDECL *)(const WCHAR *);
    // Looked up at run time, once, because Windows' own kernel32 has no such export and linking to
    // it would fail.
    static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        fail(QStringLiteral("these tests run under Wine only: no wine_get_unix_file_name"));
    const QString native = QDir::toNativeSeparators(QDir(path).absolutePath());
    char *unixName = toUnix(reinterpret_cast<const WCHAR *>(native.utf16()));
    if (!unixName)
        fail(QStringLiteral("Wine has no Unix name for %1").arg(native));
    const QString name = QString::fromUtf8(unixName);
    // Wine allocates the name on the process heap and leaves it to the caller to free; `name`
    // already holds a copy.
    HeapFree(GetProcessHeap(), 0, unixName);
    return name;
}

bool runsUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
