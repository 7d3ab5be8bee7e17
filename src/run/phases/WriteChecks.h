#pragma once

#include <QString>

class InstalledFiles;
class RunContext;
namespace platform {
struct WriteProblem;
}

// What stands in the way of writing the update, found before the download where it can be and
// said plainly where it cannot: a folder that cannot be written, a disk too small, a file that
// cannot be written, a disk that filled up during the installation. Each says what happened,
// where, and what to do, instead of blaming the server or a failed check.
class WriteChecks {
public:
    explicit WriteChecks(RunContext &context)
        : m_context(context) {}

    // Before the download: true when every folder the update writes can be written and its
    // disks can take what it needs, else the run stops saying which and what to do.
    bool readyToWrite();
    // During the installation: row's installed file cannot be written (not: is in use), so the
    // previous files go back and the run stops saying why; true then.
    bool stoppedAsUnwritable(int row, InstalledFiles &installed);
    // A copy into place failed: whether for a full disk, told by stoppedOnFullDisk, which puts
    // the previous files back and stops the run saying where and how much is needed.
    void noteFailedCopy(int row);
    bool stoppedOnFullDisk(int row, InstalledFiles &installed);

private:
    QString writeProblemWords(const platform::WriteProblem &problem) const;

    RunContext &m_context;
    // The copy that failed last did so because its disk was full.
    bool m_diskFull = false;
};
