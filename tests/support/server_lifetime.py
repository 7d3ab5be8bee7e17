"""Shared by the test servers: a server started by a test lives no longer than that test."""
import os
import socket
import stat
import sys
import threading


def exit_with_parent():
    """Ends the server when the test that started it goes, even by a crash or a kill: the
    test holds our stdin pipe open for as long as it lives. Started by hand (stdin a terminal
    or a file), the server runs until it is stopped."""
    if not stat.S_ISFIFO(os.fstat(0).st_mode):
        return

    def watch():
        while sys.stdin.buffer.read(65536):
            pass
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def listen_on_loopback():
    """A listening socket on a free port of 127.0.0.1, whose number goes to stdout for the test
    that started the server."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    return server
