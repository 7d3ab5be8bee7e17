#!/usr/bin/env python3
"""Starts programs of this machine (the test servers, nginx, openssl) for test programs that
cannot: a Windows test program under Wine cannot start a Linux program, but it can connect to
127.0.0.1. CTest starts this broker before such tests and stops it after them.

    host_programs.py start PORT_FILE   runs the broker in the background; PORT_FILE then holds
                                       "<port> <pid>"
    host_programs.py stop PORT_FILE    ends it, and every program it started

One connection per program. The test sends one line of JSON:
    {"program": ..., "arguments": [...], "errorFile": path or null, "mergeErrors": bool,
     "input": its standard input in base64, then its end; without any, the input stays open
     until the program ends (the test servers end when it closes)}
and the broker answers in frames (a type byte, a 4-byte big-endian length, the payload):
    s <pid>          started            e <message>     could not start; the connection ends
    o <bytes>        the program's output
    x <exit status>  it ended (negative: the signal that ended it); the connection ends
The test may send "t" (SIGTERM) or "k" (SIGKILL); a connection closed by the test kills the
program, so that a test that dies leaves nothing running.
"""
import base64
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

# A broker nobody stopped (ctest killed) ends by itself after this long without a connection.
IDLE_SECONDS = 3 * 3600


def send_frame(sock, kind, payload):
    sock.sendall(kind + struct.pack(">I", len(payload)) + payload)


def read_request(sock):
    data = b""
    while b"\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
    return json.loads(data.split(b"\n", 1)[0])


def signal_group(process, number):
    if process.returncode is not None:
        return  # reaped: its group's number may be another's now
    try:
        os.killpg(process.pid, number)
    except (ProcessLookupError, PermissionError):
        pass


def feed(process, data):
    try:
        process.stdin.write(data)
        process.stdin.close()
    except OSError:
        pass  # it ended without reading


class Broker:
    def __init__(self):
        self.lock = threading.Lock()
        self.running = set()
        self.last_use = time.monotonic()

    def serve(self, conn):
        process = None
        try:
            request = read_request(conn)
            if request is None:
                return
            error_file = request.get("errorFile")
            if error_file:
                stderr = open(error_file, "wb")
            elif request.get("mergeErrors"):
                stderr = subprocess.STDOUT
            else:
                stderr = subprocess.DEVNULL
            try:
                process = subprocess.Popen([request["program"]] + request.get("arguments", []),
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=stderr, start_new_session=True)
            except OSError as error:
                send_frame(conn, b"e", f"{request['program']}: {error}".encode())
                return
            finally:
                if error_file:
                    stderr.close()
            with self.lock:
                self.running.add(process)
            given = base64.b64decode(request.get("input", ""))
            if given:
                threading.Thread(target=feed, args=(process, given), daemon=True).start()
            send_frame(conn, b"s", str(process.pid).encode())
            threading.Thread(target=self.obey, args=(conn, process), daemon=True).start()
            while True:
                chunk = os.read(process.stdout.fileno(), 65536)
                if not chunk:
                    break
                send_frame(conn, b"o", chunk)
            status = process.wait()
            send_frame(conn, b"x", str(status).encode())
        except OSError:
            # The test went away: its program goes with it.
            if process is not None:
                signal_group(process, signal.SIGKILL)
        finally:
            if process is not None:
                process.wait()
                with self.lock:
                    self.running.discard(process)
            conn.close()
            self.last_use = time.monotonic()

    def obey(self, conn, process):
        try:
            while True:
                command = conn.recv(1)
                if command == b"t":
                    signal_group(process, signal.SIGTERM)
                elif command == b"k" or not command:
                    signal_group(process, signal.SIGKILL)
                    if not command:
                        return
        except OSError:
            signal_group(process, signal.SIGKILL)

    def end(self, *_):
        with self.lock:
            for process in self.running:
                signal_group(process, signal.SIGKILL)
        os._exit(0)


def start(port_file):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    if os.fork():
        listener.close()
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if time.monotonic() > deadline:
                print("host_programs.py: the broker did not start", file=sys.stderr)
                return 1
            time.sleep(0.02)
        return 0
    os.setsid()
    broker = Broker()
    signal.signal(signal.SIGTERM, broker.end)
    # Written whole, once listening: a test that finds the file can connect.
    temporary = port_file + ".new"
    with open(temporary, "w") as f:
        f.write(f"{listener.getsockname()[1]} {os.getpid()}\n")
    os.replace(temporary, port_file)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    listener.settimeout(60)
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            if not broker.running and time.monotonic() - broker.last_use > IDLE_SECONDS:
                broker.end()
            continue
        broker.last_use = time.monotonic()
        conn.settimeout(None)
        threading.Thread(target=broker.serve, args=(conn,), daemon=True).start()


def stop(port_file):
    try:
        with open(port_file) as f:
            pid = int(f.read().split()[1])
    except (OSError, IndexError, ValueError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.remove(port_file)
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "start":
        stop(sys.argv[2])  # one left by a run that ended without stopping it
        return start(sys.argv[2])
    return stop(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
