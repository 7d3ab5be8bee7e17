#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// Which proxy a request goes through. One rule for every request the updater makes:
//  1. Config.ini's [Update] Proxy= (`configured`), when set, carries every request, FTP too.
//  2. Otherwise an http request takes http_proxy (or HTTP_PROXY), an https request https_proxy
//     (or HTTPS_PROXY), unless no_proxy (or NO_PROXY) names its host.
//  3. FTP never goes through a proxy taken from the environment: its user name and password
//     would reach that machine. No other variable (ftp_proxy, all_proxy) is read.
namespace platform {

// A proxy's address, its credentials kept apart so the address can be shown and logged.
struct ProxyAddress {
    QByteArray address; // scheme://host:port, without user or password
    QString user;
    QString password;
    // The address with the user name but never the password, for messages and the run record.
    QString shown() const;
};

// An http://, https://, socks4://, socks4a://, socks5:// or socks5h:// address with an optional
// user:password@ (an address without a scheme is http://), or nothing when it is not one.
std::optional<ProxyAddress> parseProxyAddress(const QString &text);

// True when a no_proxy list (names and addresses separated by commas or blanks; "*" for every
// host; a name also covers the names below it, with or without a leading dot) names `host`.
bool noProxyNames(const QString &list, const QString &host);

struct ProxyChoice {
    std::optional<ProxyAddress> proxy; // none: straight to the server
    QString source; // where the proxy came from ("Config.ini [Update] Proxy", "https_proxy")
    QString error;  // set when the request must not go out (a proxy setting that cannot be read)
    // One line for the run record: "direct", "through http://office@host:3128 (https_proxy)".
    QString describe() const;
};

// The rule above for a request to `target`, with the environment as it is now.
ProxyChoice chooseProxy(const QString &configured, const QUrl &target);

} // namespace platform
