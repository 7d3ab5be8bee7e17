#include "FileSteps.h"

#include <QtGlobal>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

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
#ifdef _WIN32
        ::TerminateProcess(::GetCurrentProcess(), 9); // no clean-up: what a power cut or a kill leaves
#else
        std::raise(SIGKILL); // no handler, no clean-up: what a power cut or a kill leaves
#endif
}

int fileStepsTaken() {
    return stepsTaken;
}

} // namespace platform
