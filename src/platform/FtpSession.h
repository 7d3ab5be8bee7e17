#pragma once

#include "NetworkSettings.h"
#include "StopToken.h"

#include <QString>
#include <functional>

namespace platform {

// An FTP client session that keeps one login for a whole run. Every operation blocks the
// caller but processes the thread's events while it waits, so the window stays alive.
// Transfers are binary. The password is never logged or put into a URL.
class FtpSession {
public:
    FtpSession();
    ~FtpSession();
    FtpSession(const FtpSession &) = delete;
    FtpSession &operator=(const FtpSession &) = delete;

    // Connection settings, read by connect().
    QString Host;
    int Port = 21;
    QString Username;
    QString Password;
    bool Passive = true;
    // The proxy and the slowest a transfer may go; read by connect(). Only a proxy Config.ini
    // names carries FTP (then always in passive mode); one from the environment never does.
    NetworkSettings Network;

    // Called during get() with the bytes received so far of the current file (from 0).
    std::function<void(qint64)> OnWork;
    // Asked while any operation waits on the network (connecting, logging in, changing the
    // directory, asking a size, transferring); once it is tripped the operation stops at once,
    // drops the connection and throws NetworkError (size() returns -1).
    const StopToken *Stop = nullptr;

    // Opens the control connection and logs in. Throws NetworkError.
    void connect();
    // Changes the remote directory; an empty directory keeps the login directory.
    // Throws NetworkError.
    void changeDir(const QString &dir);
    // The size in bytes of a file in the current directory, or -1 when the server gives none.
    // Never throws.
    qint64 size(const QString &name);
    // Fetches a file of the current directory into destPath, replacing what is there. No more
    // than maxBytes are ever written: a longer file is cut off there and throws
    // FileTooLargeError. Throws NetworkError (also for a local file that cannot be written, and
    // when the transfer was stopped by disconnect()).
    void get(const QString &name, const QString &destPath, qint64 maxBytes);
    // Says goodbye to the server and closes the connection; harmless when not connected.
    // Called from OnWork, it stops the transfer under way at once. Waits at most a second for
    // the server's answer to the goodbye.
    void disconnect();

    bool connected() const;

private:
    struct Impl;
    Impl *d;
};

} // namespace platform
