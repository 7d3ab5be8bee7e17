/*
 * Runs Windows programs and Wine's own tools from a Linux test, all with the environment that
 * wineEnvironment builds. A WineProcess starts its program at once and kills it at the end;
 * without an event loop, its output and its end are noticed only inside the waiting calls.
 * WindowsHolder builds on it and talks to its helper through one line of output and the end of
 * input.
 */
#include "WineProgram.h"

#include "TempInstall.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <stdexcept>

QProcessEnvironment wineEnvironment(QProcessEnvironment env) {
    env.insert(QStringLiteral("WINEPREFIX"), QStringLiteral(TEST_WINE_PREFIX));
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// The exit code is not looked at: only a tool that does not start within 10 s or end within 180 s
// throws. A caller checks the result itself, as makeWinePrefix does.
void runWineTool(const QString &tool, const QStringList &arguments) {
    QProcess process;
    process.setProcessEnvironment(wineEnvironment(QProcessEnvironment::systemEnvironment()));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error(tool.toStdString() + " did not start; is the wine package installed?");
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished(5000);
        throw std::runtime_error(tool.toStdString() + " did not finish");
    }
}

void makeWinePrefix() {
    QDir().mkpath(QFileInfo(QStringLiteral(TEST_WINE_PREFIX)).absolutePath());
    QLockFile lock(QStringLiteral(TEST_WINE_PREFIX ".lock"));
    // Zero keeps the lock from going stale by age. QLockFile's default is 30 s, less than a tool
    // below may take, so a waiting program could take the lock while the prefix is still being
    // made.
    lock.setStaleLockTime(0);
    if (!lock.lock())
        throw std::runtime_error("cannot lock the Wine prefix");
    // Looked for under the lock, so a program that waited sees what the holder made. The lock's
    // destructor releases it on return and on a throw alike.
    if (QFileInfo::exists(QStringLiteral(TEST_WINE_PREFIX "/system.reg")))
        return;
    runWineTool(QStringLiteral("wineboot"), {QStringLiteral("--init")});
    // wineboot returns before the prefix is written out; the server's end says it is.
    runWineTool(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    if (!QFileInfo::exists(QStringLiteral(TEST_WINE_PREFIX "/system.reg")))
        throw std::runtime_error("wineboot made no prefix in " TEST_WINE_PREFIX);
}

void endWinePrefix() {
    runWineTool(QStringLiteral("wineserver"), {QStringLiteral("-k")});
}

// A relative path is first resolved against the current directory; /tmp/a/b.dll becomes
// Z:\tmp\a\b.dll.
QString windowsPath(const QString &path) {
    return QStringLiteral("Z:") + QFileInfo(path).absoluteFilePath().replace(u'/', u'\\');
}

void copyWindowsUpdater(const TempInstall &install) {
    const QDir from(QStringLiteral(ORVENDAL_WINDOWS_PROGRAMS));
    if (!from.exists(QStringLiteral("orvendal-updater.exe")))
        throw std::runtime_error("no orvendal-updater.exe in " ORVENDAL_WINDOWS_PROGRAMS
                                 "; build it with scripts/build --windows");
    QStringList files = from.entryList({QStringLiteral("*.dll")}, QDir::Files);
    // The offscreen platform is where an unattended run draws, for nobody.
    files << QStringLiteral("orvendal-updater.exe") << QStringLiteral("platforms/qwindows.dll")
          << QStringLiteral("platforms/qoffscreen.dll") << QStringLiteral("imageformats/qjpeg.dll");
    for (const QString &name : files) {
        const QString target = install.path(name);
        // There from an earlier run in this installation, or put there by an update of its own.
        if (QFileInfo::exists(target))
            continue;
        // QFile::copy makes no folders, and platforms/ may not exist in the installation yet.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(from.filePath(name), target))
            throw std::runtime_error("cannot copy " + name.toStdString() + " into the installation");
    }
}

WineProcess::WineProcess(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, const QString &workingDirectory) {
    m_process.setProcessEnvironment(wineEnvironment(environment));
    m_process.setWorkingDirectory(workingDirectory);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("wine"), QStringList{program} + arguments);
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("wine did not start; is the wine package installed?");
}

// waitForFinished returns false for a process that has already ended, so the state is asked first.
bool WineProcess::waitForEnd(int ms) {
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
}

int WineProcess::exitCode() const {
    if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

QByteArray WineProcess::readLine(int ms) {
    const QDeadlineTimer deadline(ms);
    // Waits in slices of 100 ms and stops early when the program ends. What is unread then,
    // perhaps a line without its end or nothing, is returned.
    while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    return m_process.readLine().trimmed();
}

void WineProcess::kill() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

WindowsHolder::WindowsHolder(const QString &path, Sharing sharing, const QProcessEnvironment &environment)
    : m_process(QStringLiteral(TEST_WINDOWS_HOLD_FILE),
                sharing == OthersMayRead ? QStringList{windowsPath(path), QStringLiteral("read")}
                                         : QStringList{windowsPath(path)},
                environment, QDir::tempPath()) {
    // When the file is refused the helper writes another line, so m_held is false and nothing is
    // thrown: a test has to ask held().
    m_held = m_process.readLine(WindowWaitMs) == "held";
}

bool WindowsHolder::release() {
    // The end of input stops the helper's reading loop; it closes the file and returns 0. One that
    // could not open the file returns 1, which gives false here.
    m_process.closeInput();
    return m_process.waitForEnd(EndWaitMs) && m_process.exitCode() == 0;
}
