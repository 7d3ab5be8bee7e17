#pragma once

#include "SpeedLimit.h"
#include "UserAgent.h"

#include <QByteArray>

#include <QString>

namespace platform {

// What every request of a run keeps to, whichever client makes it: read once from the
// installation's settings and handed to each client whole.
struct NetworkSettings {
    // Config.ini's [Update] Proxy=, empty for none: the rule of ProxyRule.h picks the proxy. Only
    // a proxy named there carries FTP (then always in passive mode).
    QString proxy;
    // The slowest a transfer may go.
    SpeedLimit lowSpeed;
    // Certificates (PEM) trusted for HTTPS besides the system's; empty for the system's alone.
    QString certificateFile;
    // What every HTTP request names itself with (FTP has no such field); the designed name alone
    // unless the run names its version and product (userAgent()).
    QByteArray userAgent = DesignedUserAgent;
};

} // namespace platform
