#pragma once

#include "manifest/Manifest.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include "signature/Minisign.h"

#include <QList>
#include <optional>

class Installation;

// Whether a manifest may be read: signed by a key the installation trusts (when it trusts any),
// not older than the one installed, for this product and this release channel, not expired. A manifest and
// signature taken from the kept pair are checked as fetched ones are. A trusted manifest's word on the keys
// is recorded for every later run.
class SignatureCheck {
public:
    enum class Verdict { Trusted, Refused, Expired };

    // Reads the keys the installation trusts now, and its channel (throwing as
    // Installation::channel() does).
    explicit SignatureCheck(const Installation &installation);

    // Whether a manifest needs a signature that is worth fetching: the installation trusts a
    // maker's key, and every key it names can be read (otherwise check() refuses at once).
    bool wantsSignature() const { return m_trust.signatureRequired && m_keyProblem.isEmpty(); }

    // `signature` is the signature file, or nothing when none could be had (`missing` says why).
    Verdict check(const QByteArray &manifest, const std::optional<QByteArray> &signature,
                  const QString &missing = {});
    // What was found: whether a signature was required, and its time.
    const ManifestTrust &trust() const { return m_trust; }
    // Why it was refused (for an expired one: when it expired).
    const QString &problem() const { return m_problem; }
    // Whether the refusal is what a cache gives that holds one file of another release, or an
    // old pair: no signature, one that does not verify this manifest, one older than the release
    // installed or expired. Fetched again past the caches, the pair may hold. Not a key this
    // installation cannot read, nor a manifest for another product or channel.
    bool mayBeAStaleCopy() const { return m_mayBeStale; }

private:
    Verdict refuse(const QString &problem, bool mayBeStale);

    const Installation &m_installation;
    QString m_channel;
    QList<minisign::PublicKey> m_keys;
    QStringList m_revoked;
    QString m_keyProblem;
    ManifestTrust m_trust;
    QString m_problem;
    bool m_mayBeStale = false;
};
