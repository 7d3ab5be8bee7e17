#pragma once

#include "run/FileTable.h"

#include <QHash>
#include <QSet>
#include <optional>

// Whether a current file has a backup beside it. Asking the file system for each of thousands
// of current files cost more than reading their directories once; a directory of few rows, or
// one that cannot be read, is still asked file by file.
class Backups {
public:
    explicit Backups(const FileTable &files);

    // Whether row k's installed file has a backup beside it.
    bool isFile(int k);

private:
    const FileTable &m_files;
    QHash<QString, int> m_rowsIn;
    QHash<QString, std::optional<QSet<QString>>> m_names;
};
