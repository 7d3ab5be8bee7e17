#pragma once

#include "ManifestPath.h"

#include <QBitArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Where each file of a release lies in the updater's Update/ directory while it is staged, and
// where the publisher puts it in the FTP or web directory the updater fetches it from: the same
// relative name on both sides, decided from the manifest's rows alone by stagingLayout().
//
// A file lies under its bare name, flat, as it always has, unless another file of the release
// has the same name (letter case aside: where a file system ignores it the two would be one
// file): then it lies under ByPathDirectory followed by its whole path, "by-path/a/copyright".
// A release without repeated names is staged and served exactly as before, and so stays
// readable by updaters that know only flat names.
inline constexpr QLatin1String ByPathDirectory("by-path");

// What a file's bytes arrive under beside its staged name until the whole file is there.
inline constexpr QLatin1String StagedPartSuffix(".orvendal-part");

// Why the files cannot all be staged apart: two of them (indices) and what goes wrong. `other`
// is -1 when the problem lies with `file` alone.
struct StagingRefusal {
    qsizetype file = -1;
    qsizetype other = -1;
    QString problem;
};

struct StagingLayout {
    QBitArray byPath; // by file index: staged under ByPathDirectory and its path
    std::optional<StagingRefusal> refusal;
};

// The layout of `count` files whose manifest paths pathOf gives by index (asked several times
// for some). Refused when two files would take one staged name (the same path twice, or paths
// that differ only in letter case), when a file would lie where another's folder must be, or
// when a file is named like the part another leaves while it downloads (".orvendal-part").
// Memory stays a few bytes a file: a manifest may list 100,000.
StagingLayout stagingLayout(qsizetype count, const std::function<ManifestPath(qsizetype)> &pathOf);

// The file's name relative to Update/ (and to the FTP or web directory), '/' between levels:
// its bare name, or ByPathDirectory, its directory's levels and its name. Empty levels of the
// directory ("a//b") fold away.
QString stagedName(const QString &directory, const QString &name, bool byPath);
// The levels of a staged name, each one name: what a web address encodes one by one.
QStringList stagedLevels(const QString &stagedName);
