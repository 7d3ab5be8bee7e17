#include "LoopbackSocket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using Native = SOCKET;
using Length = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using Native = int;
using Length = socklen_t;
#endif

namespace {
#ifdef _WIN32
void closeNative(qintptr s) {
    closesocket(Native(s));
}
qintptr newSocket() {
    // Winsock must be started before the first socket is made; the static does it once for the
    // process.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const Native s = started ? ::socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
    return s == INVALID_SOCKET ? -1 : qintptr(s);
}
#else
void closeNative(qintptr s) {
    ::close(Native(s));
}
qintptr newSocket() {
    return ::socket(AF_INET, SOCK_STREAM, 0);
}
#endif

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool readable(qintptr s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Native(s), &set);
    // 1500 ms becomes 1 s and 500000 µs; the second field must stay below a million.
    timeval timeout{ms / 1000, (ms % 1000) * 1000};
    return ::select(int(s) + 1, &set, nullptr, nullptr, &timeout) > 0;
}
} // namespace

LoopbackSocket::~LoopbackSocket() {
    close();
}

bool LoopbackSocket::connectTo(quint16 port) {
    // Drops an earlier connection, so the object can be used again without leaking its socket.
    close();
    m_socket = newSocket();
    if (m_socket < 0)
        return false;
    const sockaddr_in address = loopback(port);
    if (::connect(Native(m_socket), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

bool LoopbackSocket::send(const QByteArray &bytes) {
    qsizetype sent = 0;
    while (m_socket >= 0 && sent < bytes.size()) {
        // The system may take only part of the bytes; the loop goes on from `sent`.
        const auto n = ::send(Native(m_socket), bytes.constData() + sent, int(bytes.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += n;
    }
    return m_socket >= 0;
}

QByteArray LoopbackSocket::receive(int ms, bool &closed) {
    closed = m_socket < 0;
    if (closed || !readable(m_socket, ms))
        return {};
    char buffer[65536];
    const auto n = ::recv(Native(m_socket), buffer, int(sizeof buffer), 0);
    // 0 means the other end closed, a negative value an error; both are reported as closed. The
    // socket itself is kept until close().
    if (n <= 0) {
        closed = true;
        return {};
    }
    return QByteArray(buffer, n);
}

void LoopbackSocket::close() {
    if (m_socket >= 0)
        closeNative(m_socket);
    m_socket = -1;
}

quint16 LoopbackSocket::freePort() {
    const qintptr s = newSocket();
    // Port 0 lets the system choose a free one at bind(); getsockname() then tells which.
    sockaddr_in address = loopback(0);
    Length length = sizeof address;
    const bool ok = s >= 0 &&
                    ::bind(Native(s), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                    ::getsockname(Native(s), reinterpret_cast<sockaddr *>(&address), &length) == 0;
    if (s >= 0)
        closeNative(s);
    return ok ? ntohs(address.sin_port) : 0;
}

bool LoopbackSocket::accepts(quint16 port) {
    // The probe's destructor closes the connection again, so the server sees one that brings no
    // data.
    LoopbackSocket probe;
    return probe.connectTo(port);
}
