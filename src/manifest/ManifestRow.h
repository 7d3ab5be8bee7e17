#pragma once

#include "ManifestLines.h"

#include <QString>
#include <variant>

// One file of the manifest as the updater takes it.
struct ManifestRow {
    QString name;      // the bare file name
    QString directory; // relative to the installation, '/' between and after its levels
    QString md5;       // the MD5 text, " " when the manifest gives none
    QString sha256;    // lower case; empty when the manifest gives none
    qint64 size = -1;  // the size the manifest promises, or -1
};

// A row the updater must not take, and why: the key it is about, its value and the problem.
struct RowRefusal {
    enum class Kind {
        UnsafePath,   // the path could lead out of the installation, names no file, or names one of
                      // the installation's own files (installationFileProblem)
        Unverifiable, // the strong hash is malformed, or missing where it is required
    };
    Kind kind;
    QString key;
    QString value;
    QString problem;
};

// Reads the i-th file of the manifest (File<i>, its MD5, SHA-256 and size), with a missing or
// empty value taking its default as every look-up does. A path the rules refuse, or one naming
// an installation's own file (Config.ini, Update/, the lock, a backup, the journal's name), is
// an UnsafePath refusal. A signed manifest must give a SHA-256
// for every file, or the MD5 text alone would vouch for it.
std::variant<ManifestRow, RowRefusal> readManifestRow(const ManifestLines &manifest, qint64 i,
                                                      bool signedManifest);

// A file the release removes: where it lies, and the digests of the previous release's file,
// which alone is removed.
struct ManifestRemoval {
    QString name;
    QString directory;
    QString md5;
    QString sha256; // lower case; empty when the manifest gives none
};

// Reads the i-th removal (Remove<i>, its MD5 and SHA-256). A path that could leave the
// installation, or one without a well-formed MD5 text, is refused: nothing is removed on a
// guess.
std::variant<ManifestRemoval, RowRefusal> readManifestRemoval(const ManifestLines &manifest, qint64 i);
