#pragma once

#include "FileSource.h"
#include "manifest/FilePatch.h"

// A file made from the installed one and a patch: the patch is fetched from the run's source
// like any file (under its own name, its size as its cap), checked by its SHA-256, and applied
// to the installed file. Any way it goes wrong but a stop throws PatchError, and the run then
// fetches the whole file.
class PatchFileSource : public FileSource {
public:
    // files: the run's source, open already; installed: the file the patch applies to, whose
    // digests match the patch's base.
    PatchFileSource(FileSource &files, const QString &installed, const FilePatch &patch);

    void open() override {}
    // The bytes that travel: the patch's.
    qint64 size(const FileRow &) override { return m_patch.size; }
    // The patch lies beside path while it is fetched and applied, and is gone afterwards.
    void fetch(const FileRow &row, const QString &path, qint64 maxBytes) override;
    void discard(const QString &path) override { m_files.discard(path); }
    QString describe() const override;
    void close() override { m_files.close(); }

private:
    FileSource &m_files;
    QString m_installed;
    FilePatch m_patch;
};
