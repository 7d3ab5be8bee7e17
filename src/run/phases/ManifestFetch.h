#pragma once

#include "KeptManifest.h"
#include "SignatureCheck.h"

#include <QDeadlineTimer>

class RunContext;
namespace platform {
class HttpClient;
}

// Start's part: the manifest is fetched over HTTP within its deadline, its signature checked when
// the installation trusts a maker's key, and it is decoded into the run's typed manifest. The
// body and its decoded text live only until the manifest holds them: for a large manifest they
// are many megabytes that the rest of the run has no use for.
//
// The last pair that verified is kept (KeptManifest), and the server is asked whether each file
// changed since: a check that finds nothing new costs two short replies, and the kept pair is
// checked again as a fetched one. A pair whose signature does not hold is fetched once more past
// every cache before it is refused: a cache may hold one file of the release before and the
// other of the release after.
class ManifestFetch {
public:
    ManifestFetch(RunContext &context, platform::HttpClient &client);

    // True when the run has a manifest to plan by; otherwise it has stopped or ended, and said
    // why.
    bool fetch();

private:
    // One fetch of the manifest and (when the installation wants one) its signature, and the
    // check of the two.
    struct Attempt {
        bool fetched = false; // the manifest came, or was confirmed current
        KeptManifest::Pair pair;
        bool tookKept = false; // a file of the kept pair stands in for one that did not change
        SignatureCheck::Verdict verdict = SignatureCheck::Verdict::Trusted; // until checked
        QString distrust;
    };
    Attempt fetchPair(const QString &url, const std::optional<KeptManifest::Pair> &kept, bool pastCaches,
                      SignatureCheck &check, QDeadlineTimer deadline);
    // Keeps a trusted pair for the next check, or drops the kept one when it cannot be asked about.
    void keepPair(KeptManifest &store, const QString &url, const Attempt &attempt,
                  const std::optional<KeptManifest::Pair> &kept);
    void noteSignature(SignatureCheck::Verdict verdict, const SignatureCheck &check);
    void stopWithout(bool fetched, SignatureCheck::Verdict verdict, const QString &distrust);
    // Text for the record: the maker's server without the user information its address may hold.
    QString recorded(const QString &text) const;

    RunContext &m_context;
    platform::HttpClient &m_client;
};
