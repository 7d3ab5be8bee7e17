#pragma once

#include "FileBytes.h"

#include <QString>
#include <optional>

// Writes the patch that turns base into target: one zstd frame of target with base as its
// dictionary (long-distance matching, a window that covers both files, checksum), which is what
// `zstd --patch-from=base` writes and reads. Gives up, removes what it wrote and returns nothing
// as soon as the patch would reach maxBytes. Returns the patch's size. Throws PublishError.
std::optional<qint64> writePatch(const QString &base, const QString &target, const QString &patch,
                                 qint64 maxBytes, const ChunkDone &chunkDone);

// The zstd tool, which checks every patch. Throws PublishRefused when it is not installed: asked
// before anything is written, so a missing tool never leaves a release half published.
QString zstdTool();

// Applies the patch to base with the real zstd tool and says whether the bytes it makes have
// the expected digests: a patch is only offered when the standard tool rebuilds the file from
// it. Throws PublishError when the tool cannot be run at all.
bool zstdRebuilds(const QString &base, const QString &patch, const FileDigests &expected);
