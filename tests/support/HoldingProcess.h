#pragma once

#include <QProcess>
#include <QString>

// Another process that holds a file open, as a running program or an editor would, until the
// object ends or release() is called: on Linux a shell, on Windows a Windows program that lets
// others read the file but not write, rename or delete it.
class HoldingProcess {
public:
    explicit HoldingProcess(const QString &path); // throws std::runtime_error when it cannot hold it
    ~HoldingProcess();
    HoldingProcess(const HoldingProcess &) = delete;
    HoldingProcess &operator=(const HoldingProcess &) = delete;

    void release();
    qint64 processId() const { return m_processId; }
    // The holder's program as the system names it to whoever asks who holds the file.
    static QString programName();

private:
    QProcess m_process;
    qint64 m_processId = 0;
};
