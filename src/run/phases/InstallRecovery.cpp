/*
 * Settles an installation that ended while its journal was still on the disk. The contents of the
 * installed files decide the direction: when each one named matches its new digests the change is
 * completed, otherwise the previous files are put back. The journal goes last in both directions,
 * and stays when a file cannot be restored or the version cannot be recorded. The next start then
 * repeats the work, so each step must bear being run again over what is already done.
 */
#include "InstallRecovery.h"

#include "manifest/FileDigests.h"
#include "manifest/StagingLayout.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "run/Installation.h"
#include "run/sources/FileSources.h"

#include <QFileInfo>
#include <QSet>

namespace {

struct Paths {
    QString installed;
    QString backup;
    QString temporary; // what a copy killed part-way leaves beside the installed file
    QString staged;
};

// With "/opt/app/" as the installation, "bin/" and "tool" give "/opt/app/bin/tool", and the backup
// is "/opt/app/bin/tool.bak". The suffixes and the staged name must agree with those the
// installation used, or its leftovers are not found.
Paths pathsOf(const Installation &installation, const JournalFile &f) {
    const QString installed = installation.appDir() + f.directory + f.name;
    return {installed, installed + QStringLiteral(".bak"), installed + QStringLiteral(".orvendal-new"),
            installation.updateDir() + stagedName(f.directory, f.name, f.stagedByPath)};
}

void removeIfThere(const QString &path) {
    if (QFileInfo::exists(path))
        platform::removeFile(path);
}

// The set has each directory synced once, however many files changed in it.
void syncDirectoriesOf(const Installation &installation, const JournalRecord &record) {
    QSet<QString> directories;
    for (const JournalFile &f : record.files)
        directories.insert(installation.appDir() + f.directory);
    for (const JournalRemoval &r : record.removals)
        directories.insert(installation.appDir() + r.directory);
    for (const QString &directory : directories)
        platform::syncDirectory(directory);
}

// Every named file back to what it was: false, with the file, when one could not be put back.
bool rollBack(const Installation &installation, const JournalRecord &record, QString &problem) {
    for (const JournalFile &f : record.files) {
        const Paths p = pathsOf(installation, f);
        removeIfThere(p.temporary);
        // The backup is looked for before hadOld is asked: where one exists, the file may have
        // been replaced, and the backup holds the old contents.
        if (QFileInfo(p.backup).isFile()) {
            if (!platform::restoreBackup(p.backup, p.installed)) {
                problem = f.directory + f.name;
                return false;
            }
        } else if (!f.hadOld && QFileInfo(p.installed).isFile()) {
            // Added by the installation: it was not there before.
            platform::removeFile(p.installed);
        }
        // An old file without a backup was never touched.
    }
    for (const JournalRemoval &r : record.removals) {
        const QString path = installation.appDir() + r.directory + r.name;
        const QString backup = path + QStringLiteral(".bak");
        // A removal is undone only where the name is free; a file still at its path was never
        // renamed away and stays.
        if (QFileInfo(backup).isFile() && !QFileInfo::exists(path) &&
            !platform::restoreBackup(backup, path)) {
            problem = r.directory + r.name;
            return false;
        }
    }
    syncDirectoriesOf(installation, record);
    return true;
}

// Once the backups are dropped here there is no way back, so this runs only after all the new
// files have been verified. A second pass finds less to remove and does no harm.
void dropWhatTheCommitLeaves(const Installation &installation, const JournalRecord &record) {
    for (const JournalFile &f : record.files) {
        const Paths p = pathsOf(installation, f);
        removeIfThere(p.temporary);
        removeIfThere(p.backup);
        removeIfThere(p.staged);
    }
    for (const JournalRemoval &r : record.removals) {
        // A file in place whose digests differ from the journal's is left alone, and so is its
        // backup.
        const QString path = installation.appDir() + r.directory + r.name;
        // Removed means renamed to the backup; a file still in place was not removed yet, and
        // goes now if it is still the previous release's.
        if (!QFileInfo::exists(path))
            removeIfThere(path + QStringLiteral(".bak"));
        else if (regularFileHolds(path, r.md5, r.sha256))
            platform::removeFile(path);
    }
    syncDirectoriesOf(installation, record);
    platform::syncDirectory(installation.updateDir());
    dropEmptyStagingFolders(installation.updateDir());
}

} // namespace

InstallRecovery::Outcome InstallRecovery::recover(const Installation &installation) {
    // What an earlier run had to set aside, its own program while it ran (see removeFile), can
    // go now that it has ended.
    platform::removeFilesSetAside(installation.appDir());
    const InstallJournal journal(installation.updateDir());
    const std::optional<InstallJournal::Read> found = journal.read();
    if (!found)
        return {};
    // A damaged journal names no files to act on, so nothing installed is touched; removing it
    // keeps the next start from meeting it again.
    if (found->damaged) {
        journal.remove();
        return {Result::Damaged, {}, 0, {}};
    }
    const JournalRecord &record = found->record;
    // The count covers new and replaced files, not removals: an update that only removes files
    // reports 0.
    Outcome outcome{Result::NothingToDo, record.version, int(record.files.size()), {}};

    // The journal keeps no mark of progress, so the files themselves are checked. If two of three
    // are new and the third is still old, all three are rolled back. With no files listed this
    // stays true, and an update of removals alone is completed.
    bool allNew = true;
    for (const JournalFile &f : record.files) {
        if (!regularFileHolds(pathsOf(installation, f).installed, f.md5, f.sha256)) {
            allNew = false;
            break;
        }
    }
    if (!allNew) {
        if (!rollBack(installation, record, outcome.problem)) {
            // The journal stays, as it is the only list of what still has to be put back.
            outcome.result = Result::Stuck;
            return outcome;
        }
        journal.remove();
        outcome.result = Result::RolledBack;
        return outcome;
    }

    dropWhatTheCommitLeaves(installation, record);
    try {
        installation.recordInstalled(record.version, record.signedAt);
    } catch (const IniWriteError &error) {
        // The new files are in place and their backups gone, so nothing is undone. With the
        // journal kept, the next start finds the files matching again and retries the recording.
        outcome.result = Result::Unrecorded;
        outcome.problem = error.message();
        return outcome;
    }
    // Only after the version is recorded: a run killed just before this line records the same
    // version once more at the next start.
    journal.remove();
    outcome.result = Result::Committed;
    return outcome;
}

QString InstallRecovery::describe(const Outcome &outcome) {
    switch (outcome.result) {
    case Result::Committed:
        return QStringLiteral("recovered: the interrupted update to %1 was completed (%2 files)")
            .arg(outcome.version)
            .arg(outcome.files);
    case Result::RolledBack:
        return QStringLiteral("recovered: the interrupted update to %1 was undone, the previous files are "
                              "back (%2 files)")
            .arg(outcome.version)
            .arg(outcome.files);
    case Result::Unrecorded:
        // Both values go in with one call, so a percent sign and digit inside the version are not
        // taken for a place to fill.
        return QStringLiteral("recovery: the files of the interrupted update to %1 are in place, but the "
                              "version could not be recorded (%2); tried again at the next start")
            .arg(outcome.version, outcome.problem);
    case Result::Stuck:
        return QStringLiteral("recovery: the previous %1 could not be put back from its .bak; tried again at "
                              "the next start")
            .arg(outcome.problem);
    case Result::Damaged:
        return QStringLiteral("recovery: Update/%1 is not a journal this updater wrote; it was removed")
            .arg(InstallJournal::fileName());
    case Result::NothingToDo:
        break;
    }
    // Nothing to do gives an empty text.
    return {};
}
