#pragma once

#include "ReleaseTree.h"

#include <QList>
#include <QString>
#include <optional>

// Whether the updater's text pane would show the file as text: a byte-order mark of UTF-8 or
// UTF-16, or no NUL byte among its first 8,000 bytes (the test version control tools use).
// An empty or unreadable file is not text.
bool looksLikeText(const QString &path);

// Puts the file whose text the updater shows first. With firstFile given, that file, which
// must be one of the release's; without, the first file in path order when it is text, else
// the first text file, and the note returned says so. Refuses (PublishRefused) a firstFile
// that is not published, and a release without any text file unless firstFile names one.
std::optional<QString> putFirstFile(QList<ReleaseFile> &files, const QList<LeftOut> &leftOut,
                                    const QString &firstFile);
