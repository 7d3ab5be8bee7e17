#pragma once

#include "manifest/ManifestRow.h"

#include <QList>

class RunContext;

// The installed files an installation changes, as one: the rows' files, each replaced with its
// old copy kept as a backup, and the files the release removes, each renamed to its backup.
// Both are put back together, or their backups dropped together.
class InstalledFiles {
public:
    InstalledFiles(RunContext &context, const QList<ManifestRemoval> &removals);

    // The files the release removes are renamed to their backups.
    void removeFiles();
    // Puts every row's backup back (a file the installation added is removed) and every
    // removed file, flushes their directories and drops the journal: the installation is wholly
    // the previous version again.
    void restore();
    // The commit's part: every backup is dropped.
    void dropBackups();
    // Flushes the directories of the rows' files and the removed ones, after renames there.
    void syncDirectories();

private:
    QString removalPath(const ManifestRemoval &removal) const;

    RunContext &m_context;
    const QList<ManifestRemoval> &m_removals;
};
