// Trust: a signed manifest, its age, product and expiry, the keys it announces, the strong
// hashes it names, and one updater per installation.
#include "UpdateRun.h"

#include "config/IniFile.h"
#include "config/TrustSettings.h"
#include "config/UpdateServer.h"
#include "manifest/FileDigests.h"
#include "manifest/ManifestKeys.h"
#include "manifest/ManifestLines.h"
#include "platform/Errors.h"
#include "signature/Minisign.h"
#include "signature/TrustedComment.h"

#include <QDateTime>

UpdateRun::ManifestTrust UpdateRun::manifestTrust(const QByteArray &manifest, QDeadlineTimer deadline,
                                                  QString &problem) {
    const QString &appDir = m_installation.appDir();
    const QStringList baseKeys = makerPublicKeys(appDir);
    m_trust.signatureRequired = !baseKeys.isEmpty();
    m_trust.signedAt.reset();
    if (!m_trust.signatureRequired)
        return ManifestTrust::Trusted;

    // The keys built in (or configured) and those announced since, but none that was revoked.
    const QStringList revoked = revokedKeyIds(appDir);
    QList<minisign::PublicKey> keys;
    for (const QString &text : baseKeys + announcedKeys(appDir)) {
        const std::optional<minisign::PublicKey> key = minisign::parsePublicKey(text.toLatin1());
        if (!key) {
            // A key that cannot be read verifies nothing.
            problem = QStringLiteral("the key \"%1\" is not a minisign public key").arg(text);
            return ManifestTrust::Refused;
        }
        if (!revoked.contains(minisign::keyIdText(key->keyId)))
            keys.append(*key);
    }
    const std::optional<QByteArray> signature = IdHTTP1.get(
        manifestUrl(m_installation.updateServer()) + QStringLiteral(".minisig"),
        [this] { return CancelFlag || m_windowClosed; }, minisign::MaxSignatureFileBytes, deadline);
    if (!signature) {
        problem = QStringLiteral("no signature: %1").arg(IdHTTP1.lastError());
        return ManifestTrust::Refused;
    }
    // Only the key the signature names can verify it; the others are refused at once.
    minisign::Verification verification;
    problem = QStringLiteral("the signature was made with a key this installation does not trust");
    for (const minisign::PublicKey &key : keys) {
        verification = minisign::verify(manifest, *signature, key);
        if (verification.valid)
            break;
        if (!verification.otherKey)
            problem = verification.problem;
    }
    if (!verification.valid) {
        // Signed with a key this installation once trusted and was told to trust no more: the
        // maker (or whoever holds the old key) should hear that it was revoked, not merely unknown.
        const std::optional<minisign::SignatureClaims> claims = minisign::signatureClaims(*signature);
        if (claims && revoked.contains(minisign::keyIdText(claims->keyId)))
            problem = QStringLiteral("the signature was made with key %1, which this installation revoked")
                          .arg(minisign::keyIdText(claims->keyId));
        return ManifestTrust::Refused;
    }
    const minisign::TrustedComment comment = minisign::parseTrustedComment(verification.trustedComment);
    problem = comment.problem;
    if (!comment.problem.isEmpty())
        return ManifestTrust::Refused;

    // An older manifest than the one installed, though signed, is someone replaying an old
    // release. Once one manifest has been installed with a time, every later one must carry one.
    const std::optional<qint64> installedAt = m_installation.recordedSigningTime();
    if (installedAt && (!verification.timestamp || *verification.timestamp < *installedAt)) {
        problem = QStringLiteral("signed before the release installed");
        return ManifestTrust::Refused;
    }
    // A manifest for another product (or channel), signed with the same key, is not this one's;
    // one that names no product cannot show it is.
    const QString product = expectedProduct(appDir);
    if (!product.isEmpty() && comment.product != product) {
        problem = QStringLiteral("for the product \"%1\", not \"%2\"").arg(comment.product, product);
        return ManifestTrust::Refused;
    }
    // Someone holding back every newer release by replaying this one can do so only until its
    // maker said it runs out.
    if (comment.expires && QDateTime::currentSecsSinceEpoch() >= *comment.expires) {
        problem = QDateTime::fromSecsSinceEpoch(*comment.expires, Qt::UTC).toString(Qt::ISODate);
        return ManifestTrust::Expired;
    }

    // The maker's word on the keys, signed with a key trusted now: kept for every later run.
    // An installation that cannot record it still takes this manifest; it will hear the word
    // again from the next one.
    try {
        recordKeyChanges(appDir, comment.nextKeys, comment.revokedKeyIds);
    } catch (const IniWriteError &) {
    }
    m_trust.signedAt = verification.timestamp;
    return ManifestTrust::Trusted;
}

bool UpdateRun::matchesRow(const QString &path, int row) {
    const FileRow &r = m_files.row(row);
    if (r.sha256.isEmpty())
        return GetFileMD5(path) == r.md5;
    // One read gives both; both must match.
    const FileDigests digests = digestsOfFile(path, true);
    return digests.md5Text == r.md5 && digests.sha256 == r.sha256;
}

bool UpdateRun::matchingFileAt(const QString &path, int row, bool installed) {
    // Planning asks this of every file of the manifest: the file is opened once, and what is
    // not a regular file is never read.
    const FileRow &r = m_files.row(row);
    const std::optional<FileDigests> digests = digestsOfRegularFile(path, !r.sha256.isEmpty());
    const bool matches = digests && digests->matches(r.md5, r.sha256);
    // An installed file that a patch may turn into the new one: its digests are what the patch's
    // base is checked against, and the file need not be read again for them.
    if (installed && !matches && digests && !digests->sha256.isEmpty() && UpdateInfo &&
        UpdateInfo->find(ManifestKey::filePatchCount(r.manifestIndex)))
        m_installedDigests.insert(r.manifestIndex, *digests);
    return matches;
}

void UpdateRun::refuseUnverifiable(const QString &key, const QString &value, const QString &problem) {
    // Nothing has been fetched or changed yet; the run ends here and says which entry it was.
    // The value is a digest or nothing: no secret.
    m_record.finish(QStringLiteral("refused: %1%2: %3").arg(key, value, problem));
    StopUpdate();
    m_view.showStatus(text(Text::MessageCaption6) + QStringLiteral(" (") + key + value +
                      QStringLiteral(": ") + problem + QLatin1Char(')'));
}

bool UpdateRun::claimInstallation() {
    return m_installation.claim();
}

void UpdateRun::refuseAsSecondUpdater() {
    if (!isSilent())
        m_view.ask(text(Text::ShowMessageText7), text(Text::ShowMessageCaption), RunView::Buttons::Ok);
    endProgram();
}
