#pragma once

#include "ManifestLines.h"

#include <QList>
#include <QString>

// A patch that turns one earlier release's file into this release's: the zstd frame of the new
// file with the old one as its dictionary (what `zstd --patch-from` writes). It lies beside the
// release's files under a name of its own and is fetched as they are.
struct FilePatch {
    QString name;       // the bare file name on the server
    qint64 size = -1;   // its size in bytes
    QString sha256;     // its SHA-256, lower case
    QString baseSha256; // the installed file it applies to: its SHA-256, lower case,
    QString baseMd5;    // and its MD5 text
};

// The most patches a file may offer; any beyond are not read.
inline constexpr qint64 MaxPatchesPerFile = 16;

// The patches the manifest offers for its i-th file. A patch whose keys are missing or
// malformed is not offered: patches only save bytes, and the whole file is always there.
QList<FilePatch> readFilePatches(const ManifestLines &manifest, qint64 i);
