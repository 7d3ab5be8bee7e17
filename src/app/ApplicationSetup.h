#pragma once

// What the program sets on its application object before the window is made: its title and
// icon, and that only the window's own closing ends it. The main window is a tool window,
// which the toolkit leaves out when it looks for the last window closed; left to itself it
// would end the program whenever a message box closed.
void setUpApplication();
