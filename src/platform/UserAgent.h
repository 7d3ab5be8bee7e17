#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The client name the updater was designed to send, kept at the head of every request's
// User-Agent: a server or firewall rule that matches it still does.
inline constexpr char DesignedUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

// The designed name, then "orvendal-updater/<version>", then the product in parentheses where
// one is named: what a maker's server logs, CDN and firewall count installations by. The product
// is the maker's text and may hold anything: it is cut to ProductCharacters characters, a
// parenthesis or backslash is escaped with a backslash (a header comment's own rule), and any
// character outside printable ASCII, '%' included, is written as percent-encoded UTF-8, so no
// line break or control character can reach the header.
QByteArray userAgent(const QString &version, const QString &product);

inline constexpr int ProductCharacters = 64;

} // namespace platform
