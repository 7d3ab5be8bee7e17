#pragma once

#include "platform/Errors.h"

#include <QString>
#include <functional>

// A patch that cannot turn the installed file into the new one: damaged, for other bytes, or
// making a file of another size. The run then fetches the whole file instead.
class PatchError : public AppError {
public:
    using AppError::AppError;
};

// Rebuilds a file from base (the installed file) and patch (a zstd frame with base as its
// dictionary, as `zstd --patch-from` writes it) into target, which must hold no more than
// maxBytes. Memory stays small whatever the sizes: base is mapped, not read, and the new bytes
// go straight into the mapped target, whose written pages are let go as the work goes on.
// keepAlive is called between pieces (it keeps the window alive); when stop says true the work
// ends and throws NetworkError. Throws PatchError for a patch that does not apply; on any
// throw, target is removed.
void applyPatch(const QString &base, const QString &patch, const QString &target, qint64 maxBytes,
                const std::function<void()> &keepAlive, const std::function<bool()> &stop);
