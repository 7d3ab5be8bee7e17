#include "EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace platform {

void waitProcessingEvents(int ms) {
    if (ms <= 0)
        return;

    // A precise timer: the coarse one may end a pause up to 5 % early. The deadline is on the
    // monotonic clock, so a pause never ends early even when the loop is left for another reason.
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        const int remaining = int(std::max<qint64>(1, deadline.remainingTime()));
        QEventLoop loop;
        QTimer::singleShot(remaining, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        if (loop.exec() != 0) {
            // The loop refuses to run once the application is quitting (or when there is no
            // application at all); keep the pause without spinning a core.
            QCoreApplication::processEvents();
            QThread::msleep(ulong(std::clamp<qint64>(deadline.remainingTime(), 0, 10)));
        }
    }
}

} // namespace platform
