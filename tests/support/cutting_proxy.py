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
from socket_pipe import tunnel

lock = threading.Lock()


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
        threading.Thread(target=tunnel, args=(client, upstream, b"", limit), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
