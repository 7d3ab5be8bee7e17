#pragma once

namespace platform {

// Every change the updater makes to an installation's files passes here first, one call per
// step: a rename, a link, a removal, a file's bytes written under a temporary name. Crash tests
// set ORVENDAL_KILL_AT_FILE_STEP=N to have the process killed just before its Nth step, so that
// each step boundary of a road is hit in turn, deterministically; unset, this only counts.
void fileStep();

// The steps taken so far by this process.
int fileStepsTaken();

} // namespace platform
