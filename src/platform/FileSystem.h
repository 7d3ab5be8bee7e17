#pragma once

#include <QSet>
#include <QString>
#include <optional>
#include <string_view>

namespace platform {

// True when the file cannot be taken over for writing: it cannot be opened for reading and
// writing (missing, read-only, no permission), or another process has it open or mapped. This
// process never counts, and its own program (which cannot be opened for writing while it runs)
// is free when no other process runs or holds it and its directory allows the rename that
// replaces it.
bool isFileInUse(const QString &path);

// Another process that has a file open or mapped: its id and program name.
struct FileHolder {
    qint64 pid;
    QString name;
};
// The first other process that holds the file, or nothing when none does (or when the file is
// out of reach for another reason: missing, read-only).
std::optional<FileHolder> processHolding(const QString &path);

// Whether the file at `path` is the program this process runs.
bool isOwnProgram(const QString &path);

// Renames atomically; fails when `to` already exists (never replaces a file).
bool moveFileNoReplace(const QString &from, const QString &to);

// Renames atomically, replacing whatever file lies at `to`.
bool renameReplacing(const QString &from, const QString &to);

// Copies `from` to `to` without ever leaving `to` half-written: the bytes go to a temporary
// file beside `to`, which is then renamed into place. Fails when `to` already exists. The copy
// takes the permissions of `permissionsOf` when given (the file it replaces), else of `from`.
// After a failure, lastFailureWasDiskFull() (DiskSpace.h) tells whether the disk was full.
bool copyFileNoReplace(const QString &from, const QString &to, const QString &permissionsOf = {});

// The same copy, renamed over whatever file lies at `to` in one step: `to` is the old file or
// the new one at every moment, never missing or half-written. A failure is told as above.
bool replaceWithCopy(const QString &from, const QString &to, const QString &permissionsOf = {});

// Makes `backup` a second name of the file at `path` (a copy where the file system has no hard
// links), leaving the file itself in place. Fails when `backup` already exists. On Windows the
// program this process runs is the exception: nothing may take its name while it runs, and no
// name of it can be removed, so the program itself is renamed to `backup` and a copy of it takes
// its place. Its one name is then the backup, which a rollback renames back and removeFile sets
// aside.
bool backUpFile(const QString &path, const QString &backup);

// Puts a backup back over the file it was made of, in one step, and removes the backup's name.
// On Windows, the program this process runs standing at `path` (a recovery run by the new
// program) is set aside (see removeFile) for the backup to take its name.
bool restoreBackup(const QString &backup, const QString &path);

// Removes a file; true also when there was none. On Windows the file of the program this process
// runs, which cannot be removed while it runs, is set aside instead: renamed beside itself to a
// name ending in ".orvendal-old" and hidden, for removeFilesSetAside to remove once it has ended
// (and the system at its next restart, where it lets this process ask).
bool removeFile(const QString &path);

// Removes the files set aside in `directory` whose programs have ended; those still running stay
// for the next call. Nothing is ever set aside on POSIX systems, which remove a running
// program's name like any other.
void removeFilesSetAside(const QString &directory);

// The folders below top, deepest first, then top itself; none when top is no folder. Links are
// not followed, so nothing outside top is ever named: what removing staged copies may empty.
QStringList foldersDeepestFirst(const QString &top);

// Removes a directory that holds nothing; false when it holds something or cannot be removed,
// true also when there was none.
bool removeEmptyDirectory(const QString &path);

// Makes the renames, links and removals made in a directory survive a power cut.
bool syncDirectory(const QString &directory);

// Replaces the whole contents of `path` with `bytes` without ever leaving it half-written: they
// go to "<path>.orvendal-new" first, which is then renamed over `path`. The temporary has a fixed
// name, so one left by a process killed while writing is replaced by the next write rather than
// lying there for ever. Keeps the permissions of the file it replaces. The directory is flushed
// after the rename.
bool replaceFileContents(const QString &path, const QByteArray &bytes);

// Opens an http or https address in the user's browser; any other address is refused.
bool openWebPage(const QString &url);

// The names of the entries of a directory that end in `ending` (every name when it is empty), or
// nothing when the directory cannot be read whole.
std::optional<QSet<QString>> namesIn(const QString &directory, std::string_view ending = {});

} // namespace platform
