#include "SignatureCheck.h"

#include "run/Installation.h"

#include "config/IniFile.h"
#include "config/TrustSettings.h"
#include "platform/Errors.h"
#include "signature/TrustedComment.h"

#include <QDateTime>

SignatureCheck::SignatureCheck(const Installation &installation)
    : m_installation(installation)
    , m_channel(installation.channel()) {
    const QString &appDir = m_installation.appDir();
    const QStringList baseKeys = makerPublicKeys(appDir);
    m_trust.signatureRequired = !baseKeys.isEmpty();
    if (!m_trust.signatureRequired)
        return;
    // The keys built in (or configured) and those announced since, but none that was revoked.
    m_revoked = revokedKeyIds(appDir);
    for (const QString &text : baseKeys + announcedKeys(appDir)) {
        const std::optional<minisign::PublicKey> key = minisign::parsePublicKey(text.toLatin1());
        if (!key) {
            // A key that cannot be read verifies nothing.
            m_keyProblem = QStringLiteral("the key \"%1\" is not a minisign public key").arg(text);
            return;
        }
        if (!m_revoked.contains(minisign::keyIdText(key->keyId)))
            m_keys.append(*key);
    }
}

SignatureCheck::Verdict SignatureCheck::refuse(const QString &problem, bool mayBeStale) {
    m_problem = problem;
    m_mayBeStale = mayBeStale;
    return Verdict::Refused;
}

SignatureCheck::Verdict SignatureCheck::check(const QByteArray &manifest,
                                              const std::optional<QByteArray> &signature,
                                              const QString &missing) {
    const QString &appDir = m_installation.appDir();
    m_trust.signedAt.reset();
    m_problem.clear();
    m_mayBeStale = false;
    if (!m_trust.signatureRequired)
        return Verdict::Trusted;
    if (!m_keyProblem.isEmpty())
        return refuse(m_keyProblem, false);
    if (!signature)
        return refuse(QStringLiteral("no signature: %1").arg(missing), true);
    const QList<minisign::PublicKey> &keys = m_keys;
    const QStringList &revoked = m_revoked;
    // Only the key the signature names can verify it; the others are refused at once.
    minisign::Verification verification;
    m_problem = QStringLiteral("the signature was made with a key this installation does not trust");
    for (const minisign::PublicKey &key : keys) {
        verification = minisign::verify(manifest, *signature, key);
        if (verification.valid)
            break;
        if (!verification.otherKey)
            m_problem = verification.problem;
    }
    if (!verification.valid) {
        // Signed with a key this installation once trusted and was told to trust no more: the
        // maker (or whoever holds the old key) should hear that it was revoked, not merely unknown.
        const std::optional<minisign::SignatureClaims> claims = minisign::signatureClaims(*signature);
        if (claims && revoked.contains(minisign::keyIdText(claims->keyId)))
            m_problem = QStringLiteral("the signature was made with key %1, which this installation revoked")
                            .arg(minisign::keyIdText(claims->keyId));
        m_mayBeStale = true;
        return Verdict::Refused;
    }
    const minisign::TrustedComment comment = minisign::parseTrustedComment(verification.trustedComment);
    m_problem = comment.problem;
    if (!comment.problem.isEmpty())
        return Verdict::Refused;

    // An older manifest than the one installed, though signed, is someone replaying an old
    // release. Once one manifest has been installed with a time, every later one must carry one.
    const std::optional<qint64> installedAt = m_installation.recordedSigningTime();
    if (installedAt && (!verification.timestamp || *verification.timestamp < *installedAt))
        return refuse(QStringLiteral("signed before the release installed"), true);
    // A manifest for another product (or channel), signed with the same key, is not this one's;
    // one that names no product cannot show it is.
    const QString product = expectedProduct(appDir);
    if (!product.isEmpty() && comment.product != product) {
        m_problem = QStringLiteral("for the product \"%1\", not \"%2\"").arg(comment.product, product);
        return Verdict::Refused;
    }
    // A manifest names the channel it was published for, and the main releases' names none: one
    // channel's manifest served in another's place (by mistake, or to push a test release onto
    // everyone) is refused, whichever way round.
    if (comment.channel != m_channel) {
        const auto named = [](const QString &channel) {
            return channel.isEmpty() ? QStringLiteral("the main releases")
                                     : QStringLiteral("the channel \"%1\"").arg(channel);
        };
        m_problem = QStringLiteral("for %1, not %2").arg(named(comment.channel), named(m_channel));
        return Verdict::Refused;
    }
    // Someone holding back every newer release by replaying this one can do so only until its
    // maker said it runs out.
    if (comment.expires && QDateTime::currentSecsSinceEpoch() >= *comment.expires) {
        m_problem = QDateTime::fromSecsSinceEpoch(*comment.expires, Qt::UTC).toString(Qt::ISODate);
        m_mayBeStale = true;
        return Verdict::Expired;
    }

    // The maker's word on the keys, signed with a key trusted now: kept for every later run.
    // An installation that cannot record it still takes this manifest; it will hear the word
    // again from the next one.
    try {
        recordKeyChanges(appDir, comment.nextKeys, comment.revokedKeyIds);
    } catch (const IniWriteError &) {
    }
    m_trust.signedAt = verification.timestamp;
    return Verdict::Trusted;
}
