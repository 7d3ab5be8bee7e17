#pragma once

#include <QString>
#include <optional>

// When and how runs nobody watches update, from Config.ini's [Update] section. A value that is
// not one of those described takes its default, which is how the updater behaves without the key.

// Unattended=1: a silent run installs without asking, never shows a window, waits a while for a
// file in use instead of asking, and ends by itself. Anything else (the default): it asks.
bool unattendedRuns(const QString &appDir);

struct UpdateSchedule {
    // CheckInterval: hours a silent run leaves between completed checks; 0 (the default)
    // checks at every run. At most a year.
    int checkIntervalHours = 0;
    // CheckJitter: an unattended run waits a random time of up to these minutes before its
    // first request; 0 (the default) waits not at all. At most a day.
    int checkJitterMinutes = 0;
    // InUseWait: seconds an unattended run waits, in all, for files in use to be let go before
    // it ends without installing. 1 to a day; 120 by default.
    int inUseWaitSeconds = 120;
};

UpdateSchedule updateSchedule(const QString &appDir);

// LastCheck: when the last completed check was made, in seconds since 1970 (UTC); none when
// never recorded or not a number.
std::optional<qint64> lastCompletedCheck(const QString &appDir);
// Records the time of a completed check, in one replacement of Config.ini. Throws
// IniWriteError when Config.ini cannot be written.
void recordCompletedCheck(const QString &appDir, qint64 secondsSinceEpoch);
