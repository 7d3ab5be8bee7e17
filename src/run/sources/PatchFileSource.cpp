#include "PatchFileSource.h"

#include "PatchApply.h"
#include "manifest/FileDigests.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

PatchFileSource::PatchFileSource(FileSource &files, const QString &installed, const FilePatch &patch)
    : m_files(files)
    , m_installed(installed)
    , m_patch(patch) {}

void PatchFileSource::fetch(const FileRow &row, const QString &path, qint64 maxBytes) {
    // A part of the whole file left by an earlier run is no use to a file made here.
    m_files.discard(path);
    const QString patchPath = QFileInfo(path).absolutePath() + QLatin1Char('/') + m_patch.name + PartSuffix;
    // A patch named like the file itself would be written over as the file is made.
    if (QFileInfo(patchPath).fileName() == QFileInfo(path).fileName())
        throw PatchError(QStringLiteral("The patch %1 has the name of the file it makes").arg(m_patch.name));
    const auto dropPatch = qScopeGuard([this, &patchPath] { m_files.discard(patchPath); });
    FileRow patchRow = row;
    patchRow.name = m_patch.name;
    // Patches lie at the top of the directory the files come from, under names of their own.
    patchRow.stagedByPath = false;
    patchRow.md5.clear();
    patchRow.sha256 = m_patch.sha256;
    patchRow.size = m_patch.size;
    // The run's source tells its progress and stops as for any file.
    try {
        m_files.fetch(patchRow, patchPath, m_patch.size);
    } catch (const FileTooLargeError &) {
        throw PatchError(QStringLiteral("The patch %1 is larger than the manifest says").arg(m_patch.name));
    }
    if (digestsOfFile(patchPath, true).sha256 != m_patch.sha256)
        throw PatchError(QStringLiteral("The patch %1 does not match its SHA-256").arg(m_patch.name));
    applyPatch(
        m_installed, patchPath, path, maxBytes, [] { QCoreApplication::processEvents(); },
        [this] { return stopRequested(); });
}

QString PatchFileSource::describe() const {
    return QStringLiteral("the patch %1 from ").arg(m_patch.name) + m_files.describe();
}
