#include "CheckSchedule.h"

#include "run/RunContext.h"

#include "platform/Errors.h"
#include "platform/EventWait.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {

qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

CheckSchedule::CheckSchedule(RunContext &context)
    : m_context(context)
    , m_settings(updateSchedule(context.installation.appDir())) {}

bool CheckSchedule::checkDue() const {
    if (!m_context.launch.isSilent() || m_settings.checkIntervalHours == 0)
        return true;
    const std::optional<qint64> last = lastCompletedCheck(m_context.installation.appDir());
    const qint64 at = now();
    if (!last || *last > at)
        return true;
    return at - *last >= qint64(m_settings.checkIntervalHours) * 3600;
}

int CheckSchedule::drawDelayMs() const {
    const int most = m_settings.checkJitterMinutes * 60 * 1000;
    if (most <= 0)
        return 0;
    // The tests fix the draw (a fraction of the longest wait) to see the run inside its wait.
    bool fixed = false;
    const double draw = qEnvironmentVariable("ORVENDAL_CHECK_JITTER_DRAW").toDouble(&fixed);
    if (fixed && draw >= 0 && draw <= 1)
        return int(draw * most);
    return int(QRandomGenerator::global()->bounded(most + 1));
}

bool CheckSchedule::spreadFirstRequest() {
    RunContext &c = m_context;
    if (!c.launch.isUnattended())
        return true;
    const int delayMs = drawDelayMs();
    if (delayMs == 0)
        return true;
    c.record.note(QStringLiteral("waiting %1 s before the first request (CheckJitter=%2), leaving the "
                                 "installation to any other updater meanwhile")
                      .arg(delayMs / 1000.0, 0, 'f', 1)
                      .arg(m_settings.checkJitterMinutes));
    c.record.letGo();
    c.installation.release();
    platform::waitProcessingEvents(delayMs, [&c] { return c.CancelFlag.requested(); });
    if (!c.installation.claim()) {
        // The other updater writes the record now; this run did nothing and leaves quietly.
        c.record.abandon();
        c.endProgram();
        return false;
    }
    if (c.CancelFlag) {
        c.record.finish(
            QStringLiteral("stopped while waiting before the first request; nothing was checked"));
        c.endProgram();
        return false;
    }
    return true;
}

void CheckSchedule::noteCompletedCheck() {
    if (m_settings.checkIntervalHours == 0)
        return;
    try {
        recordCompletedCheck(m_context.installation.appDir(), now());
    } catch (const IniWriteError &) {
        m_context.record.note(QStringLiteral("the time of this check could not be written to %1, so the next "
                                             "silent run checks again; let the updater write that file for "
                                             "CheckInterval to apply")
                                  .arg(m_context.installation.configPath()));
    }
}
