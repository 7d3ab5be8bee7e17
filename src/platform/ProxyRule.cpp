/*
 * Decides whether a request to a given address goes straight to the server or through a proxy, and
 * records where that decision came from. A configured proxy wins outright; otherwise the
 * environment variable for the target's scheme is used, unless the no-proxy list names the host.
 * Both kinds of setting go through the same parser, and one that cannot be parsed yields an error
 * instead of a silent direct connection. Callers must therefore look at the error before taking a
 * missing proxy to mean direct.
 */
#include "ProxyRule.h"

#include <QRegularExpression>
#include <QStringList>

namespace platform {

namespace {

const QStringList ProxySchemes = {QStringLiteral("http"),   QStringLiteral("https"),
                                  QStringLiteral("socks4"), QStringLiteral("socks4a"),
                                  QStringLiteral("socks5"), QStringLiteral("socks5h")};

const QString ConfigSource = QStringLiteral("Config.ini [Update] Proxy");
const QString AddressHelp =
    QStringLiteral("write it as http://host:port or socks5://host:port, with user:password@ before the host "
                   "when the proxy asks for them");

bool isAddressLiteral(const QString &host) {
    static const QRegularExpression ipv4(QStringLiteral("^[0-9.]+$"));
    return host.contains(u':') || ipv4.match(host).hasMatch();
}

// The first of the variables that is set and not empty, with its name.
std::pair<QString, QString> firstSet(std::initializer_list<const char *> names) {
    for (const char *name : names) {
        // A value of nothing but spaces counts as unset, so the next name is tried.
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty())
            return {QString::fromLatin1(name), value};
    }
    return {};
}

} // namespace

QString ProxyAddress::shown() const {
    if (user.isEmpty())
        return QString::fromLatin1(address);
    const qsizetype afterScheme = address.indexOf("://") + 3;
    return QString::fromLatin1(address.left(afterScheme)) + user + u'@' +
           QString::fromLatin1(address.mid(afterScheme));
}

std::optional<ProxyAddress> parseProxyAddress(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Without a scheme, proxy:3128 would be read as scheme "proxy", so http is assumed.
    const QUrl url(trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("http://") + trimmed,
                   QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !ProxySchemes.contains(scheme) || url.host().isEmpty() ||
        (url.path() != QLatin1String("/") && !url.path().isEmpty()) || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // Rebuilt from scheme, host and port alone, which keeps the credentials out of the address. A
    // missing port is -1 here and stays unset.
    QUrl bare;
    bare.setScheme(scheme);
    bare.setHost(url.host());
    bare.setPort(url.port());
    return ProxyAddress{bare.toEncoded(), url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded)};
}

bool noProxyNames(const QString &list, const QString &host) {
    const QString name = host.toLower();
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (QString entry : list.split(separators, Qt::SkipEmptyParts)) {
        entry = entry.toLower();
        if (entry == u'*')
            return true;
        if (entry.startsWith(u'[')) { // [::1] or [::1]:8080
            entry = entry.mid(1, entry.indexOf(u']') - 1);
        } else if (entry.count(u':') == 1) {
            // Two or more colons mean a bare IPv6 address, which is kept whole.
            entry = entry.left(entry.indexOf(u':')); // a port after a name or an IPv4 address
        }
        while (entry.startsWith(u'.'))
            entry.remove(0, 1);
        if (entry.isEmpty())
            continue;
        if (name == entry || (!isAddressLiteral(name) && name.endsWith(u'.' + entry)))
            return true;
    }
    return false;
}

QString ProxyChoice::describe() const {
    if (!error.isEmpty())
        return error;
    if (!proxy)
        return QStringLiteral("direct");
    return QStringLiteral("through %1 (%2)").arg(proxy->shown(), source);
}

ProxyChoice chooseProxy(const QString &configured, const QUrl &target) {
    ProxyChoice choice;
    if (!configured.trimmed().isEmpty()) {
        choice.source = ConfigSource;
        choice.proxy = parseProxyAddress(configured);
        if (!choice.proxy)
            choice.error = QStringLiteral("%1= is not a proxy address; %2").arg(ConfigSource, AddressHelp);
        // Returns even after an error, so a mistyped setting never falls back to the environment;
        // the no-proxy list is not consulted either.
        return choice;
    }
    const QString scheme = target.scheme().toLower();
    std::pair<QString, QString> setting;
    if (scheme == QLatin1String("https"))
        setting = firstSet({"https_proxy", "HTTPS_PROXY"});
    else if (scheme == QLatin1String("http"))
        setting = firstSet({"http_proxy", "HTTP_PROXY"});
    const auto &[variable, value] = setting;
    if (value.isEmpty())
        return choice; // FTP, or nothing set: straight to the server
    if (noProxyNames(firstSet({"no_proxy", "NO_PROXY"}).second, target.host()))
        return choice;
    choice.source = variable;
    choice.proxy = parseProxyAddress(value);
    if (!choice.proxy)
        choice.error = QStringLiteral("The environment variable %1 is not a proxy address; %2, or unset it")
                           .arg(variable, AddressHelp);
    return choice;
}

} // namespace platform
