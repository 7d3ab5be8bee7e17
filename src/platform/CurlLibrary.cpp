// libcurl, loaded when the first transfer is set up instead of when the program starts.
//
// libcurl brings some twenty-five libraries of its own (Kerberos, LDAP, GnuTLS, SSH, RTMP ...);
// loading and relocating them at start-up was most of what the window's first paint cost beyond
// a plain Qt window. The program links none of them: the libcurl functions it calls are defined
// here (the two with variable arguments in CurlVarargs.c) and forward to the library, opened on
// first use. A machine without libcurl gets failing handles, which every caller already reports
// as a network error.
#define CURL_DISABLE_TYPECHECK
#include "CurlLibrary.h"
#include "LazyLibrary.h"

using platform::callIfPresent;
using platform::callOr;

namespace {

#ifdef _WIN32
constexpr const char *CurlFile = "libcurl.dll";
constexpr const char *NotLoaded = "libcurl (libcurl.dll) could not be loaded";
#else
constexpr const char *CurlFile = "libcurl.so.4";
constexpr const char *NotLoaded = "libcurl (libcurl.so.4) could not be loaded";
#endif

const platform::LazyLibrary &curl() {
    static const platform::LazyLibrary library(CurlFile);
    return library;
}

} // namespace

bool platform::curlLibraryPresent() {
    return curl().symbol("curl_easy_init") != nullptr;
}

extern "C" {

OrvendalCurlSetopt orvendal_curl_easy_setopt(void) {
    return platform::definitionOf<curl_easy_setopt>(curl(), "curl_easy_setopt");
}

OrvendalCurlGetinfo orvendal_curl_easy_getinfo(void) {
    return platform::definitionOf<curl_easy_getinfo>(curl(), "curl_easy_getinfo");
}

CURLcode curl_global_init(long flags) {
    return callOr<curl_global_init>(curl(), "curl_global_init", CURLE_FAILED_INIT, flags);
}

CURL *curl_easy_init() {
    return callOr<curl_easy_init>(curl(), "curl_easy_init", nullptr);
}

void curl_easy_cleanup(CURL *easy) {
    if (easy)
        callIfPresent<curl_easy_cleanup>(curl(), "curl_easy_cleanup", easy);
}

curl_version_info_data *curl_version_info(CURLversion age) {
    return callOr<curl_version_info>(curl(), "curl_version_info", nullptr, age);
}

const char *curl_easy_strerror(CURLcode code) {
    return callOr<curl_easy_strerror>(curl(), "curl_easy_strerror", NotLoaded, code);
}

CURLM *curl_multi_init() {
    return callOr<curl_multi_init>(curl(), "curl_multi_init", nullptr);
}

CURLMcode curl_multi_cleanup(CURLM *multi) {
    return callOr<curl_multi_cleanup>(curl(), "curl_multi_cleanup", CURLM_BAD_HANDLE, multi);
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *easy) {
    return callOr<curl_multi_add_handle>(curl(), "curl_multi_add_handle", CURLM_BAD_HANDLE, multi, easy);
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *easy) {
    return callOr<curl_multi_remove_handle>(curl(), "curl_multi_remove_handle", CURLM_BAD_HANDLE, multi,
                                            easy);
}

CURLMcode curl_multi_perform(CURLM *multi, int *running) {
    return callOr<curl_multi_perform>(curl(), "curl_multi_perform", CURLM_BAD_HANDLE, multi, running);
}

CURLMcode curl_multi_poll(CURLM *multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int *ready) {
    return callOr<curl_multi_poll>(curl(), "curl_multi_poll", CURLM_BAD_HANDLE, multi, extra, count,
                                   timeoutMs, ready);
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *queued) {
    return callOr<curl_multi_info_read>(curl(), "curl_multi_info_read", nullptr, multi, queued);
}

curl_slist *curl_slist_append(curl_slist *list, const char *text) {
    return callOr<curl_slist_append>(curl(), "curl_slist_append", nullptr, list, text);
}

void curl_slist_free_all(curl_slist *list) {
    callIfPresent<curl_slist_free_all>(curl(), "curl_slist_free_all", list);
}

} // extern "C"
