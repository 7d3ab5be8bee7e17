/*
 * Runs a program for a test through a QProcess, with every wait bounded by a time limit. start()
 * settles where errors go and feeds the input, readLine() and readAll() take the output, and
 * terminate(), kill() or waitForFinished() end the run before exitCode() is asked. The destructor
 * kills a program that still runs.
 */
#include "HostProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <stdexcept>

struct HostProcess::Impl {
    QProcess process;
};

HostProcess::HostProcess()
    : m_impl(std::make_unique<Impl>()) {}

HostProcess::~HostProcess() {
    kill();
}

void HostProcess::start(const QString &program, const QStringList &arguments,
                        const HostProcessOptions &options) {
    QProcess &p = m_impl->process;
    // An error file wins over merging; with neither, errors go to the test's own error output.
    if (!options.errorFile.isEmpty())
        p.setStandardErrorFile(options.errorFile);
    else if (options.mergeErrors)
        p.setProcessChannelMode(QProcess::MergedChannels);
    else
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        throw std::runtime_error(
            QStringLiteral("%1 did not start: %2").arg(program, p.errorString()).toStdString());
    // Closing the channel lets the program see the end of its input. Without input the channel
    // stays open.
    if (!options.input.isEmpty()) {
        p.write(options.input);
        p.closeWriteChannel();
    }
}

std::optional<QByteArray> HostProcess::readLine(int ms) {
    QProcess &p = m_impl->process;
    const QDeadlineTimer deadline(ms);
    // At least 1 ms is passed, because a negative time would make Qt wait without limit.
    while (!p.canReadLine() && p.state() != QProcess::NotRunning && !deadline.hasExpired())
        p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    // A last line without a newline is not returned here; it stays buffered for readAll().
    if (!p.canReadLine())
        return std::nullopt;
    QByteArray line = p.readLine();
    line.chop(line.endsWith('\n') ? 1 : 0);
    return line;
}

QByteArray HostProcess::readAll() {
    return m_impl->process.readAll();
}

bool HostProcess::running() {
    return m_impl->process.state() != QProcess::NotRunning;
}

void HostProcess::terminate() {
    if (!running())
        return;
    m_impl->process.terminate();
    if (!m_impl->process.waitForFinished(5000))
        kill();
}

void HostProcess::kill() {
    if (!running())
        return;
    m_impl->process.kill();
    m_impl->process.waitForFinished(5000);
}

bool HostProcess::waitForFinished(int ms) {
    return !running() || m_impl->process.waitForFinished(ms);
}

int HostProcess::exitCode() const {
    const QProcess &p = m_impl->process;
    // A crashed or killed program gives -1 instead of an exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString hostPath(const QString &path) {
    return QDir::cleanPath(path);
}
