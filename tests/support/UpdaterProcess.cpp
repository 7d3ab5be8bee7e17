/*
 * Runs the built updater from inside a test installation and reports how it ended. The constructor
 * returns once the process has started, so callers use waitForEnd() before they read the exit
 * code.
 */
#include "UpdaterProcess.h"

#include <QFile>
#include <stdexcept>

QString builtUpdater() {
    return QStringLiteral(ORVENDAL_UPDATER);
}

UpdaterProcess::UpdaterProcess(const TempInstall &install, const QStringList &params,
                               const QProcessEnvironment &environment, bool copy, bool keepErrors) {
    const QString program = install.path(QStringLiteral("orvendal-updater"));
    if (copy) {
        // QFile::copy() does not overwrite, so a copy from an earlier run has to go first.
        QFile::remove(program);
        if (!QFile::copy(builtUpdater(), program))
            throw std::runtime_error("cannot copy the updater into the installation");
    }
    QProcessEnvironment env = environment;
    // A given environment is used as it stands, without the offscreen platform being added.
    if (env.isEmpty()) {
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                               : QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, params);
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("the updater did not start");
    m_pid = m_process.processId();
}

UpdaterProcess::~UpdaterProcess() {
    kill();
}

bool UpdaterProcess::waitForEnd(int ms) {
    // waitForFinished() returns false for a process that has already ended, which would look like
    // a timeout.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(ms);
}

int UpdaterProcess::exitCode() const {
    // A process that is still running gives -1 as well, so -1 alone does not prove a crash.
    if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

void UpdaterProcess::kill() {
    // The destructor calls this too, so it must do nothing after the end.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString UpdaterProcess::errorOutput() {
    return QString::fromLocal8Bit(m_process.readAllStandardError());
}

QProcessEnvironment environmentWithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}
