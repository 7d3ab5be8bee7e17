#pragma once

#include <QByteArray>
#include <QtGlobal>

// A TCP connection to a port on 127.0.0.1, in plain sockets: the Qt for Windows the tests build
// with has no network module.
class LoopbackSocket {
public:
    LoopbackSocket() = default;
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;

    // False when nobody listens there (on loopback, that is known at once).
    bool connectTo(quint16 port);
    bool send(const QByteArray &bytes);
    // What arrives within `ms` (empty when nothing did); `closed` turns true once the other end
    // has closed and everything it sent was received.
    QByteArray receive(int ms, bool &closed);
    void close();

    // A port nobody listens on now, for a server about to take it.
    static quint16 freePort();
    // Whether something listens on the port.
    static bool accepts(quint16 port);

private:
    qintptr m_socket = -1;
};
