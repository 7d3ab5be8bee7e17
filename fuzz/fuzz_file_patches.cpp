// The patches a manifest offers for a file, read from arbitrary bytes: never more than the most a
// file may offer, and a patch offered has a bare name the staged copies' directory can hold, a
// size above 0, a SHA-256 and a base SHA-256 of 64 lower-case hexadecimal digits and a base MD5
// text, each exactly as the manifest gives it (the digests in lower case).
#include "FuzzCheck.h"
#include "manifest/FileDigests.h"
#include "manifest/FilePatch.h"
#include "manifest/ManifestKeys.h"
#include "manifest/ManifestPath.h"

namespace {

constexpr qint64 RowsRead = 4;

void check(const ManifestLines &manifest, qint64 i) {
    const QList<FilePatch> patches = readFilePatches(manifest, i);
    FUZZ_REQUIRE(patches.size() <= MaxPatchesPerFile, "a file offers at most the most patches a file may",
                 QString::number(patches.size()));
    for (const FilePatch &patch : patches) {
        FUZZ_REQUIRE(!patch.name.isEmpty() && !patch.name.contains(u'/') && !patch.name.contains(u'\\') &&
                         !manifestPathProblem(patch.name),
                     "a patch's name is a bare name the rules accept", shown(patch.name));
        FUZZ_REQUIRE(patch.size > 0, "a patch has a size above 0", QString::number(patch.size));
        FUZZ_REQUIRE(isLowerSha256Text(patch.sha256) && isLowerSha256Text(patch.baseSha256),
                     "a patch's digests are 64 lower-case hexadecimal digits",
                     shown(patch.sha256 + u' ' + patch.baseSha256));
        FUZZ_REQUIRE(isMd5Text(patch.baseMd5), "a patch's base MD5 is an MD5 text", shown(patch.baseMd5));
        // What was taken is what the manifest says under one of this file's patch numbers.
        bool found = false;
        for (qint64 j = 0; j < MaxPatchesPerFile && !found; ++j)
            found = manifest.find(ManifestKey::filePatchName(i, j)) == patch.name &&
                    manifest.find(ManifestKey::filePatchBaseMd5(i, j)) == patch.baseMd5 &&
                    manifest.find(ManifestKey::filePatchSha256(i, j)).value_or(QString()).toLower() ==
                        patch.sha256;
        FUZZ_REQUIRE(found, "a patch is the manifest's own, key by key", shown(patch.name));
    }
}

void checkAll(const QString &body) {
    ManifestLines manifest;
    manifest.setText(body);
    for (qint64 i = 0; i < RowsRead; ++i)
        check(manifest, i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (const QString &text : manifestTexts(bytesOf(data, size)))
        checkAll(text);
    return 0;
}
