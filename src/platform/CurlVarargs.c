/* curl_easy_setopt and curl_easy_getinfo, forwarded to the library opened on first use.
 *
 * In C, not C++: reading the arguments after an enum parameter is defined in C (the enum is
 * compatible with the integer type it promotes to) and is how libcurl reads them itself;
 * in C++ it is undefined. */
#define CURL_DISABLE_TYPECHECK
#include "CurlLibrary.h"

#include <stdarg.h>

/* The one argument after the option is passed on as the type the option's number says it
 * has, as libcurl itself reads it. */
CURLcode curl_easy_setopt(CURL *easy, CURLoption option, ...) {
    const OrvendalCurlSetopt forward = orvendal_curl_easy_setopt();
    if (!forward)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = forward(easy, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = forward(easy, option, va_arg(args, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = forward(easy, option, va_arg(args, void (*)(void)));
    else if (option < CURLOPTTYPE_BLOB)
        result = forward(easy, option, va_arg(args, curl_off_t));
    else
        result = forward(easy, option, va_arg(args, void *));
    va_end(args);
    return result;
}

/* Every kind of information is answered through a pointer. */
CURLcode curl_easy_getinfo(CURL *easy, CURLINFO info, ...) {
    const OrvendalCurlGetinfo forward = orvendal_curl_easy_getinfo();
    if (!forward)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void *const answer = va_arg(args, void *);
    va_end(args);
    return forward(easy, info, answer);
}
