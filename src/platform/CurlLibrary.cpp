// libcurl, loaded when the first transfer is set up instead of when the program starts.
//
// libcurl brings some twenty-five libraries of its own (Kerberos, LDAP, GnuTLS, SSH, RTMP ...);
// loading and relocating them at start-up was most of what the window's first paint cost beyond
// a plain Qt window. The program links none of them: the libcurl functions it calls are defined
// here (the two with variable arguments in CurlVarargs.c) and forward to the library, opened on
// first use. A machine without libcurl gets failing
// handles, which every caller already reports as a network error.
#define CURL_DISABLE_TYPECHECK
#include "CurlLibrary.h"

#include <dlfcn.h>

namespace {

struct Library {
    void *handle = nullptr;

    template <typename F> F symbol(const char *name) const {
        return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }

    CURLcode (*global_init)(long) = nullptr;
    CURL *(*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL *) = nullptr;
    OrvendalCurlSetopt easy_setopt = nullptr;
    OrvendalCurlGetinfo easy_getinfo = nullptr;
    const char *(*easy_strerror)(CURLcode) = nullptr;
    CURLM *(*multi_init)() = nullptr;
    CURLMcode (*multi_cleanup)(CURLM *) = nullptr;
    CURLMcode (*multi_add_handle)(CURLM *, CURL *) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM *, CURL *) = nullptr;
    CURLMcode (*multi_perform)(CURLM *, int *) = nullptr;
    CURLMcode (*multi_poll)(CURLM *, curl_waitfd[], unsigned int, int, int *) = nullptr;
    CURLMsg *(*multi_info_read)(CURLM *, int *) = nullptr;
    curl_slist *(*slist_append)(curl_slist *, const char *) = nullptr;
    void (*slist_free_all)(curl_slist *) = nullptr;

    Library() {
        handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        global_init = symbol<decltype(global_init)>("curl_global_init");
        easy_init = symbol<decltype(easy_init)>("curl_easy_init");
        easy_cleanup = symbol<decltype(easy_cleanup)>("curl_easy_cleanup");
        easy_setopt = symbol<decltype(easy_setopt)>("curl_easy_setopt");
        easy_getinfo = symbol<decltype(easy_getinfo)>("curl_easy_getinfo");
        easy_strerror = symbol<decltype(easy_strerror)>("curl_easy_strerror");
        multi_init = symbol<decltype(multi_init)>("curl_multi_init");
        multi_cleanup = symbol<decltype(multi_cleanup)>("curl_multi_cleanup");
        multi_add_handle = symbol<decltype(multi_add_handle)>("curl_multi_add_handle");
        multi_remove_handle = symbol<decltype(multi_remove_handle)>("curl_multi_remove_handle");
        multi_perform = symbol<decltype(multi_perform)>("curl_multi_perform");
        multi_poll = symbol<decltype(multi_poll)>("curl_multi_poll");
        multi_info_read = symbol<decltype(multi_info_read)>("curl_multi_info_read");
        slist_append = symbol<decltype(slist_append)>("curl_slist_append");
        slist_free_all = symbol<decltype(slist_free_all)>("curl_slist_free_all");
    }
};

const Library &curl() {
    static const Library library;
    return library;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return curl().global_init ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL *curl_easy_init() {
    return curl().easy_init ? curl().easy_init() : nullptr;
}

void curl_easy_cleanup(CURL *easy) {
    if (easy && curl().easy_cleanup)
        curl().easy_cleanup(easy);
}

OrvendalCurlSetopt orvendal_curl_easy_setopt(void) {
    return curl().easy_setopt;
}

OrvendalCurlGetinfo orvendal_curl_easy_getinfo(void) {
    return curl().easy_getinfo;
}

const char *curl_easy_strerror(CURLcode code) {
    return curl().easy_strerror ? curl().easy_strerror(code) : "libcurl (libcurl.so.4) could not be loaded";
}

CURLM *curl_multi_init() {
    return curl().multi_init ? curl().multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM *multi) {
    return curl().multi_cleanup ? curl().multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *easy) {
    return curl().multi_add_handle ? curl().multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *easy) {
    return curl().multi_remove_handle ? curl().multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM *multi, int *running) {
    return curl().multi_perform ? curl().multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM *multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int *ready) {
    return curl().multi_poll ? curl().multi_poll(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *queued) {
    return curl().multi_info_read ? curl().multi_info_read(multi, queued) : nullptr;
}

curl_slist *curl_slist_append(curl_slist *list, const char *text) {
    return curl().slist_append ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist *list) {
    if (curl().slist_free_all)
        curl().slist_free_all(list);
}

} // extern "C"
