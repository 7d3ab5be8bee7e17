/*
 * Collects the patches a manifest offers for one file, keeping those whose every field passes its
 * check. A malformed entry is dropped alone, and reading goes on with the next.
 */
#include "FilePatch.h"

#include "FileDigests.h"
#include "ManifestKeys.h"
#include "ManifestPath.h"

#include <algorithm>

namespace {

// A missing key becomes an empty text, which fails each check in readFilePatches, so absence needs
// no test of its own.
QString valueOf(const ManifestLines &manifest, const QString &key) {
    return manifest.find(key).value_or(QString());
}

// A bare name the staged copies' directory can hold: no directory part, nothing unsafe.
bool isBareName(const QString &name) {
    // The separators are tested here because manifestPathProblem accepts "sub/a".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !manifestPathProblem(name);
}

} // namespace

QList<FilePatch> readFilePatches(const ManifestLines &manifest, qint64 i) {
    QList<FilePatch> patches;
    const std::optional<QString> countText = manifest.find(ManifestKey::filePatchCount(i));
    if (!countText)
        return patches;
    bool isNumber = false;
    const qint64 count = countText->toLongLong(&isNumber);
    if (!isNumber || count <= 0)
        return patches;
    // The cap counts entries read, not accepted: with a count of 20, j stops at 15 even if some
    // were dropped.
    for (qint64 j = 0; j < std::min(count, MaxPatchesPerFile); ++j) {
        FilePatch patch;
        patch.name = valueOf(manifest, ManifestKey::filePatchName(i, j));
        bool sized = false;
        patch.size = valueOf(manifest, ManifestKey::filePatchSize(i, j)).toLongLong(&sized);
        // Lowered because isSha256Text takes either case; baseMd5 stays as written, since
        // isMd5Text takes upper case only.
        patch.sha256 = valueOf(manifest, ManifestKey::filePatchSha256(i, j)).toLower();
        patch.baseSha256 = valueOf(manifest, ManifestKey::filePatchBaseSha256(i, j)).toLower();
        patch.baseMd5 = valueOf(manifest, ManifestKey::filePatchBaseMd5(i, j));
        if (isBareName(patch.name) && sized && patch.size > 0 && isSha256Text(patch.sha256) &&
            isSha256Text(patch.baseSha256) && isMd5Text(patch.baseMd5))
            patches.append(patch);
    }
    return patches;
}
