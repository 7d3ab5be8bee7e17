#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a maker states in a signature's trusted comment, beside minisign's own fields: the
// comment is one line of tab-separated "name:value" fields, signed with the manifest, so
// nothing in it can be added, changed or dropped without the signature failing.
//
//   timestamp:<seconds>   when it was signed (minisign's own field)
//   expires:<seconds>     the manifest is not to be installed after this time
//   product:<name>        the product the manifest is for
//   channel:<name>        the release channel the manifest is for; none: the main one
//   nextkey:<RW...>       a public key to trust from now on (may repeat)
//   revoke:<key id>       a key id (16 hexadecimal digits) never to trust again (may repeat)
//
// Fields it does not know are left alone, so minisign's "file:" and "hashed" stay as they are.
namespace minisign {

struct TrustedComment {
    std::optional<qint64> timestamp;
    std::optional<qint64> expires;
    QString product;           // empty when it names none
    QString channel;           // empty when it names none
    QStringList nextKeys;      // "RW..." texts
    QStringList revokedKeyIds; // upper-case, as keyIdText() gives them
    // A field of this program's own that cannot be read (an expiry that is not a number, say):
    // a comment that says more than can be understood is not taken at its word.
    QString problem;
};

TrustedComment parseTrustedComment(const QString &comment);

} // namespace minisign
