#pragma once

#include "Plan.h"

#include <QElapsedTimer>
#include <QString>

class FileSource;
class RunContext;
struct FileRow;

// Download: every "ready" file is fetched from the file source into the update directory and
// accepted only when it matches its row of the manifest (MD5 text, and SHA-256 where given); a
// row with a patch whose base is the installed file is made from the patch instead.
class Download {
public:
    Download(RunContext &context, const Plan &plan, FileSource &source);

    // True when every file is staged and the installation is to be asked for; otherwise the run
    // has stopped or ended, and said why.
    bool run();
    // The source's progress on the file under way.
    void IdFTP1Work(qint64 Count);

    // The file under way, as the status line shows it.
    struct Transfer {
        QString DownloadText;
        qint32 FileSizeKB = 0;
        qint32 FilePercent = 0;
        // The file's exact size, and since when it travels: for the time left.
        qint64 FileSize = 0;
        QElapsedTimer Started;
    };
    const Transfer &transfer() const { return m_transfer; }

private:
    // Fetches every ready row; false when the run stopped.
    bool fetchRows(bool &failed);
    // False when the file was refused for being larger than it may be.
    bool fetchWhole(FileSource &source, const FileRow &row, const QString &staged);
    // Makes row i's staged copy from the installed file and its patch, checked as a download
    // is; false when it has none or the patch did not give the file (the whole file is fetched
    // then). Throws only when the run is stopped.
    bool fetchByPatch(int i, const QString &staged);
    void startTransfer(qint64 size);

    RunContext &m_context;
    const Plan &m_plan;
    FileSource &m_source;
    Transfer m_transfer;
};
