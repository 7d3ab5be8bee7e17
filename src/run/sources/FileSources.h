#pragma once

#include "FileSource.h"
#include "manifest/Manifest.h"
#include "platform/NetworkSettings.h"

#include <memory>

// The source the manifest names for its files: a web server when it names one, else the FTP
// server. Each keeps the run's network settings. Throws ConvertError for a number of the FTP
// server's settings that is no integer.
std::unique_ptr<FileSource> makeFileSource(const FileSourceSettings &settings,
                                           const platform::NetworkSettings &network);

// Removes what fetches by any source left in the update directory (updateDir ends with '/'),
// the files staged by path included: parts of files and what a source kept to resume them.
// After a commit nothing will resume them. The folders of files staged by path go with them
// when nothing else is left in them.
void dropPartialFetches(const QString &updateDir);

// Removes the folders under by-path/ in the update directory that hold nothing any more (and
// by-path/ itself when it is empty): what staged copies of files by path leave once they are gone.
void dropEmptyStagingFolders(const QString &updateDir);
