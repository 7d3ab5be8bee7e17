#pragma once

#include "manifest/Manifest.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

class Installation;
namespace platform {
class HttpClient;
class StopToken;
} // namespace platform

// Whether a fetched manifest may be read: signed by a key the installation trusts (when it
// trusts any), not older than the one installed, for this product, not expired. The signature's
// fetch keeps to the manifest's deadline. A trusted manifest's word on the keys is recorded for
// every later run.
class SignatureCheck {
public:
    enum class Verdict { Trusted, Refused, Expired };

    SignatureCheck(const Installation &installation, platform::HttpClient &client,
                   const platform::StopToken &stop);

    Verdict check(const QByteArray &manifest, QDeadlineTimer deadline);
    // What was found: whether a signature was required, and its time.
    const ManifestTrust &trust() const { return m_trust; }
    // Why it was refused (for an expired one: when it expired).
    const QString &problem() const { return m_problem; }

private:
    Verdict refuse(const QString &problem);

    const Installation &m_installation;
    platform::HttpClient &m_client;
    const platform::StopToken &m_stop;
    ManifestTrust m_trust;
    QString m_problem;
};
