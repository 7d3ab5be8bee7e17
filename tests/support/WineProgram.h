#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class TempInstall;

// Windows programs of a Windows build (scripts/build --windows) run under Wine from a Linux test
// program, all in one Wine prefix of the Linux build (TEST_WINE_PREFIX), as a person at a
// Windows desktop starts them.

// The environment of a Windows program on a display: Wine's prefix, none of its debugging
// channels, no offer to install Mono or Gecko (nothing here needs them), and no Qt platform
// chosen for it (the Windows build chooses its own).
QProcessEnvironment wineEnvironment(QProcessEnvironment env);

// Runs a Wine tool of the prefix to its end (wineboot, wineserver). Throws std::runtime_error.
void runWineTool(const QString &tool, const QStringList &arguments);

// Makes the prefix unless it is made; safe from several test programs at once (the first one
// makes it, the others wait and find it ready). Its first start takes many seconds.
void makeWinePrefix();

// Ends whatever still runs in the prefix (Wine's own services, a helper).
void endWinePrefix();

// A Linux path as a Windows program of the prefix names it: drive Z: is the root.
QString windowsPath(const QString &path);

// Copies the Windows updater into the installation with what a maker ships beside it: the Qt and
// library DLLs, the platform plugins, the picture plugin; a file already there is left as it is.
// Throws std::runtime_error.
void copyWindowsUpdater(const TempInstall &install);

// Wine starts slower than a Linux program, more so while its prefix settles.
constexpr int WindowWaitMs = 60000;
constexpr int BoxWaitMs = 30000;
constexpr int EndWaitMs = 20000;

// A Windows program run by Wine from the Linux side. What is still running at the end is killed.
class WineProcess {
public:
    // Throws std::runtime_error when wine does not start.
    WineProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                const QString &workingDirectory);
    ~WineProcess() { kill(); }
    WineProcess(const WineProcess &) = delete;
    WineProcess &operator=(const WineProcess &) = delete;

    // Wine runs the Windows program in the process it was started as: its windows say this id.
    qint64 pid() const { return m_process.processId(); }
    bool waitForEnd(int ms);
    // The Windows exit code of a program that ended, -1 for a crash or a kill.
    int exitCode() const;
    // The next line it writes, waiting up to `ms`.
    QByteArray readLine(int ms);
    void closeInput() { m_process.closeWriteChannel(); }
    void kill();

private:
    QProcess m_process;
};

// The test's helper of the Windows build (TEST_WINDOWS_HOLD_FILE) that opens a file for reading
// and writing and keeps it until its input ends: another Windows program holding a file of the
// product. It lets others read the file, as a running program lets them read its own, or shares
// nothing at all.
class WindowsHolder {
public:
    enum Sharing { OthersMayRead, Nothing };
    WindowsHolder(const QString &path, Sharing sharing, const QProcessEnvironment &environment);
    bool held() const { return m_held; }
    // Closes the file: the holder ends.
    bool release();

private:
    WineProcess m_process;
    bool m_held = false;
};
