// The start of every run: what an installation killed part-way left is finished or undone.
#include "UpdateRun.h"

#include "InstallRecovery.h"

namespace {

QString recoveryLine(const InstallRecovery::Outcome &outcome) {
    using Result = InstallRecovery::Result;
    switch (outcome.result) {
    case Result::Committed:
        return QStringLiteral("recovered: the interrupted update to %1 was completed (%2 files)")
            .arg(outcome.version)
            .arg(outcome.files);
    case Result::RolledBack:
        return QStringLiteral("recovered: the interrupted update to %1 was undone, the previous files are "
                              "back (%2 files)")
            .arg(outcome.version)
            .arg(outcome.files);
    case Result::Unrecorded:
        return QStringLiteral("recovery: the files of the interrupted update to %1 are in place, but the "
                              "version could not be recorded (%2); tried again at the next start")
            .arg(outcome.version, outcome.problem);
    case Result::Stuck:
        return QStringLiteral("recovery: the previous %1 could not be put back from its .bak; tried again at "
                              "the next start")
            .arg(outcome.problem);
    case Result::Damaged:
        return QStringLiteral("recovery: Update/%1 is not a journal this updater wrote; it was removed")
            .arg(InstallJournal::fileName());
    case Result::NothingToDo:
        break;
    }
    return {};
}

} // namespace

bool UpdateRun::finishInterruptedInstallation() {
    const InstallRecovery::Outcome outcome = InstallRecovery::recover(m_installation);
    if (outcome.result == InstallRecovery::Result::NothingToDo)
        return true;
    // At start-up no run is under way yet: the recovery is recorded as a run of its own.
    const bool ownRecord = !m_record.runUnderWay();
    if (ownRecord)
        m_record.beginRun(startLine());
    const QString line = recoveryLine(outcome);
    if (ownRecord)
        m_record.finish(line);
    else
        m_record.note(line);
    // An installation that could not be undone is not built on: a new one would replace the
    // journal that still knows how.
    return outcome.result != InstallRecovery::Result::Stuck;
}
