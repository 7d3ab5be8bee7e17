/*
 * Turns the text of a trusted comment into typed fields in one pass over its tab-separated parts.
 * It checks no signature itself, so the text should come from a successful verify(). An unreadable
 * field does not end the pass: the first one is noted in problem and the rest are still read, so
 * callers must look at problem before using the other values.
 */
#include "TrustedComment.h"

#include "Minisign.h"

#include <QRegularExpression>

namespace minisign {

namespace {

std::optional<qint64> secondsOf(const QString &value) {
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    return ok && seconds >= 0 ? std::optional(seconds) : std::nullopt;
}

bool isKeyId(const QString &value) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    return hex.match(value).hasMatch();
}

} // namespace

TrustedComment parseTrustedComment(const QString &comment) {
    TrustedComment parsed;
    const auto fail = [&parsed](const QString &field) {
        if (parsed.problem.isEmpty())
            parsed.problem = QStringLiteral("the trusted comment's field \"%1\" cannot be read").arg(field);
    };
    for (const QString &field : comment.split(u'\t')) {
        // The first colon divides name from value, so "product:A:B" gives the value "A:B".
        const qsizetype colon = field.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = field.left(colon);
        const QString value = field.mid(colon + 1);
        if (name == u"timestamp") {
            // minisign's own field; one it cannot read leaves the manifest without a time, as before.
            if (!parsed.timestamp)
                parsed.timestamp = secondsOf(value);
        } else if (name == u"expires") {
            const std::optional<qint64> seconds = secondsOf(value);
            if (!seconds || parsed.expires)
                fail(field); // two expiries: which one the maker meant is not known
            parsed.expires = seconds;
        } else if (name == u"product") {
            // An empty name is refused, which lets an empty product stand for "not seen yet" when
            // a second one turns up.
            if (value.isEmpty() || !parsed.product.isEmpty())
                fail(field);
            parsed.product = value;
        } else if (name == u"channel") {
            if (value.isEmpty() || !parsed.channel.isEmpty())
                fail(field);
            parsed.channel = value;
        } else if (name == u"nextkey") {
            if (!parsePublicKey(value.toLatin1()))
                fail(field);
            else
                parsed.nextKeys.append(value);
        } else if (name == u"revoke") {
            // Upper case makes the id comparable with what keyIdText() returns.
            if (!isKeyId(value))
                fail(field);
            else
                parsed.revokedKeyIds.append(value.toUpper());
        }
    }
    return parsed;
}

} // namespace minisign
