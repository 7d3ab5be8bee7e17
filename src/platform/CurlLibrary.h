/* libcurl's two functions with a variable argument list, as the library that CurlLibrary.cpp
 * opens defines them; null when it could not be opened. Shared with CurlVarargs.c, which
 * forwards the calls (C, so that it reads the argument after an enum parameter as libcurl
 * itself does). */
#pragma once

#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef CURLcode (*OrvendalCurlSetopt)(CURL *, CURLoption, ...);
typedef CURLcode (*OrvendalCurlGetinfo)(CURL *, CURLINFO, ...);

OrvendalCurlSetopt orvendal_curl_easy_setopt(void);
OrvendalCurlGetinfo orvendal_curl_easy_getinfo(void);

#ifdef __cplusplus
}

namespace platform {
// Whether libcurl (libcurl.so.4) could be opened: without it every transfer fails, and the user
// must be told to install it rather than that the server is busy.
bool curlLibraryPresent();
} // namespace platform
#endif
