#include "ManifestFetch.h"

#include "run/RunContext.h"

#include "manifest/ManifestPath.h"
#include "platform/CurlLibrary.h"
#include "platform/HttpClient.h"
#include "platform/ProxyRule.h"
#include "signature/Minisign.h"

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
        // The channel's manifest, when the installation names one; the kept pair is kept for its
        // address, so another channel's is never taken for it.
        const QString url = c.installation.manifestUrl();
        c.record.note(
            QStringLiteral("manifest: %1, %2")
                .arg(recorded(url), platform::chooseProxy(m_client.Network.proxy, QUrl(url)).describe()));
        // With the maker's key, a manifest that is not signed with it counts as none at all.
        SignatureCheck check(c.installation);
        KeptManifest store(c.installation.updateDir());
        QString notKept;
        std::optional<KeptManifest::Pair> kept = store.load(url, check.wantsSignature(), &notKept);
        if (!notKept.isEmpty())
            c.record.note(QStringLiteral("kept manifest not asked about: ") + notKept);
        Attempt attempt = fetchPair(url, kept, false, check, deadline);
        if (attempt.fetched && attempt.verdict != Verdict::Trusted && check.mayBeAStaleCopy() &&
            !c.CancelFlag.windowClosed()) {
            c.record.note(QStringLiteral("manifest and signature fetched again, past any cache"));
            if (attempt.tookKept) {
                store.drop();
                kept.reset();
            }
            // Whole, not asked about: the kept pair may be what does not hold.
            attempt = fetchPair(url, std::nullopt, true, check, deadline);
        }
        fetched = attempt.fetched;
        verdict = attempt.verdict;
        distrust = attempt.distrust;
        // Closed while a fetch was under way: the manifest is gone and the program ends.
        if (c.CancelFlag.windowClosed())
            return false;
        std::optional<Manifest> manifest;
        if (fetched && verdict == Verdict::Trusted) {
            // Kept before it is decoded, so that the body is handed over, not copied.
            keepPair(store, url, attempt, kept);
            kept.reset();
            manifest = Manifest::fromBody(std::move(attempt.pair.manifest.bytes));
            if (!manifest)
                store.drop();
        } else if (attempt.tookKept) {
            // A kept pair that no longer holds is no use to the next check.
            store.drop();
        }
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

ManifestFetch::Attempt ManifestFetch::fetchPair(const QString &url,
                                                const std::optional<KeptManifest::Pair> &kept,
                                                bool pastCaches, SignatureCheck &check,
                                                QDeadlineTimer deadline) {
    RunContext &c = m_context;
    Attempt attempt;
    // Asked about only when kept: a reply of 304 then means the kept file is the server's own.
    const auto requestFor = [pastCaches](const KeptManifest::Part *held) {
        return platform::HttpRequest{held ? held->validators : platform::HttpValidators{}, pastCaches};
    };
    const KeptManifest::Part *heldManifest = kept ? &kept->manifest : nullptr;
    std::optional<platform::HttpReply> reply =
        m_client.fetch(url, requestFor(heldManifest), &c.CancelFlag, MaxManifestBytes, deadline);
    if (!reply) {
        c.record.note(QStringLiteral("manifest not fetched: ") + recorded(m_client.lastError()));
        return attempt;
    }
    attempt.fetched = true;
    if (reply->notModified) {
        attempt.pair.manifest = *heldManifest;
        attempt.tookKept = true;
        c.record.note(QStringLiteral("manifest not changed on the server: the kept copy taken, %1 bytes")
                          .arg(heldManifest->bytes.size()));
    } else {
        attempt.pair.manifest = {std::move(reply->body), reply->validators};
        c.record.note(
            QStringLiteral("manifest fetched: %1 bytes%2")
                .arg(attempt.pair.manifest.bytes.size())
                .arg(reply->contentEncoding.isEmpty()
                         ? QString()
                         : QStringLiteral(" (sent as %1)").arg(QString::fromLatin1(reply->contentEncoding))));
    }
    reply.reset();
    if (c.CancelFlag.windowClosed())
        return attempt;

    std::optional<QByteArray> signature;
    QString missing;
    if (check.wantsSignature()) {
        const KeptManifest::Part *heldSignature = kept && kept->signature ? &*kept->signature : nullptr;
        const std::optional<platform::HttpReply> signatureReply =
            m_client.fetch(url + QStringLiteral(".minisig"), requestFor(heldSignature), &c.CancelFlag,
                           minisign::MaxSignatureFileBytes, deadline);
        if (!signatureReply) {
            missing = m_client.lastError();
        } else if (signatureReply->notModified) {
            attempt.pair.signature = *heldSignature;
            attempt.tookKept = true;
            c.record.note(QStringLiteral("signature not changed on the server: the kept copy taken"));
        } else {
            attempt.pair.signature = KeptManifest::Part{signatureReply->body, signatureReply->validators};
        }
        if (attempt.pair.signature)
            signature = attempt.pair.signature->bytes;
        if (c.CancelFlag.windowClosed())
            return attempt;
    }
    attempt.verdict = check.check(attempt.pair.manifest.bytes, signature, missing);
    attempt.distrust = check.problem();
    noteSignature(attempt.verdict, check);
    return attempt;
}

void ManifestFetch::keepPair(KeptManifest &store, const QString &url, const Attempt &attempt,
                             const std::optional<KeptManifest::Pair> &kept) {
    RunRecord &record = m_context.record;
    const KeptManifest::Pair &pair = attempt.pair;
    // Without validators the server cannot be asked about the manifest: nothing to keep it for.
    if (pair.manifest.validators.isEmpty()) {
        if (kept)
            store.drop();
        return;
    }
    const auto same = [](const std::optional<KeptManifest::Part> &a,
                         const std::optional<KeptManifest::Part> &b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->bytes == b->bytes && a->validators == b->validators));
    };
    if (kept && kept->manifest.bytes == pair.manifest.bytes &&
        kept->manifest.validators == pair.manifest.validators && same(kept->signature, pair.signature))
        return;
    if (store.keep(url, pair, kept))
        record.note(QStringLiteral("manifest kept in Update/ for the next check"));
    else
        record.note(
            QStringLiteral("manifest not kept for the next check: Update/%1/ could not be written; the next "
                           "check fetches it whole")
                .arg(InstallationFile::KeptManifest));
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
