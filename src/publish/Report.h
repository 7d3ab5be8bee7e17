#pragma once

#include "Publish.h"

#include <QString>

// What the maker reads on stdout after a publication: the mode the manifest sets, the files,
// what happened in the FTP directory, what was left out and what changed since the previous
// release. A dry run lists every step and the manifest as it would be written.
QString publishedText(const PublishResult &result);
QString dryRunText(const PublishResult &result);
