#pragma once

#include <QString>
#include <optional>

namespace platform {

// The file system a path lies on, and how many bytes it can still take.
struct Volume {
    // The same for every path on one file system, and different between two.
    QString id;
    // What this process may still write there.
    qint64 freeBytes = 0;
};
// The volume of an existing file or directory, or nothing when the system cannot tell.
std::optional<Volume> volumeOf(const QString &path);

// The file operation that failed last on this thread failed because its disk (or the user's
// share of it) was full. Read it right after the failure, before anything else touches the
// file system.
bool lastFailureWasDiskFull();

} // namespace platform
