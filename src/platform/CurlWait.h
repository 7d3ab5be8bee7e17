#pragma once

#include <curl/curl.h>
#include <functional>

// The one place where a libcurl transfer is driven on the GUI thread; both network clients use it.
namespace platform::detail {

// libcurl's process-wide set-up, done once before the first handle is made.
void ensureCurlInitialized();

// Runs the transfer prepared on `easy` to its end through `multi`, on the calling thread,
// processing the thread's events meanwhile so the window stays alive. `stopRequested` is
// asked on every round; when it says true the transfer is dropped (its connection closed)
// and CURLE_ABORTED_BY_CALLBACK is returned. The easy handle is out of the multi handle
// again on return, its connection (when still good) parked in the multi's pool for reuse.
CURLcode runTransfer(CURLM *multi, CURL *easy, const std::function<bool()> &stopRequested = {});

} // namespace platform::detail
