#include "EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

void waitProcessingEvents(int ms) {
    waitProcessingEvents(ms, {});
}

void waitProcessingEvents(int ms, const std::function<bool()> &over) {
    if (ms <= 0)
        return;

    // A precise timer: the coarse one may end a pause up to 5 % early. The deadline is on the
    // monotonic clock, so a pause never ends early even when the loop is left for another reason.
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    for (;;) {
        const qint64 left = deadline.remainingTimeNSecs();
        if (left <= 0 || (over && over()))
            return;
        // The toolkit's timers count whole milliseconds and may wake one late; what is waiting
        // is handled, and the last fraction slept exactly, too short for anyone to notice.
        if (left < 1'000'000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::nanoseconds(deadline.remainingTimeNSecs()));
            continue;
        }
        QEventLoop loop;
        QTimer::singleShot(int(left / 1'000'000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        if (loop.exec() != 0) {
            // The loop refuses to run once the application is quitting (or when there is no
            // application at all); keep the pause without spinning a core.
            QCoreApplication::processEvents();
            QThread::msleep(ulong(std::clamp<qint64>(deadline.remainingTime(), 0, 10)));
        }
    }
}

} // namespace platform
