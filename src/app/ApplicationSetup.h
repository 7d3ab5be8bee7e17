#pragma once

#include <QString>
#include <functional>

// Where the program can show itself, decided before the toolkit starts (which aborts when it
// finds no display).
enum class DisplayUse {
    Display,            // a display, or a platform the environment names
    DisplayIfReachable, // DISPLAY names one; whether it answers shows once the toolkit starts
    Headless,           // no display, a silent run: it goes on without one and asks nobody
    NoneToShowOn        // no display, a visible run: it says so and ends
};

// Looks at the environment and the first parameter; for a headless run, chooses the toolkit's
// platform that needs no display. An unattended run (`unattended`: a silent run of an
// installation whose Config.ini says so) is headless wherever it runs: it never shows a window.
DisplayUse chooseDisplay(int argc, char **argv, bool unattended = false);

// What the toolkit found once started: a display that was named but could not be reached
// leaves the run as if none were set, and so does a platform nobody sees (offscreen, minimal)
// for a silent run, whose question there would wait for an answer for ever.
DisplayUse displayFound(DisplayUse chosen, int argc, char **argv);

// SIGTERM, SIGINT and SIGHUP (a service stopped, a scheduler ending its task, Ctrl+C) call
// `stop` with the signal's name once the event loop or a wait of the run takes events; a second
// one ends the program at once. For runs that have no window to close.
void stopOnTermination(std::function<void(const QString &signalName)> stop);

// Says on standard error that a visible run has no display to show its window on, and what to do.
void sayNoDisplay();

// What the program sets on its application object before the window is made: its title and
// icon, and that only the window's own closing ends it. The main window is a tool window,
// which the toolkit leaves out when it looks for the last window closed; left to itself it
// would end the program whenever a message box closed.
void setUpApplication();

// Ends the process once the window is gone. Taking the toolkit apart piece by piece (fonts,
// plugins, libraries) only lengthens the end of every run, and the system takes the whole
// process back at once. It returns, for the ordinary ending, when the clipboard holds text
// copied from the window (the toolkit hands that to the desktop's clipboard keeper as it
// ends) and in a build whose leak check runs at the end.
void endWithoutTeardown(int exitCode);
