#pragma once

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
void endWithoutTeardown();
