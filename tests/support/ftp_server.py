#!/usr/bin/python3
"""FTP server for the tests (pyftpdlib): one user, one home directory, on 127.0.0.1.

Prints the port it listens on as the first line of stdout. Appends every command it receives
to the log file, one per line, as sent ("USER name", "CWD dir", "RETR file"), except that the
password of PASS is replaced by asterisks.

Options: --throttle N sends file data at N bytes per second, steadily (slow transfers);
--refuse-size answers SIZE with 550 as a server in ASCII mode would; --auth-delay S waits S
seconds before answering a wrong password (pyftpdlib's own default is 3).
"""
import argparse
import logging
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

from server_lifetime import exit_with_parent

log_lock = threading.Lock()


def make_throttled(bytes_per_second):
    """A data channel that sends steadily, a tenth of a second's worth at a time, as a slow
    link would; pyftpdlib's own throttle sends a second's worth at once and then sleeps."""
    slice_bytes = max(1, bytes_per_second // 10)

    class Throttled(ThrottledDTPHandler):
        write_limit = bytes_per_second

        def __init__(self, sock, cmd_channel):
            super().__init__(sock, cmd_channel)
            self.ac_out_buffer_size = slice_bytes
            self._started = None
            self._sent = 0

        def _throttle_bandwidth(self, len_chunk, max_speed):
            now = time.monotonic()
            if self._started is None:
                self._started = now
            self._sent += len_chunk
            ahead = self._sent / max_speed - (now - self._started)
            if ahead <= 0:
                return

            def unsleep():
                self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

            self.del_channel()
            self._cancel_throttler()
            self._throttler = self.ioloop.call_later(ahead, unsleep, _errback=self.handle_error)

    return Throttled


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="home directory of the user")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True, help="file that gets one line per command")
    parser.add_argument("--throttle", type=int, default=0, help="bytes per second for downloads")
    parser.add_argument("--refuse-size", action="store_true", help="answer SIZE with 550")
    parser.add_argument("--auth-delay", type=float, default=3.0)
    args = parser.parse_args()

    # pyftpdlib logs every command to stderr unless its logger is already set up.
    logger = logging.getLogger("pyftpdlib")
    logger.addHandler(logging.NullHandler())
    logger.setLevel(logging.WARNING)
    logger.propagate = False

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            logged = "PASS ******" if cmd == "PASS" else line
            with log_lock, open(args.log, "a", encoding="utf-8", errors="replace") as log:
                log.write(logged + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_SIZE(self, path):
            if args.refuse_size:
                self.respond("550 SIZE not allowed here.")
                return
            return super().ftp_SIZE(path)

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = args.auth_delay
    Handler.banner = "Orvendal test FTP server ready."
    Handler.masquerade_address = None
    if args.throttle > 0:
        Handler.dtp_handler = make_throttled(args.throttle)

    exit_with_parent()
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
