#pragma once

#include "InstalledFiles.h"
#include "Plan.h"
#include "WriteChecks.h"

#include <QDeadlineTimer>
#include <optional>

class RunContext;

// Installation: after the user confirms (an unattended run does not ask) and the journal is on
// the disk, each installed file
// gets its backup as a second name and the staged copy is renamed over it; the files the
// release removes are renamed to their backups. Declined, cancelled or stopped part-way, the
// previous files are put back.
class Install {
public:
    Install(RunContext &context, const Plan &plan);

    // True when every file is in place and the verification is next; otherwise the run has
    // stopped or ended, and said why.
    bool run();

private:
    // The journal of the files the installation is about to change, written before the first
    // is touched; false when it could not be.
    bool writeJournal();
    // Row i's file put in place; false when the run stopped there.
    bool putInPlace(int i);
    // A file another program holds: asked until it is released (an unattended run waits, in
    // all, as long as InUseWait allows); false when the run stopped.
    bool waitUntilReleased(int i);
    // The unattended run's answer to a file in use: a second's wait; false when the wait allowed
    // is over or the run was stopped meanwhile.
    bool waitedForRelease(int i);
    bool stopWithPreviousFiles(const QString &outcome);
    QString inUseQuestion(int row) const;
    void noteInstalled(int row);

    RunContext &m_context;
    const Plan &m_plan;
    InstalledFiles m_installed;
    WriteChecks m_checks;
    // When an unattended run stops waiting for files in use: set at the first one it meets.
    std::optional<QDeadlineTimer> m_inUseDeadline;
};
