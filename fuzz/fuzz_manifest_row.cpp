// Reading one file of the manifest, and one file it removes, on arbitrary bytes, for the first
// rows, signed and not. A row
// taken never names a path that leads out of the installation, keeps every character of the
// path, has a strong hash that is 64 lower-case hexadecimal digits or none (none never for a
// signed manifest), and a size that is promised or -1; a refusal names one of the row's keys.
#include "FuzzCheck.h"
#include "manifest/FileDigests.h"
#include "manifest/ManifestKeys.h"
#include "manifest/ManifestPath.h"
#include "manifest/ManifestRow.h"

namespace {

constexpr qint64 RowsRead = 4;

void check(const ManifestLines &manifest, qint64 i, bool signedManifest) {
    const std::variant<ManifestRow, RowRefusal> read = readManifestRow(manifest, i, signedManifest);
    if (const RowRefusal *refusal = std::get_if<RowRefusal>(&read)) {
        const QString expectedKey =
            refusal->kind == RowRefusal::Kind::UnsafePath ? ManifestKey::file(i) : ManifestKey::fileSha256(i);
        FUZZ_REQUIRE(refusal->key == expectedKey, "a refusal names the key it is about", shown(refusal->key));
        FUZZ_REQUIRE(!refusal->problem.isEmpty(), "a refusal says what is wrong", shown(refusal->value));
        return;
    }
    const ManifestRow &row = std::get<ManifestRow>(read);
    const QString path = row.directory + row.name;
    FUZZ_REQUIRE(!manifestPathProblem(path), "a row taken has a path the rules accept", shown(path));
    const std::optional<QString> given = manifest.find(ManifestKey::file(i));
    QString meant = given && !given->isEmpty() ? *given : QStringLiteral(" ");
    meant.replace(u'\\', u'/');
    FUZZ_REQUIRE(path == meant, "a row keeps every character of its path", shown(path));
    FUZZ_REQUIRE(!row.md5.isEmpty(), "a row's MD5 text is the manifest's or a blank", shown(path));
    FUZZ_REQUIRE(row.sha256.isEmpty() || (isSha256Text(row.sha256) && row.sha256 == row.sha256.toLower()),
                 "a row's SHA-256 is 64 lower-case hexadecimal digits", shown(row.sha256));
    FUZZ_REQUIRE(!signedManifest || !row.sha256.isEmpty(), "every row of a signed manifest has a SHA-256",
                 shown(path));
    FUZZ_REQUIRE(row.size >= -1, "a row's size is promised or -1", QString::number(row.size));
}

// A removal taken never leads out of the installation and names a well-formed MD5 text of the
// file it removes; a refusal names one of the removal's keys.
void checkRemoval(const ManifestLines &manifest, qint64 i) {
    const std::variant<ManifestRemoval, RowRefusal> read = readManifestRemoval(manifest, i);
    if (const RowRefusal *refusal = std::get_if<RowRefusal>(&read)) {
        FUZZ_REQUIRE(refusal->key == ManifestKey::remove(i) || refusal->key == ManifestKey::removeMd5(i) ||
                         refusal->key == ManifestKey::removeSha256(i),
                     "a refused removal names its key", shown(refusal->key));
        return;
    }
    const ManifestRemoval &removal = std::get<ManifestRemoval>(read);
    const QString path = removal.directory + removal.name;
    FUZZ_REQUIRE(!manifestPathProblem(path), "a removal taken has a path the rules accept", shown(path));
    FUZZ_REQUIRE(isMd5Text(removal.md5), "a removal names the MD5 text of its file", shown(removal.md5));
    FUZZ_REQUIRE(removal.sha256.isEmpty() || isLowerSha256Text(removal.sha256),
                 "a removal's SHA-256 is 64 lower-case hexadecimal digits", shown(removal.sha256));
}

void checkAll(const QString &body) {
    ManifestLines manifest;
    manifest.setText(body);
    for (qint64 i = 0; i < RowsRead; ++i) {
        check(manifest, i, false);
        check(manifest, i, true);
        checkRemoval(manifest, i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (const QString &text : manifestTexts(bytesOf(data, size)))
        checkAll(text);
    return 0;
}
