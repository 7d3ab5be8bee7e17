#pragma once

#include "platform/Errors.h"
#include "manifest/ManifestWriter.h"

#include <QString>

// What the maker asks for on the command line.
struct PublishRequest {
    QString releaseDir;        // the new version's files, laid out as they are installed
    QString manifest;          // the manifest file; an existing directory gets UpdateInfo.txt
    QString ftpOut;            // where the files go flat under their bare names; empty for none
    QString firstFile;         // listed first (the updater shows the first file's text); may be empty
    ManifestSettings settings; // everything but the files
};

struct PublishResult {
    QString manifest; // the file written
    qsizetype files = 0;
    qint64 bytes = 0;
};

// Stops a publication; the message says why, for the maker.
class PublishError : public AppError {
public:
    using AppError::AppError;
};

// The release or a value cannot be published; found before anything was written.
class PublishRefused : public PublishError {
public:
    using PublishError::PublishError;
};

// Checks the whole release and every value first, and throws PublishRefused before anything
// is written when the updater could not install it as meant. Then writes the FTP directory
// (each file whole or not at all) and, last, the manifest in one piece, so a server never
// offers a manifest whose files are not there yet. A failure while writing
// throws PublishError. Reports progress on stderr.
PublishResult publishRelease(const PublishRequest &request);
