/*
 * Starts a program detached from this process and reports the outcome as text: an empty string
 * means it started, anything else says why not.
 */
#include "ProcessEnd.h"

#include <QFileInfo>
#include <QProcess>

namespace platform {

QString startProgram(const QString &program, const QStringList &arguments, const QString &directory,
                     const QProcessEnvironment &environment) {
    const QFileInfo file(program);
    if (!file.exists())
        return QStringLiteral("there is no such file");
    if (file.isDir() || !file.isExecutable())
        return QStringLiteral("it is not an executable file");
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(directory);
    process.setProcessEnvironment(environment);
    if (process.startDetached())
        return QString();
    // An empty string would read as success to the caller, so a failure without an error text gets
    // a fixed one.
    return process.errorString().isEmpty() ? QStringLiteral("the system refused to start it")
                                           : process.errorString();
}

} // namespace platform
