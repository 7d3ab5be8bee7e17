#pragma once

#include "ReleaseTree.h"
#include "manifest/FilePatch.h"

#include <QList>
#include <QString>
#include <QStringList>

// Patches from earlier releases that installations may still have: for each file of the new
// release that an earlier release has under the same path with other bytes, one patch from that
// file to the new one, offered only when it is less than half the new file.
//
// A patch reaches back at most MaxPatchSpan (2 GiB, zstd's largest window, the one `zstd
// --long=31` and the updater read), and finds the earlier bytes only when its window covers the
// earlier file and the new one together. A file that with its earlier version is larger gets no
// patch: its patch would be about as large as the file, and making it held both files (a 3 GiB
// file took 4.9 GB). So the memory a patch takes stays under MaxPatchSpan of mapped file and
// zstd's tables, whatever the release holds.
inline constexpr qint64 MaxPatchSpan = qint64(1) << 31;

// A patch to make: from an earlier release's file to the new release's file `file`.
struct PatchJob {
    qsizetype file = -1; // index into the new release's files
    QString base;        // the earlier file
    qint64 baseSize = 0;
    FilePatch patch; // name and base digests known; size and SHA-256 once written
};

// A changed file that gets no patch from an earlier file, and why: installations fetch it whole.
struct PatchSkipped {
    qsizetype file = -1; // index into the new release's files
    QString base;        // the earlier file
    QString reason;
};

// The patches the earlier releases (directories laid out as installed) call for, each earlier
// file hashed once; several earlier releases with the same bytes give one patch. Reads the
// earlier releases with the same rules as the new one (excludes). An earlier file too large to
// patch from (MaxPatchSpan) is not hashed, and goes to `skipped`. Throws PublishRefused for an
// earlier release that cannot be read.
QList<PatchJob> planPatches(const QStringList &earlierReleases, const QList<ReleaseFile> &files,
                            const QStringList &excludes, QList<PatchSkipped> &skipped);

// The name a patch goes under in the FTP directory: from the base's and the new file's SHA-256,
// so a name never stands for other bytes.
QString patchName(const QString &baseSha256, const QString &targetSha256);

// Writes each patch into dir under its name (whole or not at all: written under a hidden name,
// checked with the zstd tool, then renamed), and returns the ones worth offering, with their
// sizes and SHA-256; the others go to `skipped`. Throws PublishError.
QList<PatchJob> writePatches(const QString &dir, const QList<PatchJob> &jobs, const QList<ReleaseFile> &files,
                             QList<PatchSkipped> &skipped);
