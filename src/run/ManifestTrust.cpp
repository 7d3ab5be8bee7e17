// Trust: a signed manifest, its age, the strong hashes it names, and one updater per
// installation.
#include "UpdateRun.h"

#include "config/UpdateServer.h"
#include "manifest/FileDigests.h"
#include "signature/Minisign.h"

namespace {

// A signature file is a few hundred bytes; anything much larger is not one.
constexpr qint64 MaxSignatureBytes = 8 * 1024;

} // namespace

bool UpdateRun::manifestIsTrusted(const QByteArray &manifest) {
    const QString keyText = m_installation.makerPublicKey();
    m_trust.signatureRequired = !keyText.isEmpty();
    m_trust.signedAt.reset();
    if (!m_trust.signatureRequired)
        return true;

    const std::optional<minisign::PublicKey> key = minisign::parsePublicKey(keyText.toLatin1());
    if (!key)
        return false; // a key that cannot be read verifies nothing
    const std::optional<QByteArray> signature = IdHTTP1.get(
        manifestUrl(m_installation.updateServer()) + QStringLiteral(".minisig"),
        [this] { return CancelFlag || m_windowClosed; }, MaxSignatureBytes);
    if (!signature)
        return false;
    const minisign::Verification verification = minisign::verify(manifest, *signature, *key);
    if (!verification.valid)
        return false;

    // An older manifest than the one installed, though signed, is someone replaying an old
    // release. Once one manifest has been installed with a time, every later one must carry one.
    const std::optional<qint64> installedAt = m_installation.recordedSigningTime();
    if (installedAt && (!verification.timestamp || *verification.timestamp < *installedAt))
        return false;
    m_trust.signedAt = verification.timestamp;
    return true;
}

bool UpdateRun::matchesRow(const QString &path, int row) {
    const FileRow &r = m_files.row(row);
    if (r.sha256.isEmpty())
        return GetFileMD5(path) == r.md5;
    // One read gives both; both must match.
    const FileDigests digests = digestsOfFile(path, true);
    return digests.md5Text == r.md5 && digests.sha256 == r.sha256;
}

bool UpdateRun::matchingFileAt(const QString &path, int row) {
    // Planning asks this of every file of the manifest: the file is opened once, and what is
    // not a regular file is never read.
    const FileRow &r = m_files.row(row);
    const std::optional<FileDigests> digests = digestsOfRegularFile(path, !r.sha256.isEmpty());
    return digests && digests->md5Text == r.md5 && (r.sha256.isEmpty() || digests->sha256 == r.sha256);
}

void UpdateRun::refuseUnverifiable(const QString &key, const QString &value, const QString &problem) {
    // Nothing has been fetched or changed yet; the run ends here and says which entry it was.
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
