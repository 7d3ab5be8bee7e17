#pragma once

#include "config/UpdateSchedule.h"

class RunContext;

// When a run asks the server: a silent run within CheckInterval of the last completed check
// does not ask at all, and an unattended run waits a random while of up to CheckJitter before
// its first request, so that installations started at the same hour do not all ask at the same
// second. Without those keys every run asks at once, as always.
class CheckSchedule {
public:
    explicit CheckSchedule(RunContext &context);

    // False for a silent run within the interval of the last completed check. A recorded time
    // still to come (the clock was set back, or the record is wrong) never holds a check off.
    bool checkDue() const;
    // An unattended run's wait before its first request, with the installation's lock let go so
    // that a visible run the user starts meanwhile is not turned away; the lock is taken again
    // afterwards. False when the run ends during it (stopped, or another updater took the
    // installation); the record says which, when it is still this run's to write.
    bool spreadFirstRequest();
    // The manifest was fetched, accepted and planned: with an interval set, its time is kept in
    // Config.ini for the next silent runs.
    void noteCompletedCheck();

private:
    // The wait, in milliseconds, drawn afresh for each run.
    int drawDelayMs() const;

    RunContext &m_context;
    UpdateSchedule m_settings;
};
