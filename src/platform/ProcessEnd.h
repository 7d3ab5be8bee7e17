#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace platform {

// Waits until the process `pid` has ended, at most `timeoutMs`; true when it has. A process that
// has ended but whose parent has not yet collected it counts as ended: it holds no files.
bool waitForProcessEnd(qint64 pid, int timeoutMs);

// Starts `program` with `arguments` exactly as given (no shell reads them) in `directory`, with
// `environment`, and lets it run on after this process. Empty when it started; otherwise why not.
QString startProgram(const QString &program, const QStringList &arguments, const QString &directory,
                     const QProcessEnvironment &environment);

// The directory of the running program's file, ending with '/'.
QString runningProgramDirectory();

// Makes what the program prints (its help, its version) reach the console it was started from.
// A Windows window program has no console of its own, and its standard output leads nowhere
// unless the parent redirected it; elsewhere a program always writes where its parent said.
void reachParentConsole();

} // namespace platform
