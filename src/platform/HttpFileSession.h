#pragma once

#include "NetworkSettings.h"
#include "StopToken.h"

#include <QString>
#include <functional>

namespace platform {

// Fetches files over HTTP or HTTPS one after another on one connection (kept alive; HTTP/2 over
// TLS where the server offers it). Every operation blocks the caller but processes the thread's
// events while it waits, so the window stays alive.
//
// A fetch that is interrupted (the connection lost, the program stopped or killed) leaves the
// bytes it received in the destination file, with a record of the address and the server's
// validator (ETag or Last-Modified) beside it. The next fetch of the same address into the same
// file asks only for the rest, with a Range request guarded by If-Range; a server that answers
// with the whole file instead (it does not serve ranges, or the file changed) starts it over.
class HttpFileSession {
public:
    HttpFileSession();
    ~HttpFileSession();
    HttpFileSession(const HttpFileSession &) = delete;
    HttpFileSession &operator=(const HttpFileSession &) = delete;

    // Called during get() with the bytes of the file there are so far (a resumed part included).
    std::function<void(qint64)> OnWork;
    // Called during get() once the server has said how large the whole file is.
    std::function<void(qint64)> OnSize;
    // Asked while a fetch waits; once it is tripped the fetch stops at once and throws.
    const StopToken *Stop = nullptr;
    // The proxy, the slowest a file may arrive, the certificates to trust.
    NetworkSettings Network;

    // Fetches an http or https address into destPath (redirects only to http or https). A file
    // larger than maxBytes is cut off and counts as a failure. Throws NetworkError, keeping what
    // arrived for the next attempt where the server allows it to be resumed.
    void get(const QString &url, const QString &destPath, qint64 maxBytes);
    // Drops the connection; harmless when there is none. Called from OnWork, it stops the fetch.
    void close();

    // The record kept beside an interrupted file, and removing both.
    static QString recordPath(const QString &destPath);
    static void forget(const QString &destPath);

private:
    struct Impl;
    Impl *d;
};

} // namespace platform
