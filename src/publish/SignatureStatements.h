#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the maker states in the signature's trusted comment besides the time of signing: how long
// the manifest is good for, which product it is for, and changes of keys. The updater reads
// these only from the signed comment, where nobody but the key's holder can put them.
struct SignatureStatements {
    std::optional<qint64> validSeconds; // --expires: the manifest expires this long after signing
    QString product;                    // --product
    QString channel;                    // --channel
    QStringList nextKeys;               // --next-key: "RW..." texts to trust from now on
    QStringList revokedKeyIds;          // --revoke-key: key ids never to trust again
};

// "30d" (days), "12h" (hours): a whole number above 0 and its unit. Throws UsageError naming
// --expires.
qint64 durationValue(const QString &text);
// A product name: not empty, one line, no tab (the comment's field separator). Throws UsageError.
QString productValue(const QString &text);
// A release channel's name (ReleaseChannel.h). Throws UsageError naming --channel.
QString channelValue(const QString &text);
// A public key: a minisign.pub file or its "RW..." line. Throws UsageError naming the option.
QString publicKeyValue(const QString &option, const QString &text);
// A key id of 16 hexadecimal digits as minisign prints it, or a public key (file or "RW..."),
// whose id is meant. Throws UsageError naming --revoke-key.
QString keyIdValue(const QString &text);

// The trusted comment: minisign's own fields (the time and the file's name), then the
// statements, one signed line of tab-separated fields.
QString trustedComment(const QString &fileName, qint64 now, const SignatureStatements &statements);
