#pragma once

#include <QString>
#include <optional>

namespace platform {

// Why a file or folder cannot be written by this process, whoever else may be using it.
struct WriteProblem {
    enum class Kind {
        ReadOnlyFile,       // the file's own permissions let nobody write it
        NoPermission,       // this user may not write it (another owner, a folder's permissions)
        ReadOnlyFileSystem, // it lies on a file system mounted read-only
        Unchangeable,       // an attribute keeps it as it is (immutable, append-only)
        Other,              // anything else: `systemText` says what
    };
    Kind kind;
    QString systemText; // the system's own words for it
};

// Why no file can be made in an existing directory, or nothing when one can. It tries: a file is
// made there and removed at once. A full disk is not counted here.
std::optional<WriteProblem> folderWriteProblem(const QString &directory);

// Why an existing file cannot be opened for writing, or nothing when it can be, when it is
// missing, or when it is a program being run (which is in use, not unwritable). Only this
// process's own rights count: another process that holds the file is a matter of its own.
std::optional<WriteProblem> fileWriteProblem(const QString &path);

} // namespace platform
