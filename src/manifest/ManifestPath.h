#pragma once

#include <QString>
#include <optional>

// A file's path as a manifest lists it, relative to the installation directory, with "\" or
// "/" between its levels.
struct ManifestPath {
    QString directory; // relative, with '/' between levels and at the end; empty at the top
    QString name;      // the bare file name
};

// Splits at the last separator ("\", "/" or ":"); the directory keeps the separator. Every
// "\" of the directory becomes '/'.
ManifestPath splitManifestPath(const QString &path);

// Why the path must not be installed, or nothing when it is safe: a path from a server must
// stay inside the installation directory and name a file.
std::optional<QString> manifestPathProblem(const QString &path);

// Why a release must not change the file, or nothing: what the updater keeps in the
// installation for itself (Config.ini, the lock, anything under Update/, a backup).
std::optional<QString> updatersOwnPathProblem(const ManifestPath &path);
