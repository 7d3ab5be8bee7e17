/*
 * Picks the source an update's files come from, turns a row into the name levels both sources
 * request, and clears the update directory of what fetches left. The cleanup removes files before
 * folders, since only an empty folder can go.
 */
#include "FileSources.h"

#include "FtpFileSource.h"
#include "HttpFileSource.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

// A download address wins over the FTP settings, which are then not read at all.
std::unique_ptr<FileSource> makeFileSource(const FileSourceSettings &settings,
                                           const platform::NetworkSettings &network) {
    if (!settings.downloadUrl.isEmpty())
        return std::make_unique<HttpFileSource>(settings.downloadUrl, network);
    return std::make_unique<FtpFileSource>(settings, network);
}

// The split keeps empty parts, so "a//b", a leading slash and an empty name are all refused.
QStringList remoteLevels(const FileRow &row) {
    const QString name = stagedName(row);
    const QStringList levels = name.split(u'/');
    for (const QString &level : levels) {
        if (level.isEmpty() || level == u"." || level == u"..")
            throw NetworkError(QStringLiteral("The file name \"%1\" would lead out of the directory the "
                                              "files come from")
                                   .arg(name));
    }
    return levels;
}

namespace {

// The folders under by-path/, deepest first, by-path/ itself last; none when there is none.
QStringList stagingFolders(const QString &updateDir) {
    return platform::foldersDeepestFirst(updateDir + ByPathDirectory);
}

void dropPartialFetchesIn(const QString &directory) {
    const QString parts = QLatin1Char('*') + PartSuffix;
    const QDir dir(directory);
    // The wildcard goes through leftoversOf() as a file name would, which yields matching patterns
    // for the resume records.
    for (const QString &name :
         dir.entryList(QStringList{parts} + HttpFileSource::leftoversOf(parts), QDir::Files | QDir::Hidden))
        platform::removeFile(dir.filePath(name));
}

} // namespace

void dropPartialFetches(const QString &updateDir) {
    dropPartialFetchesIn(updateDir);
    for (const QString &folder : stagingFolders(updateDir))
        dropPartialFetchesIn(folder);
    dropEmptyStagingFolders(updateDir);
}

void dropEmptyStagingFolders(const QString &updateDir) {
    bool removed = false;
    // Deepest first, so a parent left empty by its last subfolder is removed in the same pass.
    for (const QString &folder : stagingFolders(updateDir)) {
        if (QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            removed = platform::removeEmptyDirectory(folder) || removed;
    }
    if (removed)
        platform::syncDirectory(updateDir);
}
