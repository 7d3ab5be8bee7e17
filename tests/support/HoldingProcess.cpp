/*
 * Starts a helper process that opens the given file and reports on its standard output once it has
 * it. The constructor returns only after that report, so a test can rely on the file being held.
 * release() kills the helper, which closes the file.
 */
#include "HoldingProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <stdexcept>

HoldingProcess::HoldingProcess(const QString &path) {
#ifdef Q_OS_WIN
    m_process.start(QStringLiteral(TEST_HOLD_FILE), {QDir::toNativeSeparators(path), QStringLiteral("read")});
    const QByteArray ready = "held";
#else
    // exec: the shell becomes sleep, the process that holds the file.
    m_process.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo ready; exec sleep 30"),
                     QStringLiteral("sh"), path});
    // The shell prints this only if the redirection succeeded; a file it cannot open ends it
    // without the word.
    const QByteArray ready = "ready";
#endif
    const QDeadlineTimer deadline(10000);
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    const QByteArray said = m_process.readLine().trimmed();
    if (said != ready) {
        // The destructor does not run when a constructor throws, so the helper is ended here.
        release();
        throw std::runtime_error(QStringLiteral("the holder of %1 did not hold it: %2")
                                     .arg(path, QString::fromLocal8Bit(said))
                                     .toStdString());
    }
    m_processId = m_process.processId();
}

HoldingProcess::~HoldingProcess() {
    release();
}

void HoldingProcess::release() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString HoldingProcess::programName() {
#ifdef Q_OS_WIN
    return QStringLiteral("orvendal-test-hold-file.exe");
#else
    return QStringLiteral("sleep");
#endif
}
