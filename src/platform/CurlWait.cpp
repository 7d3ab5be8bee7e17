#include "CurlWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>

namespace platform::detail {

namespace {
// Short enough that the window never feels stuck, long enough not to spin a core.
constexpr int PollMs = 10;
// Processing events costs time; during a fast transfer doing it on every wake-up would slow
// the transfer down for nothing.
constexpr qint64 EventIntervalMs = 10;
} // namespace

void ensureCurlInitialized() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)result; // a failure shows up as a failing handle later
}

void setWaitLimits(CURL *easy, const SpeedLimit &lowSpeed) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, long(std::max<qint64>(1, lowSpeed.bytesPerSecond)));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(std::max(1, lowSpeed.seconds)));
}

void allowOnlyWeb(CURL *easy, const QByteArray &certificateFile) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!certificateFile.isEmpty()) // libcurl keeps a copy
        curl_easy_setopt(easy, CURLOPT_CAINFO, certificateFile.constData());
}

void setFileCallbacks(CURL *easy, curl_write_callback onData, curl_xferinfo_callback onProgress,
                      void *userdata, char *errorText) {
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, userdata);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, userdata);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
}

CURLcode runTransfer(CURLM *multi, CURL *easy, const std::function<bool()> &stopRequested) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;

    QElapsedTimer sinceEvents;
    sinceEvents.start();
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        if (stopRequested && stopRequested()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (curl_multi_poll(multi, nullptr, 0, PollMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (sinceEvents.elapsed() >= EventIntervalMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            sinceEvents.restart();
        }
    }
    // Removing an unfinished transfer closes its connection; a finished one goes to the pool.
    curl_multi_remove_handle(multi, easy);
    return result;
}

} // namespace platform::detail
