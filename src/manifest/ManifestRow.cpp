#include "ManifestRow.h"

#include "FileDigests.h"
#include "ManifestKeys.h"
#include "ManifestPath.h"

namespace {

QString valueOr(const ManifestLines &manifest, const QString &key, const QString &fallback) {
    const std::optional<QString> value = manifest.find(key);
    return value && !value->isEmpty() ? *value : fallback;
}

// The path under `key`, or why it is refused: a path from a server must stay inside the
// installation and name a file.
std::variant<ManifestPath, RowRefusal> safePathAt(const ManifestLines &manifest, const QString &key) {
    const QString path = valueOr(manifest, key, QStringLiteral(" "));
    if (const std::optional<QString> problem = manifestPathProblem(path))
        return RowRefusal{RowRefusal::Kind::UnsafePath, key, path, *problem};
    // A release that replaced (or removed) Config.ini would take the installation's trusted and
    // revoked keys with it; one in Update/ would write over the record, the journal or a staged
    // copy.
    if (const std::optional<QString> problem = installationFileProblem(path))
        return RowRefusal{RowRefusal::Kind::UnsafePath, key, path, *problem};
    return splitManifestPath(path);
}

// The SHA-256 under `key` in lower case (empty when there is none and none is required), or why
// it is refused.
std::variant<QString, RowRefusal> sha256At(const ManifestLines &manifest, const QString &key, bool required) {
    const QString sha256 = valueOr(manifest, key, QString());
    if (!sha256.isEmpty() && !isSha256Text(sha256))
        return RowRefusal{RowRefusal::Kind::Unverifiable, key, sha256,
                          QStringLiteral("not 64 hexadecimal digits")};
    if (required && sha256.isEmpty())
        return RowRefusal{RowRefusal::Kind::Unverifiable, key, QString(),
                          QStringLiteral("a signed manifest must give one")};
    return sha256.toLower();
}

} // namespace

std::variant<ManifestRow, RowRefusal> readManifestRow(const ManifestLines &manifest, qint64 i,
                                                      bool signedManifest) {
    std::variant<ManifestPath, RowRefusal> path = safePathAt(manifest, ManifestKey::file(i));
    if (RowRefusal *refused = std::get_if<RowRefusal>(&path))
        return std::move(*refused);
    // A SHA-256 is checked beside the MD5 text wherever a file is compared.
    std::variant<QString, RowRefusal> sha256 = sha256At(manifest, ManifestKey::fileSha256(i), signedManifest);
    if (RowRefusal *refused = std::get_if<RowRefusal>(&sha256))
        return std::move(*refused);

    ManifestPath &split = std::get<ManifestPath>(path);
    ManifestRow row{std::move(split.name), std::move(split.directory),
                    valueOr(manifest, ManifestKey::fileMd5(i), QStringLiteral(" ")),
                    std::get<QString>(sha256)};
    // The size the manifest promises: a file that grows past it is cut off.
    bool sized = false;
    const qint64 size = valueOr(manifest, ManifestKey::fileSize(i), QString()).toLongLong(&sized);
    row.size = sized && size >= 0 ? size : -1;
    return row;
}

std::variant<ManifestRemoval, RowRefusal> readManifestRemoval(const ManifestLines &manifest, qint64 i) {
    std::variant<ManifestPath, RowRefusal> path = safePathAt(manifest, ManifestKey::remove(i));
    if (RowRefusal *refused = std::get_if<RowRefusal>(&path))
        return std::move(*refused);
    const QString md5Key = ManifestKey::removeMd5(i);
    const QString md5 = valueOr(manifest, md5Key, QString());
    if (!isMd5Text(md5))
        return RowRefusal{RowRefusal::Kind::Unverifiable, md5Key, md5,
                          QStringLiteral("a removed file must name the MD5 text of the file it removes")};
    std::variant<QString, RowRefusal> sha256 = sha256At(manifest, ManifestKey::removeSha256(i), false);
    if (RowRefusal *refused = std::get_if<RowRefusal>(&sha256))
        return std::move(*refused);
    ManifestPath &split = std::get<ManifestPath>(path);
    return ManifestRemoval{std::move(split.name), std::move(split.directory), md5, std::get<QString>(sha256)};
}
