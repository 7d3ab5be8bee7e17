#pragma once

#include "TempInstall.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// The real updater as Orvendal starts it: the built program copied into an installation
// directory and started there with the given parameters. Headless unless given the
// environment of a display. A process still running at the end is killed.
class UpdaterProcess {
public:
    // `copy` false starts the copy already in the installation (another updater may be running
    // from it).
    // `keepErrors` keeps what it writes to standard error for errorOutput() instead of passing
    // it on.
    UpdaterProcess(const TempInstall &install, const QStringList &params,
                   const QProcessEnvironment &environment = QProcessEnvironment(), bool copy = true,
                   bool keepErrors = false);
    ~UpdaterProcess();
    UpdaterProcess(const UpdaterProcess &) = delete;
    UpdaterProcess &operator=(const UpdaterProcess &) = delete;

    qint64 pid() const { return m_pid; }
    bool running() const { return m_process.state() == QProcess::Running; }
    // True when the process ended within `ms`.
    bool waitForEnd(int ms);
    // The exit code of a process that ended normally, -1 for a crash or a kill.
    int exitCode() const;
    void kill();
    // What it wrote to standard error (with keepErrors).
    QString errorOutput();

private:
    QProcess m_process;
    qint64 m_pid = 0;
};

// The path of the built updater.
QString builtUpdater();

// This process's environment with no display at all (no X, no Wayland, no Qt platform chosen),
// as a service or a terminal over ssh has it.
QProcessEnvironment environmentWithoutDisplay();
