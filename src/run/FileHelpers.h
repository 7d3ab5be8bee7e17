#pragma once

#include <QString>

class RunContext;

// The file helpers through which the phases look at and change the installed files.
class FileHelpers {
public:
    explicit FileHelpers(RunContext &context)
        : m_context(context) {}

    QString GetFileMD5(const QString &Path);
    // Says on the status line that it looks, then whether another program holds the file.
    bool IsFileInUse(const QString &Path);
    // Makes every missing directory of the path; a cancel between two of them stops the run.
    bool CreateDirChain(const QString &Path);
    // Deletes the installed path of every row followed by Suffix, where that is a file.
    void DeleteLocalFiles(const QString &Suffix);
    // The file at path has the digests of the row: its MD5 text, and its SHA-256 where given.
    bool matchesRow(const QString &path, int row);

private:
    RunContext &m_context;
};
