#include "HttpClient.h"

#include "CurlProxy.h"
#include "CurlWait.h"
#include "WebAddress.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>

namespace platform {

namespace {

struct Reply {
    QByteArray body;
    qint64 maxBytes = HttpClient::MaxBodyBytes;
    bool tooLarge = false;
};

size_t collectBody(char *data, size_t size, size_t count, void *userdata) {
    auto *reply = static_cast<Reply *>(userdata);
    const size_t bytes = size * count;
    if (reply->body.size() + qint64(bytes) > reply->maxBytes) {
        reply->tooLarge = true;
        return 0; // makes libcurl give up with a write error
    }
    reply->body.append(data, qsizetype(bytes));
    return bytes;
}

// The headers of the last response: a redirect's are dropped when the next status line comes.
struct Headers {
    QByteArray etag;
    QByteArray lastModified;
    QByteArray date;
    QByteArray contentEncoding;
};

size_t collectHeader(char *data, size_t size, size_t count, void *userdata) {
    auto *headers = static_cast<Headers *>(userdata);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        *headers = {};
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return bytes;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "etag")
        headers->etag = value;
    else if (name == "last-modified")
        headers->lastModified = value;
    else if (name == "date")
        headers->date = value;
    else if (name == "content-encoding")
        headers->contentEncoding = value;
    return bytes;
}

// An HTTP date as servers send it ("Sun, 06 Nov 1994 08:49:37 GMT"); nothing for any other form.
std::optional<QDateTime> httpDate(const QByteArray &text) {
    if (!text.endsWith(" GMT"))
        return std::nullopt;
    QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text.chopped(4)),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!time.isValid())
        return std::nullopt;
    time.setTimeSpec(Qt::UTC);
    return time;
}

// A validator goes back to the server in a header of its own: printable ASCII, short, or none.
bool sendable(const QByteArray &value) {
    return value.size() <= 512 &&
           std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// The reply's validators when a later request may rely on them (see HttpClient::fetch).
HttpValidators reliableValidators(const Headers &headers) {
    HttpValidators validators{headers.etag, headers.lastModified};
    if (!sendable(validators.etag) || !sendable(validators.lastModified))
        return {};
    if (validators.lastModified.isEmpty())
        return validators;
    const std::optional<QDateTime> modified = httpDate(validators.lastModified);
    const std::optional<QDateTime> sent = httpDate(headers.date);
    const QDateTime now = sent ? *sent : QDateTime::currentDateTimeUtc();
    if (!modified || modified->secsTo(now) < 60)
        return {};
    return validators;
}

// What the client can decode, best first: libcurl decodes what it was built with.
const char *acceptedEncodings() {
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (!info || !(info->features & CURL_VERSION_LIBZ))
        return nullptr;
    return (info->features & CURL_VERSION_ZSTD) ? "zstd, gzip" : "gzip";
}

} // namespace

// The handle is made by the first request: a client that never fetches loads no libcurl.
HttpClient::HttpClient() = default;

HttpClient::~HttpClient() {
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM *>(m_multi));
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

std::optional<QByteArray> HttpClient::get(const QString &url, const StopToken *stop, qint64 maxBytes,
                                          QDeadlineTimer deadline) {
    std::optional<HttpReply> reply = fetch(url, {}, stop, maxBytes, deadline);
    if (!reply)
        return std::nullopt;
    return std::move(reply->body);
}

std::optional<HttpReply> HttpClient::fetch(const QString &url, const HttpRequest &request,
                                           const StopToken *stop, qint64 maxBytes, QDeadlineTimer deadline) {
    if (m_busy) {
        // Events processed while waiting can ask again; the handle serves one request at a time.
        m_lastError = QStringLiteral("Another request is still under way");
        return std::nullopt;
    }
    if (!m_curl) {
        detail::ensureCurlInitialized();
        m_curl = curl_easy_init();
        if (m_curl) // cookie engine on, nothing read from disk
            curl_easy_setopt(static_cast<CURL *>(m_curl), CURLOPT_COOKIEFILE, "");
    }
    CURL *curl = static_cast<CURL *>(m_curl);
    if (!m_multi)
        m_multi = curl_multi_init();
    if (!curl || !m_multi) {
        m_lastError = QStringLiteral("The HTTP client could not be initialised");
        return std::nullopt;
    }

    const QUrl parsed(url);
    if (!isWebAddress(parsed)) {
        m_lastError = QStringLiteral("Not an http or https address: %1").arg(url);
        return std::nullopt;
    }
    const QByteArray encodedUrl = parsed.toEncoded();
    if (deadline.hasExpired()) {
        m_lastError = QStringLiteral("GET %1: no time was left for it").arg(url);
        return std::nullopt;
    }

    QString proxyProblem;
    if (!detail::applyProxy(curl, Network.proxy, parsed, &proxyProblem)) {
        m_lastError = QStringLiteral("GET %1 not sent: %2").arg(url, proxyProblem);
        return std::nullopt;
    }

    Reply reply;
    reply.maxBytes = std::min(maxBytes, MaxBodyBytes);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist *headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    const HttpValidators &held = request.ifChangedSince;
    const bool conditional = !held.isEmpty() && sendable(held.etag) && sendable(held.lastModified);
    if (conditional && !held.etag.isEmpty())
        headers = curl_slist_append(headers, ("If-None-Match: " + held.etag).constData());
    if (conditional && !held.lastModified.isEmpty())
        headers = curl_slist_append(headers, ("If-Modified-Since: " + held.lastModified).constData());
    if (request.bypassCaches)
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
    Headers replyHeaders;

    curl_easy_setopt(curl, CURLOPT_URL, encodedUrl.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    detail::allowOnlyWeb(curl, QFile::encodeName(Network.certificateFile));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, Network.userAgent.constData()); // libcurl copies it
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    detail::setWaitLimits(curl, Network.lowSpeed);
    // 0 is libcurl's "no limit". libcurl counts whole milliseconds from its own start, so it is
    // given the rest of the deadline rounded up and one more: its time-out then comes after the
    // deadline, never a fraction before it, and is told apart from the speed limit below.
    const qint64 leftNs = deadline.isForever() ? 0 : std::max<qint64>(0, deadline.remainingTimeNSecs());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     deadline.isForever() ? 0L : long((leftNs + 999'999) / 1'000'000 + 1));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(reply.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &replyHeaders);
    // Decoded by libcurl as it arrives, so the body limit holds for what it decodes to.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, acceptedEncodings());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    m_busy = true;
    const CURLcode result =
        detail::runTransfer(static_cast<CURLM *>(m_multi), curl, [stop] { return stopped(stop); });
    m_busy = false;

    // Nothing on the handle may point at this frame's locals once it returns.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);

    if (reply.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        m_lastError =
            QStringLiteral("The reply from %1 is larger than %2 bytes").arg(url).arg(reply.maxBytes);
        return std::nullopt;
    }
    if (result == CURLE_OPERATION_TIMEDOUT && !deadline.isForever() && deadline.hasExpired()) {
        m_lastError = QStringLiteral("GET %1 was not done in the time allowed").arg(url);
        return std::nullopt;
    }
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        m_lastError = QStringLiteral("GET %1 was stopped").arg(url);
        return std::nullopt;
    }
    if (result != CURLE_OK) {
        const QString reason =
            errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(result));
        m_lastError = QStringLiteral("GET %1 failed: %2").arg(url, reason);
        return std::nullopt;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    HttpReply answer;
    if (status == 304) {
        if (!conditional) {
            m_lastError = QStringLiteral("GET %1: the server answered 304 Not Modified to a request for "
                                         "the whole file")
                              .arg(url);
            return std::nullopt;
        }
        answer.notModified = true;
    } else {
        answer.body = std::move(reply.body);
        answer.validators = reliableValidators(replyHeaders);
        answer.contentEncoding = replyHeaders.contentEncoding;
    }
    m_lastError.clear();
    return answer;
}

} // namespace platform
