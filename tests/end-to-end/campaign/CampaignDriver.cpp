/*
 * Runs the updater's test driver as a child process and follows it through the progress lines it
 * prints. The constructor starts the process with its orders in arguments and environment; the
 * waits, and kill(), then feed its output to readReports(), which moves m_phase forward and notes
 * when each phase was first seen. Nothing is read between those calls, so phase() and enteredAt()
 * are as fresh as the last of them.
 */
#include "CampaignDriver.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <csignal>

namespace campaign {

namespace {
// Few and short pauses: most of a run is then its real work on files and on the network.
constexpr const char *PauseScale = "0.02";
} // namespace

// Each limit belongs to the phase it opens: 54 is still Download, 55 is Installation, 99 is Commit
// and only 100 is Done.
Phase phaseOf(int percent) {
    if (percent < 20)
        return Phase::Planning;
    if (percent < 55)
        return Phase::Download;
    if (percent < 90)
        return Phase::Installation;
    if (percent < 95)
        return Phase::Verification;
    return percent < 100 ? Phase::Commit : Phase::Done;
}

Driver::Driver(const DriverStart &start) {
    m_process.setProgram(start.program);
    m_process.setArguments(QStringList{PauseScale, start.installDir} + start.parameters);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // What the offscreen platform cannot do is said at every start; a thousand starts of it
    // would hide what matters.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.warning=false"));
    environment.insert(QStringLiteral("ORVENDAL_DRIVER_QUIT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ORVENDAL_DRIVER_ANSWER"),
                       start.answerNo ? QStringLiteral("no") : QStringLiteral("yes"));
    // The campaign's own environment may carry this variable; a run that asked for no kill must
    // not inherit it.
    environment.remove(QStringLiteral("ORVENDAL_KILL_AT_FILE_STEP"));
    if (start.killAtFileStep > 0)
        environment.insert(QStringLiteral("ORVENDAL_KILL_AT_FILE_STEP"),
                           QString::number(start.killAtFileStep));
    m_process.setProcessEnvironment(environment);
    m_process.start();
    m_started = m_process.waitForStarted(5000);
}

// Ends a child that still runs, so none outlives its Driver, even when a test leaves early.
Driver::~Driver() {
    kill();
}

bool Driver::waitFor(Phase phase, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (m_phase < phase && clock.elapsed() < ms && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(50);
        readReports();
    }
    // Lines sent just before the process ended still count, so this can return true for a process
    // that is already gone.
    readReports();
    return m_phase >= phase;
}

bool Driver::waitForExit(int ms) {
    if (!m_started)
        return true;
    QElapsedTimer clock;
    clock.start();
    while (m_process.state() != QProcess::NotRunning && clock.elapsed() < ms) {
        m_process.waitForReadyRead(50);
        readReports();
    }
    m_process.waitForFinished(0);
    readReports();
    return m_process.state() == QProcess::NotRunning;
}

Phase Driver::kill() {
    if (m_started && m_process.state() != QProcess::NotRunning) {
        // Set before the signal goes out, so that killedAtStep() does not take this kill for the
        // child's own.
        m_killedByUs = true;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    readReports();
    return m_phase;
}

bool Driver::completed() const {
    return m_started && m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool Driver::killedAtStep() const {
    return m_started && !m_killedByUs && m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::CrashExit && m_process.exitCode() == SIGKILL;
}

void Driver::readReports() {
    if (!m_started)
        return;
    // A line received in part stays buffered until its end arrives. "1234 55" then enters
    // Installation at 1234 ms by the child's clock; a phase the reports jumped over keeps -1.
    while (m_process.canReadLine()) {
        const QList<QByteArray> fields = m_process.readLine().trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        // The road only goes forward; a progress shown lower on the way (a reset as a run
        // stops) does not take it back.
        const Phase phase = phaseOf(fields[1].toInt());
        if (phase < m_phase)
            continue;
        if (m_enteredAt[size_t(phase)] < 0)
            m_enteredAt[size_t(phase)] = fields[0].toLongLong();
        m_phase = phase;
    }
}

} // namespace campaign
