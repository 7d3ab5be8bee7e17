/*
 * Turns texts from Config.ini into a schedule and keeps the time of the last completed check
 * there. A schedule number that cannot be used falls back to its default without a report, while a
 * check time that cannot be read comes back as none.
 */
#include "UpdateSchedule.h"

#include "IniFile.h"

namespace {

const QString Section = QStringLiteral("Update");
const QString LastCheckKey = QStringLiteral("LastCheck");

QString configPath(const QString &appDir) {
    return appDir + QStringLiteral("Config.ini");
}

// A whole number from `lowest` to `highest`, or the fallback.
int numberOr(const IniFile &config, const QString &key, int lowest, int highest, int fallback) {
    bool ok = false;
    // An absent key reads as empty text, which fails to convert just as "12h" or a number too long
    // for 64 bits does.
    const qint64 value = config.readString(Section, key, QString()).trimmed().toLongLong(&ok);
    // Out of range means the fallback, not the nearest bound: CheckJitter=1441 gives 0, not 1440.
    // Testing the 64-bit value first keeps the cast to int from losing digits.
    return ok && value >= lowest && value <= highest ? int(value) : fallback;
}

} // namespace

bool unattendedRuns(const QString &appDir) {
    return IniFile(configPath(appDir))
               .readString(Section, QStringLiteral("Unattended"), QString())
               .trimmed() == QLatin1String("1");
}

UpdateSchedule updateSchedule(const QString &appDir) {
    const IniFile config(configPath(appDir));
    UpdateSchedule schedule;
    constexpr int HoursInAYear = 366 * 24;
    constexpr int MinutesInADay = 24 * 60;
    constexpr int SecondsInADay = 24 * 60 * 60;
    schedule.checkIntervalHours =
        numberOr(config, QStringLiteral("CheckInterval"), 0, HoursInAYear, schedule.checkIntervalHours);
    schedule.checkJitterMinutes =
        numberOr(config, QStringLiteral("CheckJitter"), 0, MinutesInADay, schedule.checkJitterMinutes);
    // The lower bound is 1, so InUseWait=0 gives the default of 120 rather than no wait.
    schedule.inUseWaitSeconds =
        numberOr(config, QStringLiteral("InUseWait"), 1, SecondsInADay, schedule.inUseWaitSeconds);
    return schedule;
}

std::optional<qint64> lastCompletedCheck(const QString &appDir) {
    bool ok = false;
    const qint64 at =
        IniFile(configPath(appDir)).readString(Section, LastCheckKey, QString()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(at) : std::nullopt;
}

void recordCompletedCheck(const QString &appDir, qint64 secondsSinceEpoch) {
    IniFile(configPath(appDir)).writeStrings({{Section, LastCheckKey, QString::number(secondsSinceEpoch)}});
}
