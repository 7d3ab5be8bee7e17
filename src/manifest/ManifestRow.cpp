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

std::variant<ManifestRemoval, RowRefusal> readManifestRemoval(const ManifestLines &manifest, qint64 i) {
    const QString pathKey = ManifestKey::remove(i);
    const QString path = valueOr(manifest, pathKey, QStringLiteral(" "));
    if (const std::optional<QString> problem = manifestPathProblem(path))
        return RowRefusal{RowRefusal::Kind::UnsafePath, pathKey, path, *problem};
    const QString md5Key = ManifestKey::removeMd5(i);
    const QString md5 = valueOr(manifest, md5Key, QString());
    if (!isMd5Text(md5))
        return RowRefusal{RowRefusal::Kind::Unverifiable, md5Key, md5,
                          QStringLiteral("a removed file must name the MD5 text of the file it removes")};
    const QString shaKey = ManifestKey::removeSha256(i);
    const QString sha256 = valueOr(manifest, shaKey, QString());
    if (!sha256.isEmpty() && !isSha256Text(sha256))
        return RowRefusal{RowRefusal::Kind::Unverifiable, shaKey, sha256,
                          QStringLiteral("not 64 hexadecimal digits")};
    const ManifestPath split = splitManifestPath(path);
    return ManifestRemoval{split.name, split.directory, md5, sha256.toLower()};
}
