#include "FileSteps.h"

#include <QtGlobal>
#include <csignal>

namespace platform {

namespace {

int stepsTaken = 0;

int killAtStep() {
    static const int at = [] {
        bool ok = false;
        const int n = qEnvironmentVariableIntValue("ORVENDAL_KILL_AT_FILE_STEP", &ok);
        return ok && n > 0 ? n : 0;
    }();
    return at;
}

} // namespace

void fileStep() {
    if (++stepsTaken == killAtStep())
        std::raise(SIGKILL); // no handler, no clean-up: what a power cut or a kill leaves
}

int fileStepsTaken() {
    return stepsTaken;
}

} // namespace platform
