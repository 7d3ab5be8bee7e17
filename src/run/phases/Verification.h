#pragma once

#include "InstalledFiles.h"
#include "Plan.h"

class RunContext;

// Verification: every installed file is checked, then the update is committed (backups, staged
// copies and parts dropped, the version recorded) or rolled back (the previous files put back).
class Verification {
public:
    Verification(RunContext &context, const Plan &plan);

    void run();

private:
    // The index of the first row whose installed file fails its check, or -1; nothing when the
    // run stopped on a cancel.
    std::optional<int> firstFailure();
    void commit();

    RunContext &m_context;
    const Plan &m_plan;
    InstalledFiles m_installed;
};
