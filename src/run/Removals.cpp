// Files a release removes. Only the previous release's own file is removed (its digests must
// match), never a path the updater keeps for itself, and the removal is a rename to the
// file's backup, so a rollback, or the next start after a kill, puts it back.
#include "UpdateRun.h"

#include "manifest/FileDigests.h"
#include "manifest/ManifestKeys.h"
#include "manifest/ManifestLines.h"
#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>

QString UpdateRun::removalPath(const ManifestRemoval &removal) const {
    return m_installation.appDir() + removal.directory + removal.name;
}

bool UpdateRun::readRemovals() {
    m_removals.clear();
    const qint32 n = ReadInfoInteger(ManifestKey::RemoveCount, 0);
    // Bounded by what the manifest can hold, like its count of files.
    const qint32 listed = qint32(std::min<qsizetype>(n, UpdateInfo->keyCount()));
    for (qint32 i = 0; i < listed; ++i) {
        std::variant<ManifestRemoval, RowRefusal> read = readManifestRemoval(*UpdateInfo, i);
        if (RowRefusal *refusal = std::get_if<RowRefusal>(&read)) {
            if (refusal->kind == RowRefusal::Kind::UnsafePath)
                refuseManifestEntry(refusal->key, refusal->value, refusal->problem);
            else
                refuseUnverifiable(refusal->key, refusal->value, refusal->problem);
            return false;
        }
        m_removals.append(std::get<ManifestRemoval>(read));
    }
    return true;
}

void UpdateRun::forgetRemovalOf(const QString &directory, const QString &name) {
    // A path the release still lists is its file, whatever an older list says.
    // Letter case aside: on a file system that ignores it, the two are one file.
    m_removals.removeIf([&](const ManifestRemoval &r) {
        return r.directory.compare(directory, Qt::CaseInsensitive) == 0 &&
               r.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

void UpdateRun::planRemovals() {
    QList<ManifestRemoval> planned;
    for (const ManifestRemoval &removal : std::as_const(m_removals)) {
        const QString path = removalPath(removal);
        if (!QFileInfo(path).isFile())
            continue; // gone already, or never there
        // A signed release vouches for the file it removes with its SHA-256, as for those it installs.
        const bool vouched = !removal.sha256.isEmpty() || !m_trust.signatureRequired;
        const bool previousFile = vouched && regularFileHolds(path, removal.md5, removal.sha256);
        // A file changed since the previous release was installed (the user's own settings,
        // say) is not the release's to remove, and neither is the running updater.
        if (!previousFile || platform::isOwnProgram(path)) {
            m_record.noteFile(QStringLiteral("kept (not the file the previous release installed)"),
                              removal.directory + removal.name);
            continue;
        }
        planned.append(removal);
        m_record.noteFile(QStringLiteral("planned for removal"), removal.directory + removal.name);
    }
    m_removals = planned;
}

void UpdateRun::removeFiles() {
    for (const ManifestRemoval &removal : std::as_const(m_removals)) {
        const QString path = removalPath(removal);
        const QString backup = path + QStringLiteral(".bak");
        // A backup left beside the file by something else is older than the file itself.
        if (QFileInfo(path).isFile() && QFileInfo(backup).isFile())
            platform::removeFile(backup);
        const bool removed = platform::moveFileNoReplace(path, backup);
        m_record.noteFile(removed ? QStringLiteral("removed (kept as .bak until the update is committed)")
                                  : QStringLiteral("not removed (could not be renamed)"),
                          removal.directory + removal.name);
    }
}

void UpdateRun::dropRemovalBackups() {
    for (const ManifestRemoval &removal : std::as_const(m_removals)) {
        const QString backup = removalPath(removal) + QStringLiteral(".bak");
        if (QFileInfo(backup).isFile())
            platform::removeFile(backup);
    }
}

void UpdateRun::restoreRemovedFiles() {
    for (const ManifestRemoval &removal : std::as_const(m_removals)) {
        const QString path = removalPath(removal);
        const QString backup = path + QStringLiteral(".bak");
        if (QFileInfo(backup).isFile() && !QFileInfo::exists(path))
            platform::restoreBackup(backup, path);
    }
}
