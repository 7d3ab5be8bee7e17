/*
 * Turns the command line into a HandOff and acts on it at both ends of a run: the wait before it
 * and the program start after it. A value that cannot be used is reported on standard error and
 * leaves its field at the default, so reading never fails.
 */
#include "HandOff.h"

#include "platform/ProcessEnd.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

// The equals sign is part of each prefix, so "--wait-for-pid 5" matches none of them and is
// reported as unknown.
const QLatin1String WaitForPid("--wait-for-pid=");
const QLatin1String WaitSeconds("--wait-seconds=");
const QLatin1String ThenStart("--then-start=");
constexpr int MostWaitSeconds = 3600;

void say(const QString &line) {
    std::fprintf(stderr, "orvendal-updater: %s\n", line.toLocal8Bit().constData());
}

// Plain digits only: "+5", " 5" or "5s" are slips, not numbers.
qint64 digitsValue(const QString &text, qint64 most) {
    // Ten digits hold the largest bound used, 2147483647, and cannot overflow qint64. The result
    // -1 lies below every accepted range, so callers need only one comparison.
    if (text.isEmpty() || text.size() > 10)
        return -1;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return -1;
    const qint64 value = text.toLongLong();
    return value <= most ? value : -1;
}

} // namespace

HandOff readHandOff(const QStringList &params) {
    HandOff handOff;
    // These two words are only warned about; the reading loop below starts at index 2.
    for (qsizetype i = 0; i < params.size() && i < 2; ++i)
        for (const QLatin1String &option : {WaitForPid, WaitSeconds, ThenStart})
            if (params[i].startsWith(option))
                say(QStringLiteral("%1 stands where parameter %2 belongs and is not read as an option; give "
                                   "the first two parameters first (\"\" for an empty one), then the options")
                        .arg(params[i])
                        .arg(i + 1));
    for (qsizetype i = 2; i < params.size(); ++i) {
        const QString &word = params[i];
        if (word.startsWith(ThenStart)) {
            handOff.thenStart = word.mid(ThenStart.size());
            // Takes the rest unread, even words that look like options: after
            // "--then-start=./product --wait-seconds=5" the product gets --wait-seconds=5 and the
            // wait stays 30. The break keeps the loop off them.
            handOff.thenStartArguments = params.mid(i + 1);
            if (handOff.thenStart.isEmpty())
                say(QStringLiteral("--then-start= names no program, so nothing is started after the run; "
                                   "give its path, as in --then-start=./product"));
            break;
        }
        if (word.startsWith(WaitForPid)) {
            const qint64 pid = digitsValue(word.mid(WaitForPid.size()), 0x7fffffff);
            // 0 is refused with the malformed values, as it stands for no wait; for the seconds
            // below, 0 is valid.
            if (pid > 0)
                handOff.waitForPid = pid;
            else
                say(QStringLiteral("%1 is not a process id (a whole number above 0), so the update does not "
                                   "wait; give the product's own id, as in --wait-for-pid=$$ from a shell")
                        .arg(word));
        } else if (word.startsWith(WaitSeconds)) {
            const qint64 seconds = digitsValue(word.mid(WaitSeconds.size()), MostWaitSeconds);
            if (seconds >= 0)
                handOff.waitSeconds = int(seconds);
            else
                say(QStringLiteral("%1 is not a number of seconds from 0 to %2, so the wait stays at %3 "
                                   "seconds")
                        .arg(word)
                        .arg(MostWaitSeconds)
                        .arg(handOff.waitSeconds));
        } else if (word.startsWith(QLatin1String("--"))) {
            say(QStringLiteral("%1 is not an option of this program and is left out; see orvendal-updater "
                               "--help")
                    .arg(word));
        }
    }
    return handOff;
}

void waitForProduct(const HandOff &handOff) {
    // Waiting for its own process could only run until the time is up. The longest wait, 3600000
    // milliseconds, fits an int.
    if (handOff.waitForPid > 0 && handOff.waitForPid != QCoreApplication::applicationPid())
        platform::waitForProcessEnd(handOff.waitForPid, handOff.waitSeconds * 1000);
}

void startProduct(const HandOff &handOff, const QString &installationDir,
                  const QProcessEnvironment &environment) {
    if (handOff.thenStart.isEmpty())
        return;
    // An absolute path stays as it is; a bare name becomes a file in the installation directory.
    const QString program = QDir(installationDir).absoluteFilePath(handOff.thenStart);
    const QString why =
        platform::startProgram(program, handOff.thenStartArguments, installationDir, environment);
    if (!why.isEmpty())
        say(QStringLiteral("the update has ended, but %1 could not be started (%2); start it yourself, and "
                           "check the path given to --then-start")
                .arg(program, why));
}
