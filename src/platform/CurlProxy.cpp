#include "CurlProxy.h"

#include "ProxyRule.h"

namespace platform::detail {

bool applyProxy(CURL *easy, const QString &configured, const QUrl &target, QString *why) {
    const ProxyChoice choice = chooseProxy(configured, target);
    if (!choice.error.isEmpty()) {
        if (why)
            *why = choice.error;
        return false;
    }
    // An empty proxy is libcurl's word for "none, whatever the environment says"; an empty
    // no-proxy list keeps it from reading no_proxy itself, since the rule has applied it already.
    const QByteArray address = choice.proxy ? choice.proxy->address : QByteArray("");
    curl_easy_setopt(easy, CURLOPT_PROXY, address.constData()); // libcurl keeps copies
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    const bool ftp = target.scheme().compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0;
    const bool httpProxy = choice.proxy && address.startsWith("http");
    // A web request through an HTTP proxy is sent to it whole (https: through CONNECT anyway);
    // FTP commands only make sense in a tunnel.
    curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, ftp && httpProxy ? 1L : 0L);
    if (choice.proxy && !choice.proxy->user.isEmpty()) {
        const QByteArray user = choice.proxy->user.toUtf8();
        const QByteArray password = choice.proxy->password.toUtf8();
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.constData());
        // Whatever the proxy asks for (Basic, Digest, NTLM, Negotiate): offices differ.
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, static_cast<char *>(nullptr));
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, static_cast<char *>(nullptr));
    }
    return true;
}

bool throughProxy(const QString &configured, const QUrl &target) {
    return chooseProxy(configured, target).proxy.has_value();
}

} // namespace platform::detail
