#pragma once

#include <functional>

namespace platform {

// Keeps the calling thread's events flowing for at least `ms` milliseconds of the monotonic
// clock, sleeping between events instead of polling. Returns at once, without processing
// anything, when `ms` is 0 or less.
void waitProcessingEvents(int ms);
// The same, but it ends early once `over` says true. It is asked before each round of events
// and whenever an event loop is told to quit, which every ending of the program does, and
// then every 10 ms while the application is quitting.
void waitProcessingEvents(int ms, const std::function<bool()> &over);

} // namespace platform
