/*
 * Prints the usage text or the version when the first parameter asks for it, and tells the caller
 * by its result whether it did; for every other command line it prints nothing and returns false.
 */
#include "CommandLineHelp.h"
#include "platform/ProcessEnd.h"

#include <cstdio>
#include <cstring>

namespace {

// The default of 30 and the bound of 3600 are plain text here, while the values in force stand in
// HandOff::waitSeconds and MostWaitSeconds, so a change there needs one here.
constexpr const char *Usage = R"(Usage: orvendal-updater [FIRST [SECOND [OPTION...]]]
       orvendal-updater --help | --version

Brings the installation it stands in (its own directory) up to the release its update server
publishes. Only the first two parameters choose how it runs, compared exactly:

  FIRST   hide: a silent run; it starts by itself, and shows its window only to ask before
          installing. Anything else, or none: a window.
  SECOND  run: the update starts by itself, in a visible run too. Anything else, or none: the
          user presses Start.

Options, after the first two parameters (give "" for one left empty):
  --wait-for-pid=PID   before the run, wait for the process PID (the product that started the
                       updater and is ending) to end, so its files are free
  --wait-seconds=N     wait at most N seconds (0 to 3600, default 30); a product still running
                       then meets the question about files in use
  --then-start=PROGRAM [ARGUMENT...]
                       once the run has ended, whatever its outcome, start PROGRAM with the
                       words after it as its arguments, exactly as given (no shell), in the
                       installation directory, where a relative PROGRAM is found; every word
                       after it is PROGRAM's

Example, from the product's own start-up script, which then ends:
  ./orvendal-updater hide "" --wait-for-pid=$$ --then-start=./product --from-update &

  --help, --version    as the first parameter: print this text, or the version, and end

Every run exits with 0; a visible run without a display exits with 1. How a run ended is
recorded in Update/update.log.
)";

} // namespace

bool answerHelpOrVersion(int argc, char **argv) {
    // Without parameters argv[1] is the null pointer that ends the array, which strcmp must not be
    // given.
    if (argc < 2)
        return false;
    const bool help = std::strcmp(argv[1], "--help") == 0;
    // Comes before the first output, and only for the two words answered here.
    if (help || std::strcmp(argv[1], "--version") == 0)
        platform::reachParentConsole();
    if (help)
        std::fputs(Usage, stdout);
    else if (std::strcmp(argv[1], "--version") == 0)
        std::printf("orvendal-updater %s\n", ORVENDAL_VERSION);
    else
        return false;
    // Standard output into a pipe or file is buffered, so the text is pushed out here however the
    // process ends afterwards.
    std::fflush(stdout);
    return true;
}
