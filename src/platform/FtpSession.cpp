#include "FtpSession.h"

#include "CurlProxy.h"
#include "CurlWait.h"
#include "Errors.h"
#include "WriteAll.h"

#include <QFile>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <exception>
#include <memory>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {
// Large reads and writes keep a fast transfer from being dominated by per-call overhead.
constexpr long CurlBufferBytes = 512 * 1024;
constexpr size_t FileBufferBytes = 1024 * 1024;
constexpr std::chrono::milliseconds RepeatWorkAfter(100);
constexpr long QuitAnswerSeconds = 1;

// One path segment as it goes into the URL; "." and ".." stay names instead of steps.
QByteArray encodeSegment(const QString &segment) {
    if (segment == u"." || segment == u"..")
        return QByteArray("%2E").repeated(segment.size());
    return QUrl::toPercentEncoding(segment);
}
} // namespace

struct FtpSession::Impl {
    FtpSession *owner = nullptr;
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    bool connected = false;
    bool busy = false;
    // Set by disconnect() while an operation runs: the operation stops, then the handles go.
    bool stopRequested = false;
    QByteArray baseUrl; // ftp://host:port/
    QByteArray dirPath; // the current directory as a URL path: empty, or ending in '/'
    char errorText[CURL_ERROR_SIZE] = {};

    // State of the operation under way.
    bool reportProgress = false;
    curl_off_t lastReported = -1;
    std::chrono::steady_clock::time_point lastWork;
    std::exception_ptr callbackError;
    int fd = -1; // the local file of get(); -1 sends the data nowhere
    std::unique_ptr<char[]> fileBuffer;
    size_t buffered = 0;
    int writeError = 0;
    qint64 received = 0;
    qint64 maxBytes = 0;
    bool tooLarge = false;

    bool writeOut(const char *data, size_t size) {
        writeError = detail::writeAll(fd, data, size);
        return writeError == 0;
    }

    bool flushFile() { return writeOut(fileBuffer.get(), std::exchange(buffered, 0)); }

    static size_t onData(char *data, size_t size, size_t count, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        const size_t bytes = size * count;
        if (d->fd < 0)
            return bytes; // header lines made up for a NOBODY request
        if (qint64(bytes) > d->maxBytes - d->received) {
            d->tooLarge = true; // more than the file may hold: cut off before a byte of it is kept
            return 0;
        }
        d->received += qint64(bytes);
        if (d->buffered + bytes > FileBufferBytes && !d->flushFile())
            return 0;
        if (bytes >= FileBufferBytes)
            return d->writeOut(data, bytes) ? bytes : 0;
        std::memcpy(d->fileBuffer.get() + d->buffered, data, bytes);
        d->buffered += bytes;
        return bytes;
    }

    static int onProgress(void *userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
        auto *d = static_cast<Impl *>(userdata);
        if (d->stopRequested || d->callbackError)
            return 1;
        // New bytes are reported at once; while the server is silent the count is repeated now
        // and then, so a handler that wants to stop the transfer is never kept waiting for data.
        const auto now = std::chrono::steady_clock::now();
        if (d->reportProgress && (dlnow != d->lastReported || now - d->lastWork >= RepeatWorkAfter)) {
            d->lastReported = dlnow;
            d->lastWork = now;
            if (d->owner->OnWork) {
                // An exception must not unwind through libcurl; it is raised again afterwards.
                try {
                    d->owner->OnWork(qint64(dlnow));
                } catch (...) {
                    d->callbackError = std::current_exception();
                    return 1;
                }
            }
        }
        return d->stopRequested ? 1 : 0;
    }

    void closeHandles() {
        // The pooled connection goes with the multi handle, which says QUIT on it and waits for
        // the answer as long as the last handle added to it allows. A server that never answers
        // must not hold the window: the handle goes in once more with a short allowance.
        if (easy && multi &&
            curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, QuitAnswerSeconds) == CURLE_OK &&
            curl_multi_add_handle(multi, easy) == CURLM_OK)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
        connected = false;
        stopRequested = false;
        dirPath.clear();
    }

    CURLcode run(const QByteArray &url, bool nobody) {
        errorText[0] = '\0';
        callbackError = nullptr;
        lastReported = -1;
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_NOBODY, nobody ? 1L : 0L);
        // A download goes straight to RETR: its length is not needed, and some servers refuse
        // SIZE. A NOBODY request on a file is the SIZE question itself.
        curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, nobody ? 0L : 1L);

        busy = true;
        const CURLcode result = detail::runTransfer(multi, easy, [this] {
            if (!stopRequested && stopped(owner->Stop))
                stopRequested = true;
            return stopRequested;
        });
        busy = false;
        if (stopRequested)
            closeHandles(); // stopped, or disconnect() was called while the operation ran
        return result;
    }

    QString reason(CURLcode result) const {
        if (result == CURLE_ABORTED_BY_CALLBACK && !callbackError)
            return QStringLiteral("the connection was closed");
        return errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(result));
    }

    [[noreturn]] void fail(const QString &doing, CURLcode result) {
        if (callbackError)
            std::rethrow_exception(std::exchange(callbackError, nullptr));
        throw NetworkError(QStringLiteral("%1: %2").arg(doing, reason(result)));
    }

    void requireIdleConnection(const QString &doing) const {
        if (busy)
            throw NetworkError(QStringLiteral("%1: another FTP operation is under way").arg(doing));
        if (!connected)
            throw NetworkError(QStringLiteral("%1: not connected to the FTP server").arg(doing));
    }

    // A name with '/' in it names a file in a directory below the current one: each level is
    // encoded on its own, so the server is asked for that directory and that file.
    QByteArray fileUrl(const QString &name) const {
        QByteArray path;
        for (const QString &level : name.split(u'/', Qt::SkipEmptyParts)) {
            if (!path.isEmpty())
                path += '/';
            path += encodeSegment(level);
        }
        return baseUrl + dirPath + path;
    }
};

FtpSession::FtpSession()
    : d(new Impl) {
    d->owner = this;
}

FtpSession::~FtpSession() {
    d->closeHandles();
    delete d;
}

bool FtpSession::connected() const {
    return d->connected;
}

void FtpSession::connect() {
    const QString doing = QStringLiteral("Cannot log in to the FTP server %1:%2").arg(Host).arg(Port);
    if (d->busy)
        throw NetworkError(QStringLiteral("%1: another FTP operation is under way").arg(doing));
    d->closeHandles();

    QUrl base;
    base.setScheme(QStringLiteral("ftp"));
    base.setHost(Host);
    base.setPort(Port);
    base.setPath(QStringLiteral("/"));
    if (Host.isEmpty() || !base.isValid() || Port <= 0 || Port > 65535)
        throw NetworkError(QStringLiteral("%1: not a valid host and port").arg(doing));
    d->baseUrl = base.toEncoded();

    detail::ensureCurlInitialized();
    d->easy = curl_easy_init();
    d->multi = curl_multi_init();
    if (!d->easy || !d->multi) {
        d->closeHandles();
        throw NetworkError(QStringLiteral("%1: the FTP client could not be initialised").arg(doing));
    }
    CURL *easy = d->easy;
    const QByteArray user = Username.toUtf8();
    const QByteArray password = Password.toUtf8();
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData()); // libcurl keeps copies
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    QString proxyProblem;
    if (!detail::applyProxy(easy, Network.proxy, base, &proxyProblem)) {
        d->closeHandles();
        throw NetworkError(QStringLiteral("%1: %2").arg(doing, proxyProblem));
    }
    // Through a proxy the server cannot connect back: the data connections go out as well.
    if (!Passive && !detail::throughProxy(Network.proxy, base))
        curl_easy_setopt(easy, CURLOPT_FTPPORT, "-"); // the address of the control connection
    detail::setWaitLimits(easy, Network.lowSpeed);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, CurlBufferBytes);
    detail::setFileCallbacks(easy, &Impl::onData, &Impl::onProgress, d, d->errorText);

    d->reportProgress = false;
    const CURLcode result = d->run(d->baseUrl, true);
    if (result != CURLE_OK) {
        const QString why = d->reason(result);
        d->closeHandles();
        throw NetworkError(QStringLiteral("%1 as %2: %3").arg(doing, Username, why));
    }
    d->connected = true;
}

void FtpSession::changeDir(const QString &dir) {
    const QString doing = QStringLiteral("Cannot change to the directory \"%1\" on the FTP server").arg(dir);
    d->requireIdleConnection(doing);
    if (dir.isEmpty()) {
        d->dirPath.clear(); // the login directory
        return;
    }
    // A leading "/" names a directory from the server's root, anything else one below the
    // login directory.
    const bool absolute = dir.startsWith(u'/');
    QByteArray path = absolute ? QByteArray("%2F") : QByteArray();
    const QStringList segments = dir.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            path += '/';
        path += encodeSegment(segments[i]);
    }
    path += '/';

    d->reportProgress = false;
    const CURLcode result = d->run(d->baseUrl + path, true);
    if (result != CURLE_OK)
        d->fail(doing, result);
    d->dirPath = path;
}

qint64 FtpSession::size(const QString &name) {
    if (d->busy || !d->connected)
        return -1;
    d->reportProgress = false;
    const CURLcode result = d->run(d->fileUrl(name), true);
    d->callbackError = nullptr;
    if (result != CURLE_OK || !d->easy)
        return -1;
    curl_off_t length = -1;
    if (curl_easy_getinfo(d->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length < 0 ? -1 : qint64(length);
}

void FtpSession::get(const QString &name, const QString &destPath, qint64 maxBytes) {
    const QString doing = QStringLiteral("Cannot fetch \"%1\" from the FTP server").arg(name);
    d->requireIdleConnection(doing);

    // Replaced, never resumed: whatever lies at the destination is a stale or broken copy.
    QFile::remove(destPath);
    d->fd = detail::openForWriting(destPath, false);
    if (d->fd < 0)
        throw NetworkError(
            QStringLiteral("%1: cannot create %2: %3").arg(doing, destPath, detail::errnoText(errno)));
    if (!d->fileBuffer)
        d->fileBuffer.reset(new char[FileBufferBytes]);
    d->buffered = 0;
    d->writeError = 0;
    d->received = 0;
    d->maxBytes = maxBytes;
    d->tooLarge = false;

    d->reportProgress = true;
    const CURLcode result = d->run(d->fileUrl(name), false);
    d->reportProgress = false;

    const bool flushed = d->writeError == 0 && d->flushFile();
    if (::close(d->fd) != 0 && d->writeError == 0)
        d->writeError = errno;
    d->fd = -1;
    if (d->tooLarge) {
        d->callbackError = nullptr;
        throw FileTooLargeError(
            QStringLiteral("%1: the file is larger than the %2 bytes it may hold").arg(doing).arg(maxBytes));
    }
    if (!flushed || d->writeError != 0) {
        d->callbackError = nullptr;
        throw NetworkError(
            QStringLiteral("%1: cannot write %2: %3").arg(doing, destPath, detail::errnoText(d->writeError)));
    }
    if (result != CURLE_OK)
        d->fail(doing, result);
}

void FtpSession::disconnect() {
    if (d->busy) {
        // Called from OnWork or from an event processed while waiting: the operation stops at
        // its next round and cleans up after itself.
        d->stopRequested = true;
        d->connected = false;
        return;
    }
    d->closeHandles();
}

} // namespace platform
