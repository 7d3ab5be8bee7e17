#!/usr/bin/python3
"""HTTP server for the tests: serves one directory on 127.0.0.1.

Prints the port it listens on as the first line of stdout. Appends one JSON line per request
to the log file: {"request": "GET /x HTTP/1.1", "headers": {...}}.

An optional JSON config file, read again on every request so a test can change it at any
time, overrides single paths:
    {"/UpdateInfo.txt": {"status": 404},
     "/old": {"status": 302, "headers": {"Location": "/new"}},
     "/slow": {"delay": 1.5},
     "/raw": {"body": "text", "headers": {"Set-Cookie": "a=b"}},
     "/big": {"no_length": true},
     "/drip": {"drip": 5},
     "/huge": {"generate": 1073741824, "no_length": true},
     "/bomb": {"gzip_bomb": 1073741824, "headers": {"Content-Encoding": "gzip"}}}
"status" replies with that status (a body from "body", or the file when there is one);
"delay" waits that many seconds before answering; "headers" adds reply headers; "body" (text) or
"body_base64" (bytes) gives the reply body instead of the file; "no_length" sends the file without Content-Length and
closes the connection at its end; "drip" sends the body one byte at a time, that many seconds
apart; "generate" sends that many bytes of a repeating pattern, made as they are sent, never
stored; "gzip_bomb" sends the gzip compression of that many zero bytes (about a thousandth of
their size, made once and kept).
"""
import argparse
import base64
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse
import zlib

from server_lifetime import exit_with_parent

log_lock = threading.Lock()
bombs = {}
bombs_lock = threading.Lock()
CHUNK = 1 << 20


def gzip_bomb(size):
    """The gzip compression of `size` zero bytes, made the first time it is asked for."""
    with bombs_lock:
        if size not in bombs:
            packer = zlib.compressobj(9, zlib.DEFLATED, 31)
            zeros = bytes(CHUNK)
            parts = [packer.compress(zeros[:min(CHUNK, size - done)]) for done in range(0, size, CHUNK)]
            parts.append(packer.flush())
            bombs[size] = b"".join(parts)
        return bombs[size]


def generated(size):
    """`size` bytes of a repeating pattern, a chunk at a time."""
    pattern = bytes(range(256)) * (CHUNK // 256)
    for done in range(0, size, CHUNK):
        yield pattern[:min(CHUNK, size - done)]


def make_handler(root, log_path, config_path):
    class Handler(http.server.SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def log_message(self, format, *args):
            pass  # the request log below is the only record

        def record(self):
            entry = {"request": self.requestline, "headers": dict(self.headers.items())}
            with log_lock, open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

        def route(self):
            if not config_path or not os.path.exists(config_path):
                return {}
            try:
                with open(config_path, encoding="utf-8") as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                return {}
            path = urllib.parse.urlsplit(self.path).path
            return routes.get(path, {})

        def file_path(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            full = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if full != os.path.realpath(root) and not full.startswith(os.path.realpath(root) + os.sep):
                return None
            return full if os.path.isfile(full) else None

        def reply(self, head_only):
            self.record()
            route = self.route()
            if route.get("delay"):
                time.sleep(float(route["delay"]))
            extra = route.get("headers", {})
            if not (set(route) & {"status", "body", "body_base64", "no_length", "headers", "drip", "generate",
                                  "gzip_bomb"}):
                return super().do_HEAD() if head_only else super().do_GET()

            status = int(route.get("status", 200))
            body = route.get("body")
            if body is not None:
                body = body.encode("utf-8")
            elif "body_base64" in route:
                body = base64.b64decode(route["body_base64"])
            elif "gzip_bomb" in route:
                body = gzip_bomb(int(route["gzip_bomb"]))
            if "generate" in route:
                return self.send_generated(status, extra, int(route["generate"]), route.get("no_length"), head_only)
            file_path = None if body is not None else self.file_path()
            if body is None and file_path is None and status == 200:
                status = 404
            if body is not None:
                data = body
            elif file_path is not None:
                with open(file_path, "rb") as f:
                    data = f.read()
            else:
                data = b""
            self.send_response(status)
            for name, value in extra.items():
                self.send_header(name, value)
            self.send_header("Content-Type", "application/octet-stream")
            if route.get("no_length"):
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if not head_only:
                try:
                    if route.get("drip"):
                        for i in range(len(data)):
                            self.wfile.write(data[i:i + 1])
                            self.wfile.flush()
                            time.sleep(float(route["drip"]))
                    else:
                        self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass

        def send_generated(self, status, extra, size, no_length, head_only):
            self.send_response(status)
            for name, value in extra.items():
                self.send_header(name, value)
            self.send_header("Content-Type", "application/octet-stream")
            if no_length:
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(size))
            self.end_headers()
            if head_only:
                return
            try:
                for chunk in generated(size):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

        def do_GET(self):
            self.reply(False)

        def do_HEAD(self):
            self.reply(True)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="directory to serve")
    parser.add_argument("--log", required=True, help="file that gets one JSON line per request")
    parser.add_argument("--config", default="", help="JSON file of per-path overrides")
    args = parser.parse_args()

    exit_with_parent()
    handler = make_handler(os.path.abspath(args.root), args.log, args.config)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
