// Start: fetching the manifest, and the two look-ups every phase reads it through.
#include "UpdateRun.h"

#include "config/TransferLimits.h"
#include "config/UpdateServer.h"
#include "manifest/ManifestKeys.h"
#include "manifest/ManifestLines.h"
#include "platform/Errors.h"

#include <QScopeGuard>
#include <QStringDecoder>

namespace {

// The manifest is written in code page 936; no byte-order mark is looked for. False when the
// body is not valid code page 936.
bool loadManifest(ManifestLines &manifest, const QByteArray &body) {
    // Plain ASCII reads the same in code page 936, and opening that converter costs more than
    // decoding a whole manifest of a thousand files.
    unsigned char bits = 0;
    for (const char c : body)
        bits |= static_cast<unsigned char>(c);
    if (bits < 0x80) {
        manifest.setLatin1Text(body);
        return true;
    }
    QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return false;
    manifest.setText(text);
    return true;
}

// A count of files that the manifest cannot possibly describe: more files than it has lines.
// Building rows for it would only fill the memory with rows of defaults. A count that is no
// integer is left to the planning, which reports it.
bool countsBeyondItself(const ManifestLines &manifest) {
    const std::optional<QString> count = manifest.find(ManifestKey::FtpFileCount);
    if (!count || count->isEmpty())
        return false;
    try {
        return integerFromText(*count) > manifest.lineCount();
    } catch (const ConvertError &) {
        return false;
    }
}

} // namespace

void UpdateRun::SpeedButton2Click() {
    // Start stays pressable while the manifest is on its way, and the start-up timer presses
    // it whatever its state: a run must never begin inside another one, which would rebuild
    // the file table under the phase that is walking it.
    if (m_runUnderWay || !m_installation.claimed())
        return;
    m_runUnderWay = true;
    const auto runEnded = qScopeGuard([this] { m_runUnderWay = false; });

    SetProgress(0, 0);
    m_view.showStatus(text(Text::StateCaption1));
    showNotes(QString());
    CancelFlag = false;

    // Every transfer of the run keeps the installation's speed limit, and the manifest with its
    // signature a deadline, so a server that trickles cannot hold a silent run for ever.
    const TransferLimits limits = m_installation.transferLimits();
    IdHTTP1.LowSpeed = limits.lowSpeed;
    const QDeadlineTimer deadline(std::chrono::seconds(limits.manifestSeconds));

    // The body and its decoded text live only until the manifest holds the text: for a large
    // manifest they are many megabytes that the rest of the run has no use for.
    ManifestTrust trust = ManifestTrust::Trusted;
    QString distrust;
    bool decoded = false;
    {
        // Closing the window stops the fetch at once; nothing else can ask for a stop while it runs.
        std::optional<QByteArray> body = IdHTTP1.get(
            manifestUrl(m_installation.updateServer()), [this] { return CancelFlag || m_windowClosed; },
            platform::HttpClient::MaxBodyBytes, deadline);
        // With the maker's key, a manifest that is not signed with it counts as none at all.
        if (body && !m_windowClosed)
            trust = manifestTrust(*body, deadline, distrust);
        if (trust != ManifestTrust::Trusted)
            body.reset();
        // Closed while a fetch was under way: the manifest list is gone and the program ends.
        if (m_windowClosed)
            return;
        decoded = body && loadManifest(*UpdateInfo, *body);
        body.reset();
    }
    // A page that names neither the version nor the files is what a server or a proxy answers
    // instead (an error page sent with 200), not a manifest: it counts as a failed fetch.
    if (!decoded ||
        (!UpdateInfo->find(ManifestKey::Version) && !UpdateInfo->find(ManifestKey::FtpFileCount)) ||
        countsBeyondItself(*UpdateInfo))
        UpdateInfo->clear();

    if (UpdateInfo->isEmpty()) {
        StopUpdate();
        // Why, for the publisher to find: the same words as a refused entry of the manifest.
        if (trust != ManifestTrust::Trusted)
            m_view.showStatus(
                text(trust == ManifestTrust::Expired ? Text::MessageCaption7 : Text::MessageCaption6) +
                QStringLiteral(" (") + distrust + QLatin1Char(')'));
        if (isSilent()) {
            endProgram();
        }
        return;
    }
    if (CancelFlag) {
        StopUpdate();
        return;
    }
    CreateDirChain(m_installation.updateDir());
    m_view.showRunning(true);
    CheckUpdateInfo();
}

QString UpdateRun::ReadInfoString(const QString &Key, const QString &Default) const {
    // A released manifest (the window has closed) answers every look-up with its default.
    if (!UpdateInfo)
        return Default;
    const std::optional<QString> value = UpdateInfo->find(Key);
    return value && !value->isEmpty() ? *value : Default;
}

qint32 UpdateRun::ReadInfoInteger(const QString &Key, qint32 Default) const {
    if (!UpdateInfo)
        return Default;
    const std::optional<QString> value = UpdateInfo->find(Key);
    if (!value)
        return Default;
    return integerFromText(value->isEmpty() ? QString::number(Default) : *value);
}
