"""Shared by the test servers: a server started by a test lives no longer than that test."""
import os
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
