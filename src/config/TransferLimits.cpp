/*
 * Builds the network time limits for one installation: it starts from the defaults of
 * TransferLimits and lets Config.ini replace each one separately.
 */
#include "TransferLimits.h"

#include "IniFile.h"

#include <algorithm>

namespace {

// A missing key reads as an empty text, which fails to convert just as "60s" does, so both end in
// the fallback.
qint64 positiveOr(const IniFile &config, const QString &key, qint64 fallback) {
    bool ok = false;
    const qint64 value =
        config.readString(QStringLiteral("Update"), key, QString()).trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

TransferLimits transferLimits(const QString &appDir) {
    const IniFile config(appDir + QStringLiteral("Config.ini"));
    TransferLimits limits;
    limits.lowSpeed.bytesPerSecond =
        positiveOr(config, QStringLiteral("LowSpeedLimit"), limits.lowSpeed.bytesPerSecond);
    // Seconds beyond a day are no limit anyone means, and would not fit libcurl's long.
    constexpr qint64 Day = 24 * 60 * 60;
    // The smaller value is picked in 64 bits before narrowing: 100000 becomes 86400, which an int
    // holds.
    limits.lowSpeed.seconds =
        int(std::min(Day, positiveOr(config, QStringLiteral("LowSpeedTime"), limits.lowSpeed.seconds)));
    limits.manifestSeconds =
        int(std::min(Day, positiveOr(config, QStringLiteral("ManifestTimeLimit"), limits.manifestSeconds)));
    return limits;
}
