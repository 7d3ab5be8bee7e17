/*
 * Builds the User-Agent value, with the product name escaped so that it stays inside one header
 * comment.
 */
#include "UserAgent.h"

namespace platform {

namespace {

QByteArray commentText(const QString &product) {
    QByteArray text;
    // The cut comes before the encoding, so the result can be longer than the limit.
    for (const char byte : product.left(ProductCharacters).toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '(' || c == ')' || c == '\\') {
            text += '\\';
            text += char(c);
        } else if (c >= 0x20 && c < 0x7F && c != '%') {
            text += char(c);
        } else {
            // "é" is the bytes C3 A9 and becomes "%C3%A9"; a tab becomes "%09", padded to two
            // digits.
            text += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        }
    }
    return text;
}

} // namespace

QByteArray userAgent(const QString &version, const QString &product) {
    QByteArray agent = QByteArray(DesignedUserAgent) + " orvendal-updater/" + version.toLatin1();
    const QString named = product.trimmed();
    if (!named.isEmpty())
        agent += " (" + commentText(named) + ')';
    return agent;
}

} // namespace platform
