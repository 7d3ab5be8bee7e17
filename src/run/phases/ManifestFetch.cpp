#include "ManifestFetch.h"

#include "run/RunContext.h"

#include "config/UpdateServer.h"
#include "platform/CurlLibrary.h"
#include "platform/HttpClient.h"
#include "platform/ProxyRule.h"

#include <QUrl>

static_assert(MaxManifestBytes <= platform::HttpClient::MaxBodyBytes, "the client reads the whole manifest");

ManifestFetch::ManifestFetch(RunContext &context, platform::HttpClient &client)
    : m_context(context)
    , m_client(client) {}

bool ManifestFetch::fetch() {
    RunContext &c = m_context;
    c.SetProgress(0, 0);
    c.view.showStatus(c.text(Text::StateCaption1));
    c.view.showNotes(QString());
    c.CancelFlag.clearCancel();

    // Every transfer of the run keeps the installation's network settings, and the manifest with
    // its signature a deadline, so a server that trickles cannot hold a silent run for ever.
    m_client.Network = c.installation.networkSettings();
    const QDeadlineTimer deadline(std::chrono::seconds(c.installation.transferLimits().manifestSeconds));

    using Verdict = SignatureCheck::Verdict;
    Verdict verdict = Verdict::Trusted;
    QString distrust;
    bool fetched = false;
    {
        // Closing the window stops the fetch at once; nothing else can ask for a stop while it runs.
        const QString url = manifestUrl(c.installation.updateServer());
        c.record.note(
            QStringLiteral("manifest: %1, %2")
                .arg(recorded(url), platform::chooseProxy(m_client.Network.proxy, QUrl(url)).describe()));
        std::optional<QByteArray> body = m_client.get(url, &c.CancelFlag, MaxManifestBytes, deadline);
        fetched = body.has_value();
        if (body)
            c.record.note(QStringLiteral("manifest fetched: %1 bytes").arg(body->size()));
        else
            c.record.note(QStringLiteral("manifest not fetched: ") + recorded(m_client.lastError()));
        // With the maker's key, a manifest that is not signed with it counts as none at all.
        SignatureCheck check(c.installation, m_client, c.CancelFlag);
        if (body && !c.CancelFlag.windowClosed()) {
            verdict = check.check(*body, deadline);
            distrust = check.problem();
            noteSignature(verdict, check);
        }
        // Closed while a fetch was under way: the manifest is gone and the program ends.
        if (c.CancelFlag.windowClosed())
            return false;
        std::optional<Manifest> manifest;
        if (body && verdict == Verdict::Trusted)
            manifest = Manifest::fromBody(std::move(*body));
        if (manifest) {
            manifest->trust = check.trust();
            c.UpdateInfo = std::make_unique<const Manifest>(std::move(*manifest));
        } else {
            c.UpdateInfo.reset();
        }
    }
    if (!c.UpdateInfo) {
        stopWithout(fetched, verdict, distrust);
        return false;
    }
    if (c.CancelFlag) {
        c.StopUpdate();
        return false;
    }
    return true;
}

void ManifestFetch::stopWithout(bool fetched, SignatureCheck::Verdict verdict, const QString &distrust) {
    using Verdict = SignatureCheck::Verdict;
    RunContext &c = m_context;
    // No libcurl, no transfer at all: that is for the user to fix, not the server's fault.
    const bool noCurl = !fetched && !platform::curlLibraryPresent();
    c.record.finish(
        noCurl ? QStringLiteral("failed: libcurl (libcurl.so.4) is not installed; install libcurl4")
        : verdict == Verdict::Expired ? QStringLiteral("refused: the update information expired")
        : verdict == Verdict::Refused
            ? QStringLiteral("refused: the update information's signature does not hold")
        : fetched ? QStringLiteral("failed: the reply is not update information (it names neither "
                                   "Version= nor FtpFileCount=, counts more files than it has "
                                   "lines, or is no code page 936 text)")
                  : QStringLiteral("failed: the update information could not be fetched"));
    c.StopUpdate();
    // Why, for the publisher to find: the same words as a refused entry of the manifest.
    if (noCurl)
        c.view.showStatus(c.text(Text::MessageCaption8));
    else if (verdict != Verdict::Trusted)
        c.view.showStatus(
            c.text(verdict == Verdict::Expired ? Text::MessageCaption7 : Text::MessageCaption6) +
            QStringLiteral(" (") + distrust + QLatin1Char(')'));
    if (c.launch.isSilent())
        c.endProgram();
}

QString ManifestFetch::recorded(const QString &text) const {
    // The maker's address may carry a user and password; the record shows it without them.
    const QString server = m_context.installation.updateServer();
    return QString(text).replace(server, RunRecord::redactAddress(server));
}

void ManifestFetch::noteSignature(SignatureCheck::Verdict verdict, const SignatureCheck &check) {
    using Verdict = SignatureCheck::Verdict;
    RunRecord &record = m_context.record;
    const ManifestTrust &trust = check.trust();
    if (!trust.signatureRequired) {
        record.note(QStringLiteral("signature: not checked (no maker's key)"));
    } else if (verdict == Verdict::Trusted) {
        record.note(QStringLiteral("signature: valid, signed at %1")
                        .arg(trust.signedAt ? QString::number(*trust.signedAt) : QStringLiteral("no time")));
    } else if (verdict == Verdict::Expired) {
        record.note(QStringLiteral("signature: refused: expired at ") + check.problem());
    } else {
        // A key that cannot be read is named by the problem; the record names no key.
        const bool aboutAKey = check.problem().startsWith(QLatin1String("the key \""));
        record.note(QStringLiteral("signature: refused: ") +
                    (aboutAKey ? QStringLiteral("a trusted key is not a minisign public key")
                               : recorded(check.problem())));
    }
}
