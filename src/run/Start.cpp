// Start: fetching the manifest, and the two look-ups every phase reads it through.
#include "UpdateRun.h"

#include "config/IniFile.h"
#include "config/TransferLimits.h"
#include "config/UpdateServer.h"
#include "manifest/ManifestKeys.h"
#include "manifest/ManifestLines.h"
#include "platform/CurlLibrary.h"
#include "platform/Errors.h"
#include "platform/ProxyRule.h"

#include <QScopeGuard>

static_assert(MaxManifestBytes <= platform::HttpClient::MaxBodyBytes, "the client reads the whole manifest");
#include <QStringDecoder>

namespace {

// The manifest is written in code page 936; no byte-order mark is looked for. False when the
// body is not valid code page 936. The body is handed over, so that a large manifest is never
// held twice.
bool loadManifest(ManifestLines &manifest, QByteArray &&body) {
    // Plain ASCII reads the same in code page 936, and opening that converter costs more than
    // decoding a whole manifest of a thousand files.
    unsigned char bits = 0;
    for (const char c : body)
        bits |= static_cast<unsigned char>(c);
    if (bits < 0x80) {
        manifest.setLatin1Text(std::move(body));
        return true;
    }
    QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return false;
    body = QByteArray();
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

    m_record.beginRun(startLine());
    if (!finishInterruptedInstallation()) {
        m_record.finish(QStringLiteral("failed: an interrupted installation could not be undone; see above"));
        StopUpdate();
        return;
    }
    try {
        startRun();
    } catch (const std::exception &e) {
        m_record.finish(QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
        stopOnError();
        throw;
    }
    // Every road that ends a run names its outcome; one that did not was cut short by the window.
    m_record.finish(!m_windowClosed ? QStringLiteral("ended")
                                    : QStringLiteral("ended: the window was closed"));
}

QString UpdateRun::startLine() const {
    const QString installed =
        IniFile(m_installation.configPath())
            .readString(QStringLiteral("Version"), QStringLiteral("Version"), QString());
    return QStringLiteral("updater %1, %2 run, parameters \"%3\" \"%4\", installed version %5")
        .arg(QStringLiteral(ORVENDAL_UPDATER_VERSION),
             isSilent() ? QStringLiteral("silent") : QStringLiteral("visible"), RunMode, RunOption,
             installed.isEmpty() ? QStringLiteral("not recorded") : installed);
}

QString UpdateRun::recorded(const QString &text) const {
    // The maker's address may carry a user and password; the record shows it without them.
    const QString server = m_installation.updateServer();
    return QString(text).replace(server, RunRecord::redactAddress(server));
}

void UpdateRun::noteSignature(ManifestTrust trust, const QString &problem) {
    if (!m_trust.signatureRequired) {
        m_record.note(QStringLiteral("signature: not checked (no maker's key)"));
    } else if (trust == ManifestTrust::Trusted) {
        m_record.note(
            QStringLiteral("signature: valid, signed at %1")
                .arg(m_trust.signedAt ? QString::number(*m_trust.signedAt) : QStringLiteral("no time")));
    } else if (trust == ManifestTrust::Expired) {
        m_record.note(QStringLiteral("signature: refused: expired at ") + problem);
    } else {
        // A key that cannot be read is named by the problem; the record names no key.
        const bool aboutAKey = problem.startsWith(QLatin1String("the key \""));
        m_record.note(
            QStringLiteral("signature: refused: ") +
            (aboutAKey ? QStringLiteral("a trusted key is not a minisign public key") : recorded(problem)));
    }
}

void UpdateRun::startRun() {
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
    bool fetched = false;
    bool decoded = false;
    {
        // Closing the window stops the fetch at once; nothing else can ask for a stop while it runs.
        const QString url = manifestUrl(m_installation.updateServer());
        m_record.note(QStringLiteral("manifest: %1, %2")
                          .arg(recorded(url), platform::chooseProxy(IdHTTP1.Proxy, QUrl(url)).describe()));
        std::optional<QByteArray> body = IdHTTP1.get(
            url, [this] { return CancelFlag || m_windowClosed; }, MaxManifestBytes, deadline);
        fetched = body.has_value();
        if (body)
            m_record.note(QStringLiteral("manifest fetched: %1 bytes").arg(body->size()));
        else
            m_record.note(QStringLiteral("manifest not fetched: ") + recorded(IdHTTP1.lastError()));
        // With the maker's key, a manifest that is not signed with it counts as none at all.
        if (body && !m_windowClosed) {
            trust = manifestTrust(*body, deadline, distrust);
            noteSignature(trust, distrust);
        }
        if (trust != ManifestTrust::Trusted)
            body.reset();
        // Closed while a fetch was under way: the manifest list is gone and the program ends.
        if (m_windowClosed)
            return;
        decoded = body && loadManifest(*UpdateInfo, std::move(*body));
    }
    // A page that names neither the version nor the files is what a server or a proxy answers
    // instead (an error page sent with 200), not a manifest: it counts as a failed fetch.
    if (!decoded ||
        (!UpdateInfo->find(ManifestKey::Version) && !UpdateInfo->find(ManifestKey::FtpFileCount)) ||
        countsBeyondItself(*UpdateInfo))
        UpdateInfo->clear();

    if (UpdateInfo->isEmpty()) {
        // No libcurl, no transfer at all: that is for the user to fix, not the server's fault.
        const bool noCurl = !fetched && !platform::curlLibraryPresent();
        m_record.finish(
            noCurl ? QStringLiteral("failed: libcurl (libcurl.so.4) is not installed; install libcurl4")
            : trust == ManifestTrust::Expired ? QStringLiteral("refused: the update information expired")
            : trust == ManifestTrust::Refused
                ? QStringLiteral("refused: the update information's signature does not hold")
            : fetched ? QStringLiteral("failed: the reply is not update information (it names neither "
                                       "Version= nor FtpFileCount=, counts more files than it has "
                                       "lines, or is no code page 936 text)")
                      : QStringLiteral("failed: the update information could not be fetched"));
        StopUpdate();
        // Why, for the publisher to find: the same words as a refused entry of the manifest.
        if (noCurl)
            m_view.showStatus(text(Text::MessageCaption8));
        else if (trust != ManifestTrust::Trusted)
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
