#!/usr/bin/python3
"""An FTP server for the tests that misbehaves on request, on 127.0.0.1.

Prints the port it listens on as the first line of stdout. Serves the files of --root (passive
mode only, binary transfers) to any user and password, and misbehaves as the --fault options
say (several may be given):

  silent          accepts the connection and never sends its greeting
  no-quit         never answers QUIT (and keeps the connection open)
  refuse-size     answers SIZE with 550
  size=VALUE      answers SIZE with "213 VALUE" whatever the file (1, -5, 1125899906842624, abc)
  trickle=N       sends file data at N bytes per second
  drop-half       closes the data connection after half of the file
  retr-550        answers RETR with 550
  close-after-login  closes the control connection right after a successful login

Appends every command it receives to --log, one per line (PASS shown as "PASS ******").
"""
import argparse
import os
import socket
import sys
import threading
import time

from server_lifetime import exit_with_parent, listen_on_loopback

log_lock = threading.Lock()


class Session(threading.Thread):
    def __init__(self, conn, args, faults):
        super().__init__(daemon=True)
        self.conn = conn
        self.args = args
        self.faults = faults
        self.cwd = ""
        self.passive = None

    def send(self, line):
        self.conn.sendall((line + "\r\n").encode("utf-8"))

    def log(self, line):
        with log_lock, open(self.args.log, "a", encoding="utf-8", errors="replace") as f:
            f.write(line + "\n")

    def path_of(self, name):
        """The file or directory a name means, or None when it would leave the root."""
        root = os.path.realpath(self.args.root)
        base = root if name.startswith("/") else os.path.join(root, self.cwd)
        full = os.path.realpath(os.path.join(base, name.lstrip("/")))
        if full != root and not full.startswith(root + os.sep):
            return None
        return full

    def fault_value(self, name):
        for fault in self.faults:
            if fault.startswith(name + "="):
                return fault.split("=", 1)[1]
        return None

    def run(self):
        try:
            self.serve()
        except OSError:
            pass
        finally:
            try:
                self.conn.close()
            except OSError:
                pass

    def serve(self):
        if "silent" in self.faults:
            while self.conn.recv(4096):
                pass
            return
        self.send("220 Orvendal fault server ready.")
        reader = self.conn.makefile("rb")
        while True:
            raw = reader.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            self.log("PASS ******" if verb == "PASS" else line)
            if not self.command(verb, arg):
                return

    def command(self, verb, arg):
        if verb == "USER":
            self.send("331 Password please.")
        elif verb == "PASS":
            self.send("230 Logged in.")
            if "close-after-login" in self.faults:
                return False
        elif verb == "PWD":
            self.send('257 "/%s" is the current directory.' % self.cwd)
        elif verb == "CWD":
            target = self.path_of(arg)
            if target and os.path.isdir(target):
                relative = os.path.relpath(target, os.path.realpath(self.args.root))
                self.cwd = "" if relative == "." else relative
                self.send("250 Directory changed.")
            else:
                self.send("550 No such directory.")
        elif verb == "TYPE":
            self.send("200 Type set.")
        elif verb == "SIZE":
            self.size(arg)
        elif verb == "EPSV":
            self.open_passive()
            self.send("229 Entering extended passive mode (|||%d|)." % self.passive.getsockname()[1])
        elif verb == "PASV":
            self.open_passive()
            port = self.passive.getsockname()[1]
            self.send("227 Entering passive mode (127,0,0,1,%d,%d)." % (port >> 8, port & 255))
        elif verb == "REST":
            self.send("350 Restarting at %s." % arg)
        elif verb == "RETR":
            self.retrieve(arg)
        elif verb == "QUIT":
            if "no-quit" in self.faults:
                while self.conn.recv(4096):
                    pass
                return False
            self.send("221 Goodbye.")
            return False
        elif verb == "NOOP":
            self.send("200 OK.")
        else:
            self.send("502 Not implemented.")
        return True

    def size(self, name):
        told = self.fault_value("size")
        if "refuse-size" in self.faults:
            self.send("550 SIZE not allowed here.")
        elif told is not None:
            self.send("213 %s" % told)
        else:
            path = self.path_of(name)
            if path and os.path.isfile(path):
                self.send("213 %d" % os.path.getsize(path))
            else:
                self.send("550 No such file.")

    def open_passive(self):
        if self.passive:
            self.passive.close()
        self.passive = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.passive.bind(("127.0.0.1", 0))
        self.passive.listen(1)

    def retrieve(self, name):
        path = self.path_of(name)
        if "retr-550" in self.faults or not path or not os.path.isfile(path) or not self.passive:
            self.send("550 Cannot send that file.")
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send("150 Opening binary connection.")
        data_conn, _ = self.passive.accept()
        self.passive.close()
        self.passive = None
        try:
            rate = self.fault_value("trickle")
            limit = len(data) // 2 if "drop-half" in self.faults else len(data)
            if rate:
                for i in range(limit):
                    data_conn.sendall(data[i:i + 1])
                    time.sleep(1.0 / float(rate))
            else:
                data_conn.sendall(data[:limit])
        except OSError:
            pass
        finally:
            data_conn.close()
        if limit < len(data):
            self.send("426 Connection closed; transfer aborted.")
        else:
            self.send("226 Transfer complete.")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--fault", action="append", default=[])
    args = parser.parse_args()

    exit_with_parent()
    server = listen_on_loopback()
    while True:
        conn, _ = server.accept()
        Session(conn, args, args.fault).start()


if __name__ == "__main__":
    sys.exit(main())
