/*
 * Checks the values given to the signing options, brings them to one form and joins them into the
 * signature's trusted comment. The value functions throw UsageError on bad input, which main
 * reports with exit status 2. trustedComment checks nothing itself, so its statements must have
 * been through these functions first.
 */
#include "SignatureStatements.h"

#include "OptionValues.h"
#include "manifest/ReleaseChannel.h"
#include "signature/Minisign.h"

#include <QFile>
#include <QRegularExpression>

qint64 durationValue(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,6})([dh])$"));
    const QRegularExpressionMatch match = form.match(text);
    // Text of the wrong form counts as 0, so one test refuses both "abc" and "0d".
    const qint64 count = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    if (count <= 0)
        throw UsageError{
            QStringLiteral("--expires \"%1\": give a whole number of days or hours, as 30d or 12h")
                .arg(text)};
    // 30d gives 30 * 86400 = 2592000 seconds and 12h gives 43200. With at most six digits the
    // product stays far inside a qint64.
    return count * (match.captured(2) == u"d" ? 24 * 60 * 60 : 60 * 60);
}

QString productValue(const QString &text) {
    // trustedComment joins its fields with tabs on one line, so a tab or line break in the name
    // would split it.
    if (text.isEmpty() || text.contains(u'\t') || text.contains(u'\n') || text.contains(u'\r'))
        throw UsageError{QStringLiteral("--product \"%1\": give a name on one line, without tabs").arg(text)};
    return text;
}

QString channelValue(const QString &text) {
    if (!channel::isName(text))
        throw UsageError{
            QStringLiteral("--channel \"%1\": a channel name is %2").arg(text, channel::NameRule)};
    return text;
}

QString publicKeyValue(const QString &option, const QString &text) {
    QByteArray keyText = text.toLatin1();
    // An existing file wins over reading the text as a key; if it cannot be opened, that is an
    // error and the text is not tried as a key.
    if (QFile file(text); file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError{
                QStringLiteral("--%1: cannot read \"%2\": %3").arg(option, text, file.errorString())};
        keyText = file.read(64 * 1024);
    }
    const std::optional<minisign::PublicKey> key = minisign::parsePublicKey(keyText);
    if (!key)
        throw UsageError{
            QStringLiteral("--%1 \"%2\": not a minisign public key (a .pub file or its RW... line)")
                .arg(option, text)};
    // The bytes of "Ed" are what make the Base64 text begin with "RW".
    return QString::fromLatin1(
        (QByteArray("Ed") + key->keyId + key->key).toBase64()); // the key's own line, whatever was given
}

QString keyIdValue(const QString &text) {
    static const QRegularExpression id(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    // Tried before any file, so a file whose name is 16 hexadecimal digits is not opened. Upper
    // case gives one spelling per id.
    if (id.match(text).hasMatch())
        return text.toUpper();
    const QString key = publicKeyValue(QStringLiteral("revoke-key"), text);
    // The result is used without a test because publicKeyValue has just built this line from a key
    // that parsed.
    return minisign::keyIdText(minisign::parsePublicKey(key.toLatin1())->keyId);
}

QString trustedComment(const QString &fileName, qint64 now, const SignatureStatements &statements) {
    QStringList fields = {QStringLiteral("timestamp:%1").arg(now), QStringLiteral("file:") + fileName,
                          QStringLiteral("hashed")};
    // The expiry is a point in time, not a length: signed at 1000 with 1d, the field reads
    // expires:87400.
    if (statements.validSeconds)
        fields.append(QStringLiteral("expires:%1").arg(now + *statements.validSeconds));
    if (!statements.product.isEmpty())
        fields.append(QStringLiteral("product:") + statements.product);
    if (!statements.channel.isEmpty())
        fields.append(QStringLiteral("channel:") + statements.channel);
    for (const QString &key : statements.nextKeys)
        fields.append(QStringLiteral("nextkey:") + key);
    for (const QString &id : statements.revokedKeyIds)
        fields.append(QStringLiteral("revoke:") + id);
    return fields.join(u'\t');
}
