#!/usr/bin/python3
"""A proxy for the tests that writes down every request it is asked to carry.

Listens on 127.0.0.1 (the port printed as the first line of stdout) and speaks both kinds of
proxy an office uses:
  - HTTP: CONNECT host:port opens a tunnel (HTTPS, or FTP when asked to tunnel); a request in
    absolute form (GET http://host:port/path HTTP/1.1) is passed on to that server.
  - SOCKS5 (the first byte of the connection is 5): CONNECT to an IPv4 address or a name.
Only 127.0.0.1 and localhost are reached; anything else is refused (502, or SOCKS reply 2).

With --auth USER:PASSWORD every request must carry those credentials (Proxy-Authorization:
Basic for HTTP, the user/password method for SOCKS5); without them HTTP gets 407.

Appends one JSON line per request to --log:
    {"kind": "CONNECT", "target": "127.0.0.1:8080", "user": "office"}
    {"kind": "GET", "target": "http://127.0.0.1:8080/UpdateInfo.txt", "user": ""}
    {"kind": "SOCKS5", "target": "127.0.0.1:2121", "user": "office"}
    {"kind": "refused", "target": "...", "user": "..."}   (407: wrong or no credentials)
The password is never written down.
"""
import argparse
import base64
import json
import socket
import struct
import sys
import threading
import urllib.parse

from server_lifetime import exit_with_parent, listen_on_loopback
from socket_pipe import tunnel

log_lock = threading.Lock()
args = None
LOCAL_HOSTS = ("127.0.0.1", "localhost")


def log(kind, target, user):
    with log_lock, open(args.log, "a", encoding="utf-8") as f:
        f.write(json.dumps({"kind": kind, "target": target, "user": user}) + "\n")


def connect_local(host, port):
    if host not in LOCAL_HOSTS:
        return None
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=10)
    except OSError:
        return None


def credentials_ok(user, password):
    if args.auth is None:
        return True
    want_user, _, want_password = args.auth.partition(":")
    return user == want_user and password == want_password


def read_head(conn, first):
    data = first
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def serve_http(conn, first):
    head, rest = read_head(conn, first)
    if head is None:
        conn.close()
        return
    lines = head.split("\r\n")
    method, target, version = (lines[0].split(" ") + ["", ""])[:3]
    headers = []
    user, password = "", None
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "proxy-authorization":
            scheme, _, token = value.strip().partition(" ")
            if scheme.lower() == "basic":
                decoded = base64.b64decode(token).decode("utf-8", "replace")
                user, _, password = decoded.partition(":")
            continue
        if name.strip().lower() in ("proxy-connection", "connection", "keep-alive"):
            continue
        headers.append(line)

    if not credentials_ok(user, password or ""):
        log("refused", target, user)
        conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                     b"Proxy-Authenticate: Basic realm=\"office\"\r\nContent-Length: 0\r\n\r\n")
        # The client asks again on the same connection, now with its credentials.
        serve_http(conn, rest)
        return

    if method == "CONNECT":
        host, _, port = target.rpartition(":")
        log("CONNECT", target, user)
        upstream = connect_local(host.strip("[]"), int(port or 0))
        if upstream is None:
            conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            conn.close()
            return
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        tunnel(conn, upstream, b"")
        return

    log(method, target, user)
    url = urllib.parse.urlsplit(target)
    upstream = connect_local(url.hostname or "", url.port or 80) if url.scheme == "http" else None
    if upstream is None:
        conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        conn.close()
        return
    path = url.path or "/"
    if url.query:
        path += "?" + url.query
    request = "%s %s %s\r\n%s\r\nConnection: close\r\n\r\n" % (method, path, version, "\r\n".join(headers))
    # One request per connection: the reply ends when the server closes.
    tunnel(conn, upstream, request.encode("latin-1") + rest)


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise OSError("closed")
        data += chunk
    return data


def serve_socks5(conn, first):
    try:
        data = first + recv_exact(conn, max(0, 2 - len(first)))
        count = data[1]
        methods = data[2:] + recv_exact(conn, count - len(data[2:]))
        user, password = "", ""
        if args.auth is not None:
            if 2 not in methods:
                conn.sendall(b"\x05\xff")
                log("refused", "", "")
                conn.close()
                return
            conn.sendall(b"\x05\x02")
            recv_exact(conn, 1)
            user = recv_exact(conn, recv_exact(conn, 1)[0]).decode("utf-8", "replace")
            password = recv_exact(conn, recv_exact(conn, 1)[0]).decode("utf-8", "replace")
            if not credentials_ok(user, password):
                conn.sendall(b"\x01\x01")
                log("refused", "", user)
                conn.close()
                return
            conn.sendall(b"\x01\x00")
        else:
            conn.sendall(b"\x05\x00")
        _, command, _, kind = recv_exact(conn, 4)
        if kind == 1:
            host = socket.inet_ntoa(recv_exact(conn, 4))
        elif kind == 3:
            host = recv_exact(conn, recv_exact(conn, 1)[0]).decode("ascii", "replace")
        else:
            host = "?"
            recv_exact(conn, 16)
        port = struct.unpack("!H", recv_exact(conn, 2))[0]
        log("SOCKS5", "%s:%d" % (host, port), user)
        upstream = connect_local(host, port) if command == 1 else None
        if upstream is None:
            conn.sendall(b"\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00")
            conn.close()
            return
        bound_host, bound_port = upstream.getsockname()
        conn.sendall(b"\x05\x00\x00\x01" + socket.inet_aton(bound_host) + struct.pack("!H", bound_port))
        tunnel(conn, upstream)
    except OSError:
        conn.close()


def serve(conn):
    try:
        first = conn.recv(1)
    except OSError:
        conn.close()
        return
    if not first:
        conn.close()
    elif first == b"\x05":
        serve_socks5(conn, first)
    else:
        serve_http(conn, first)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--auth")
    args = parser.parse_args()

    exit_with_parent()
    server = listen_on_loopback()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
