#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// A program of the machine the tests run on: the Python servers, nginx, openssl. A Linux test
// starts it as its own child. A Windows test under Wine cannot start a Linux program, so there
// the tests' broker (host_programs.py, started by CTest beside those tests) starts it, and its
// output comes over a loopback connection.
struct HostProcessOptions {
    QString errorFile = {};   // where its standard error goes; when empty, to the test's own
                              // (on Linux; nowhere under Wine)
    bool mergeErrors = false; // its standard error read with its output instead
    QByteArray input = {};    // its standard input, whole, then its end; without any, the input
                              // stays open for as long as the object lives (the test servers
                              // end when it closes)
};

class HostProcess {
public:
    HostProcess();
    ~HostProcess(); // kills it when it still runs
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // Throws std::runtime_error when it cannot be started.
    void start(const QString &program, const QStringList &arguments, const HostProcessOptions &options = {});
    // The next line of its output without its end, waiting up to `ms`; none when it ended, or
    // the time ran out, before a whole line came.
    std::optional<QByteArray> readLine(int ms);
    // Its output that nobody read yet.
    QByteArray readAll();
    bool running();
    // Asks it to end (SIGTERM), or ends it (SIGKILL); each waits up to 5 s for the end.
    void terminate();
    void kill();
    bool waitForFinished(int ms);
    // Its exit code, or -1 when a signal ended it.
    int exitCode() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The name on the test machine's own file system of a file a test names: the same name on
// Linux, the Unix name of a Windows path under Wine. For the paths handed to a HostProcess.
QString hostPath(const QString &path);

// Whether the tests run under Wine rather than on Windows itself (never on Linux): for what Wine
// does not do as Windows does.
bool runsUnderWine();
