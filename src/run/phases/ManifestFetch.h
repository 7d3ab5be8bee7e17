#pragma once

#include "SignatureCheck.h"

class RunContext;
namespace platform {
class HttpClient;
}

// Start's part: the manifest is fetched over HTTP within its deadline, its signature checked when
// the installation trusts a maker's key, and it is decoded into the run's typed manifest. The
// body and its decoded text live only until the manifest holds them: for a large manifest they
// are many megabytes that the rest of the run has no use for.
class ManifestFetch {
public:
    ManifestFetch(RunContext &context, platform::HttpClient &client);

    // True when the run has a manifest to plan by; otherwise it has stopped or ended, and said
    // why.
    bool fetch();

private:
    void noteSignature(SignatureCheck::Verdict verdict, const SignatureCheck &check);
    void stopWithout(bool fetched, SignatureCheck::Verdict verdict, const QString &distrust);
    // Text for the record: the maker's server without the user information its address may hold.
    QString recorded(const QString &text) const;

    RunContext &m_context;
    platform::HttpClient &m_client;
};
