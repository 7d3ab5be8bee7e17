#pragma once

#include <QLatin1String>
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

// The installation's own files, which only the updater writes, spelled once for the updater and
// the publisher.
namespace InstallationFile {
// Its settings, at the top: the language, the server, the proxy, the keys added and revoked.
inline constexpr QLatin1String Settings("Config.ini");
// The updater's directory, at the top: the staged downloads, the record of each run, the journal.
inline constexpr QLatin1String UpdateDirectory("Update");
// The lock that keeps a second updater out, at the top.
inline constexpr QLatin1String Lock("orvendal-updater.lock");
// What a backup's name ends in, beside its file at any level.
inline constexpr QLatin1String BackupSuffix(".bak");
// The installation journal in Update/, beside the staged copies.
inline constexpr QLatin1String Journal("orvendal-installation.journal");
// The directory in Update/ holding the last manifest and signature that verified, beside the
// staged copies, so that a check can ask the server whether they changed.
inline constexpr QLatin1String KeptManifest("orvendal-kept-manifest");
} // namespace InstallationFile

// Why a path (a manifest's, or one relative to the installation with '/' between levels) names
// one of the installation's own files, which a release must never replace: Config.ini or
// orvendal-updater.lock at the top, Update at the top or anything below it, a name ending in
// .bak, or the journal's or the kept manifest's name at any level (staged copies lie in Update/
// under their bare names). Letter case is ignored, as on the file systems many installations lie on. Nothing
// when it names none. With `directory`, the path is a directory's: the reason when everything
// below it is one of those files (Update at the top). The publisher leaves such files out of a
// release; the updater refuses a manifest that lists one.
std::optional<QString> installationFileProblem(const QString &path, bool directory = false);
