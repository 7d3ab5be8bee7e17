#pragma once

#include "SpeedLimit.h"

#include <QByteArray>
#include <curl/curl.h>
#include <functional>

// The one place where a libcurl transfer is driven on the GUI thread; both network clients use it.
namespace platform::detail {

// libcurl's process-wide set-up, done once before the first handle is made.
void ensureCurlInitialized();

// The limits every request keeps: no signals, 30 s to connect (not lower: for FTP it covers the
// login, and servers delay the answer to a wrong password), and a transfer slower than the
// speed limit is given up on, so it cannot hold a silent run forever.
void setWaitLimits(CURL *easy, const SpeedLimit &lowSpeed);

// Only http and https, for the request and for every redirect (the proxy is CurlProxy.h's
// business). Certificates named in a file (empty: none) replace the system's
// bundle file; the system's directory of them stays.
void allowOnlyWeb(CURL *easy, const QByteArray &certificateFile);

// A file transfer's data and progress go to the callbacks with `userdata`; libcurl's reason for
// a failure goes to `errorText` (CURL_ERROR_SIZE bytes).
void setFileCallbacks(CURL *easy, curl_write_callback onData, curl_xferinfo_callback onProgress,
                      void *userdata, char *errorText);

// Runs the transfer prepared on `easy` to its end through `multi`, on the calling thread,
// processing the thread's events meanwhile so the window stays alive. `stopRequested` is
// asked on every round; when it says true the transfer is dropped (its connection closed)
// and CURLE_ABORTED_BY_CALLBACK is returned. The easy handle is out of the multi handle
// again on return, its connection (when still good) parked in the multi's pool for reuse.
CURLcode runTransfer(CURLM *multi, CURL *easy, const std::function<bool()> &stopRequested = {});

} // namespace platform::detail
