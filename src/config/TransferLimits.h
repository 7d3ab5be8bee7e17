#pragma once

#include "platform/SpeedLimit.h"

#include <QString>

// How long the network may take, from Config.ini's [Update] section: LowSpeedLimit (bytes a
// second) and LowSpeedTime (seconds) give up on any transfer slower than that for that long;
// ManifestTimeLimit (seconds) bounds fetching the manifest and its signature together. A value
// that is not a whole number above 0 takes its default, so a typing slip can never switch a
// limit off.
struct TransferLimits {
    platform::SpeedLimit lowSpeed;
    int manifestSeconds = 60;
};

TransferLimits transferLimits(const QString &appDir);
