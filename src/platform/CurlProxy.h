#pragma once

#include <QString>
#include <QUrl>
#include <curl/curl.h>

namespace platform::detail {

// Sends the request on `easy` to `target` through the proxy that ProxyRule.h's rule chooses
// (`configured` is Config.ini's [Update] Proxy=), and never through one libcurl would pick from
// the environment by itself. FTP through an HTTP proxy goes in a tunnel (CONNECT), in passive
// mode. False, with the reason in `why` (no password in it), when the request must not go out.
bool applyProxy(CURL *easy, const QString &configured, const QUrl &target, QString *why);

// True when a request to `target` goes through a proxy by the same rule.
bool throughProxy(const QString &configured, const QUrl &target);

} // namespace platform::detail
