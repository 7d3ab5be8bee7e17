#pragma once

namespace platform {

// Keeps the calling thread's events flowing for at least `ms` milliseconds of the monotonic
// clock, sleeping between events instead of polling. Returns at once, without processing
// anything, when `ms` is 0 or less.
void waitProcessingEvents(int ms);

} // namespace platform
