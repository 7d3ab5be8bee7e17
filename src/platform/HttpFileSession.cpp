#include "HttpFileSession.h"

#include "CurlProxy.h"
#include "CurlWait.h"
#include "Errors.h"
#include "FileSystem.h"
#include "WebAddress.h"
#include "WriteAll.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr long CurlBufferBytes = 512 * 1024;

// What lets a later request ask for the rest: the address, and the validator the server gave.
struct Record {
    QByteArray url;
    QByteArray validator;
};

std::optional<Record> readRecord(const QString &destPath) {
    QFile file(HttpFileSession::recordPath(destPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(16 * 1024).split('\n');
    if (lines.size() < 2 || lines[0].isEmpty() || lines[1].isEmpty())
        return std::nullopt;
    return Record{lines[0], lines[1]};
}

void writeRecord(const QString &destPath, const Record &record) {
    // Best effort: without its record a part is fetched again from the start.
    replaceFileContents(HttpFileSession::recordPath(destPath), record.url + '\n' + record.validator + '\n');
}

qint64 sizeOf(const QString &path) {
    const QFileInfo file(path);
    return file.isFile() ? file.size() : -1;
}

} // namespace

struct HttpFileSession::Impl {
    HttpFileSession *owner = nullptr;
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    bool busy = false;
    bool stopRequested = false;
    char errorText[CURL_ERROR_SIZE] = {};

    // The fetch under way.
    QString destPath;
    QByteArray url;
    int fd = -1;
    qint64 resumedFrom = 0; // bytes the file held when the request asked for the rest
    qint64 written = 0;     // bytes the file holds now
    qint64 maxBytes = 0;
    bool sawBody = false;
    bool tooLarge = false;
    int writeError = 0;
    long status = 0;
    QByteArray etag;
    QByteArray lastModified;

    static size_t onHeader(char *data, size_t size, size_t count, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new response (after a redirect, or a 100 Continue): what the last one said goes.
            d->status = line.split(' ').value(1).toLong();
            d->etag.clear();
            d->lastModified.clear();
        } else if (line.toLower().startsWith("etag:")) {
            d->etag = line.mid(5).trimmed();
        } else if (line.toLower().startsWith("last-modified:")) {
            d->lastModified = line.mid(14).trimmed();
        }
        return size * count;
    }

    static size_t onData(char *data, size_t size, size_t count, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        const size_t bytes = size * count;
        if (!d->sawBody) {
            d->sawBody = true;
            // The whole file instead of the rest: the server serves no ranges, or the file has
            // changed since the part was fetched. It starts over.
            if (d->resumedFrom > 0 && d->status != 206) {
                if (::ftruncate(d->fd, 0) != 0 || ::lseek(d->fd, 0, SEEK_SET) != 0) {
                    d->writeError = errno;
                    return 0;
                }
                d->resumedFrom = 0;
                d->written = 0;
            }
            // Written as the body begins, not when the fetch fails: a program killed part-way
            // leaves a part the next one can resume.
            if ((d->status == 200 || d->status == 206) && !d->validator().isEmpty())
                writeRecord(d->destPath, {d->url, d->validator()});
        }
        if (d->written + qint64(bytes) > d->maxBytes) {
            d->tooLarge = true; // more than the file may hold: cut off
            return 0;
        }
        d->writeError = detail::writeAll(d->fd, data, bytes);
        if (d->writeError != 0)
            return 0;
        d->written += qint64(bytes);
        return bytes;
    }

    static int onProgress(void *userdata, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
        auto *d = static_cast<Impl *>(userdata);
        if (dltotal > 0 && d->owner->OnSize)
            d->owner->OnSize(d->resumedFrom + qint64(dltotal));
        if (d->owner->OnWork)
            d->owner->OnWork(d->written);
        return d->stopRequested ? 1 : 0;
    }

    void closeHandles() {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
        stopRequested = false;
    }

    bool ensureHandles() {
        if (easy && multi)
            return true;
        closeHandles();
        detail::ensureCurlInitialized();
        easy = curl_easy_init();
        multi = curl_multi_init();
        return easy && multi;
    }

    // The validator a later request may name in If-Range: a strong ETag, else the date.
    QByteArray validator() const {
        if (!etag.isEmpty() && !etag.startsWith("W/"))
            return etag;
        return lastModified;
    }
};

HttpFileSession::HttpFileSession()
    : d(new Impl) {
    d->owner = this;
}

HttpFileSession::~HttpFileSession() {
    d->closeHandles();
    delete d;
}

QString HttpFileSession::recordPath(const QString &destPath) {
    return destPath + QStringLiteral(".info");
}

void HttpFileSession::forget(const QString &destPath) {
    QFile::remove(destPath);
    QFile::remove(recordPath(destPath));
}

void HttpFileSession::close() {
    if (d->busy) {
        d->stopRequested = true; // the fetch stops at its next round and cleans up after itself
        return;
    }
    d->closeHandles();
}

void HttpFileSession::get(const QString &url, const QString &destPath, qint64 maxBytes) {
    const QString doing = QStringLiteral("Cannot fetch %1").arg(url);
    if (d->busy)
        throw NetworkError(QStringLiteral("%1: another fetch is under way").arg(doing));
    const QUrl parsed(url);
    if (!isWebAddress(parsed))
        throw NetworkError(QStringLiteral("%1: not an http or https address").arg(doing));
    if (!d->ensureHandles())
        throw NetworkError(QStringLiteral("%1: the HTTP client could not be initialised").arg(doing));
    QString proxyProblem;
    if (!detail::applyProxy(d->easy, Network.proxy, parsed, &proxyProblem))
        throw NetworkError(QStringLiteral("%1: %2").arg(doing, proxyProblem));

    const QByteArray encodedUrl = parsed.toEncoded();
    // The rest of an earlier attempt, when the part is of this address and the server gave a
    // validator; anything else starts afresh.
    const std::optional<Record> record = readRecord(destPath);
    const qint64 partSize = sizeOf(destPath);
    const bool resume = record && record->url == encodedUrl && partSize > 0 && partSize < maxBytes;
    d->fd = detail::openForWriting(destPath, resume);
    if (d->fd < 0)
        throw NetworkError(
            QStringLiteral("%1: cannot write %2: %3").arg(doing, destPath, detail::errnoText(errno)));
    QFile::remove(recordPath(destPath)); // written again as the body of this attempt begins

    d->destPath = destPath;
    d->url = encodedUrl;
    d->resumedFrom = resume ? partSize : 0;
    d->written = d->resumedFrom;
    d->maxBytes = maxBytes;
    d->sawBody = false;
    d->tooLarge = false;
    d->writeError = 0;
    d->status = 0;
    d->etag.clear();
    d->lastModified.clear();
    d->errorText[0] = '\0';

    curl_slist *headers = nullptr;
    if (resume) {
        headers =
            curl_slist_append(headers, QByteArray("Range: bytes=" + QByteArray::number(partSize) + '-'));
        headers = curl_slist_append(headers, QByteArray("If-Range: " + record->validator));
    }
    CURL *easy = d->easy;
    curl_easy_setopt(easy, CURLOPT_URL, encodedUrl.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    detail::allowOnlyWeb(easy, QFile::encodeName(Network.certificateFile));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, Network.userAgent.constData()); // libcurl copies it
    detail::setWaitLimits(easy, Network.lowSpeed);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, CurlBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, d);
    detail::setFileCallbacks(easy, &Impl::onData, &Impl::onProgress, d, d->errorText);

    d->busy = true;
    const CURLcode result = detail::runTransfer(d->multi, easy, [this] {
        if (!d->stopRequested && stopped(Stop))
            d->stopRequested = true;
        return d->stopRequested;
    });
    d->busy = false;
    // Nothing on the handle may point at this frame's locals once it returns.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    const bool closeFailed = ::close(d->fd) != 0;
    d->fd = -1;

    QString why;
    if (d->tooLarge)
        why = QStringLiteral("the file is larger than the %1 bytes it may hold").arg(maxBytes);
    else if (d->writeError != 0 || closeFailed)
        why = QStringLiteral("cannot write %1: %2")
                  .arg(destPath, detail::errnoText(d->writeError ? d->writeError : errno));
    else if (result == CURLE_ABORTED_BY_CALLBACK)
        why = QStringLiteral("the fetch was stopped");
    else if (result != CURLE_OK)
        why =
            d->errorText[0] ? QString::fromUtf8(d->errorText) : QString::fromUtf8(curl_easy_strerror(result));
    if (d->stopRequested)
        d->closeHandles(); // stopped, or close() was called while the fetch ran
    if (why.isEmpty())
        return;
    if (resume && d->status == 416 && !d->stopRequested) {
        // The part kept is no part of the file as the server has it now: once more, whole.
        forget(destPath);
        get(url, destPath, maxBytes);
        return;
    }

    // What arrived is kept for the next attempt when the server can be asked for the rest of
    // the very same file; a refused request, a file too large or one that cannot be written
    // is gone.
    const bool worthKeeping = !d->tooLarge && d->writeError == 0 && d->written > 0 &&
                              (d->status == 200 || d->status == 206) && !d->validator().isEmpty();
    if (!worthKeeping)
        forget(destPath);
    if (d->tooLarge)
        throw FileTooLargeError(QStringLiteral("%1: %2").arg(doing, why));
    throw NetworkError(QStringLiteral("%1: %2").arg(doing, why));
}

} // namespace platform
