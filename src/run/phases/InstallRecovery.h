#pragma once

#include "InstallJournal.h"

#include <QString>

class Installation;

// Every start first looks for the journal a killed installation left, and finishes the job the
// way journaling file systems do: when every file it names already holds its new bytes, the
// commit is completed (backups and staged copies removed, the version and signature time
// recorded); otherwise every file it names gets its old bytes back (a file the installation
// added is removed). Only then may a run begin. The files an earlier run set aside, its own
// program that could not be removed while it ran, go first.
class InstallRecovery {
public:
    enum class Result {
        NothingToDo, // no journal
        Committed,   // the update the journal names is complete now
        RolledBack,  // the previous files are back
        // The files are new, but Config.ini could not take the record: the journal stays, and
        // the next start tries again.
        Unrecorded,
        // A file could not be put back: the journal stays, and the next start tries again.
        Stuck,
        Damaged, // a journal this program did not write, set aside
    };
    struct Outcome {
        Result result = Result::NothingToDo;
        QString version;
        int files = 0;
        QString problem; // for Unrecorded and Stuck
    };

    static Outcome recover(const Installation &installation);
    // The outcome in the words of the run's record.
    static QString describe(const Outcome &outcome);
};
