#!/usr/bin/python3
"""A proxy for the tests that cuts connections off, as a lost connection would.

Listens on 127.0.0.1 (the port printed as the first line of stdout) and forwards every
connection to 127.0.0.1:--upstream. The first --cuts connections are closed after --bytes bytes
of the server's answer (headers included); later ones pass whole.
"""
import argparse
import socket
import sys
import threading

from server_lifetime import exit_with_parent, listen_on_loopback

lock = threading.Lock()


def pipe(source, target, limit):
    """Copies until the end, or until `limit` bytes when it is not None; then closes both."""
    sent = 0
    try:
        while limit is None or sent < limit:
            chunk = source.recv(65536 if limit is None else min(65536, limit - sent))
            if not chunk:
                break
            target.sendall(chunk)
            sent += len(chunk)
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--bytes", type=int, required=True)
    parser.add_argument("--cuts", type=int, default=1)
    args = parser.parse_args()

    exit_with_parent()
    server = listen_on_loopback()
    cuts_left = args.cuts
    while True:
        client, _ = server.accept()
        upstream = socket.create_connection(("127.0.0.1", args.upstream))
        with lock:
            limit = args.bytes if cuts_left > 0 else None
            cuts_left -= 1
        threading.Thread(target=pipe, args=(client, upstream, None), daemon=True).start()
        threading.Thread(target=pipe, args=(upstream, client, limit), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
