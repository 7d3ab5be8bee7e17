#include "ManifestRow.h"

#include "FileDigests.h"
#include "ManifestKeys.h"
#include "ManifestPath.h"

namespace {

QString valueOr(const ManifestLines &manifest, const QString &key, const QString &fallback) {
    const std::optional<QString> value = manifest.find(key);
    return value && !value->isEmpty() ? *value : fallback;
}

} // namespace

std::variant<ManifestRow, RowRefusal> readManifestRow(const ManifestLines &manifest, qint64 i,
                                                      bool signedManifest) {
    const QString pathKey = ManifestKey::file(i);
    const QString path = valueOr(manifest, pathKey, QStringLiteral(" "));
    if (const std::optional<QString> problem = manifestPathProblem(path))
        return RowRefusal{RowRefusal::Kind::UnsafePath, pathKey, path, *problem};
    // A release that replaced Config.ini would take the installation's trusted and revoked keys
    // with it; one in Update/ would write over the record, the journal or a staged copy.
    if (const std::optional<QString> problem = installationFileProblem(path))
        return RowRefusal{RowRefusal::Kind::UnsafePath, pathKey, path, *problem};
    // A SHA-256 is checked beside the MD5 text wherever a file is compared.
    const QString shaKey = ManifestKey::fileSha256(i);
    const QString sha256 = valueOr(manifest, shaKey, QString());
    if (!sha256.isEmpty() && !isSha256Text(sha256))
        return RowRefusal{RowRefusal::Kind::Unverifiable, shaKey, sha256,
                          QStringLiteral("not 64 hexadecimal digits")};
    if (signedManifest && sha256.isEmpty())
        return RowRefusal{RowRefusal::Kind::Unverifiable, shaKey, QString(),
                          QStringLiteral("a signed manifest must give one")};

    const ManifestPath split = splitManifestPath(path);
    ManifestRow row{split.name, split.directory,
                    valueOr(manifest, ManifestKey::fileMd5(i), QStringLiteral(" ")), sha256.toLower()};
    // The size the manifest promises: a file that grows past it is cut off.
    bool sized = false;
    const qint64 size = valueOr(manifest, ManifestKey::fileSize(i), QString()).toLongLong(&sized);
    row.size = sized && size >= 0 ? size : -1;
    return row;
}
