#pragma once

#include <QtGlobal>

namespace platform {

// A transfer slower than `bytesPerSecond` for `seconds` on end is given up on: a server (or
// someone on the path) that trickles data could otherwise hold a run for ever. The defaults are
// far below what any working line gives, even a poor mobile one.
struct SpeedLimit {
    qint64 bytesPerSecond = 1024;
    int seconds = 30;
};

} // namespace platform
