#pragma once

// "--help" or "--version" as the first parameter: prints the usage or the version on standard
// output and returns true, before anything looks for a display. Every other first parameter
// keeps its meaning (a visible run), so these two words are the only ones set apart.
bool answerHelpOrVersion(int argc, char **argv);
