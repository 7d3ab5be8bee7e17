#!/usr/bin/python3
"""Benchmarks of the shipped updater against standard tools doing the same work.

Every measured updater is the built orvendal-updater copied into an installation of its own,
run as Orvendal runs it ("hide": a silent run that starts by itself), against servers on
127.0.0.1 that this script starts and stops. Each line runs the updater (A) and its reference
(B) in turn, A/B/A/B, one pair after the other, and reports the ratio of each pair, the median
over the pairs with the lowest and highest, and the load average before and after the line.

What is timed is the work a line is about, on both sides:
- the updater: from the moment its request for the manifest reaches the server to the moment
  the process has ended, less the pauses the run makes by design in between (its start-up and
  the start-up timer come before the request, and are the start-up line's business);
- a reference: its whole process as hyperfine times it (no shell in between), less the same
  program started on an empty input in the same hyperfine call (its start-up).
Beside the work, what a user waits: the wall time of the updater's silent run from its start to
its end, and on the download lines of a visible run ("show run") from its start to the moment its
window says the run is over (the run-end plugin, build/bench/plugins); a reference's whole process.
Peak memory is each process's own peak resident size, from /usr/bin/time around it (never the
parent's). Start-up is timed by hand: nothing else sees a window's first painted frame, so a Qt
plugin loaded into both programs from outside reports it (build/bench/plugins).

    bench.py --build DIR --data DIR [--lines hash,download,http,plan,pause,startup] [--pairs N]
             [--plan-sizes 1000,10000,100000] [--plan-md5-sizes N,...] [--updater PATH]
             [--json FILE]

The data directory must be empty or missing; everything in it is made here.
"""
import argparse
import hashlib
import http.server
import json
import os
import shlex
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

import check_lines
import patch_lines

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MiB = 1 << 20

# The updater's pauses, in seconds, after the manifest has been fetched on the roads measured
# here: planning pauses at 5, 10 and 15 %; the download at 20 %, once per row, and at 50 % after
# the last file.
PLANNING_PAUSES = 3 * 0.5


# What the updater keeps in Update/ on purpose: the record of its runs, and the manifest it asks
# the next check about.
KEPT_IN_UPDATE = {"update.log", "orvendal-kept-manifest"}


def loop_pauses(rows):
    """A loop's pauses over its rows, as the updater paces them (src/run/Pacing.h): 0.2 s a row
    up to 25 rows, 5 s in all for more."""
    return min(rows * 0.2, 5.0)


def download_pauses(files):
    return 0.5 + loop_pauses(files) + 0.5


# The start-up timer: a run begins this long after the window is made, by design.
STARTUP_TIMER = 0.5

# Every run is on the real clock. A faster clock (libfaketime) was tried to save the designed
# pauses' wall time, but it also shortened the waits inside the download loop, and so measured
# less than a user's run does: the pauses are waited out and subtracted instead.


def say(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def load_average():
    with open("/proc/loadavg", encoding="ascii") as f:
        return " ".join(f.read().split()[:3])


# ---- the manifest and the installations ---------------------------------------------------


def md5_text(digest):
    """The updater's MD5 text: the upper hexadecimal digit of every byte of the digest."""
    return "".join("0123456789ABCDEF"[b >> 4] for b in digest)


def digests_of(path):
    md5 = hashlib.md5()
    sha256 = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(MiB):
            md5.update(block)
            sha256.update(block)
    return md5.digest(), sha256.hexdigest()


def manifest_bytes(files, ftp_port, ftp_dir, with_sha256=True, download_url=None, size=None):
    """files: (manifest path, md5 digest, sha256 text), each `size` bytes long. Written as the
    publisher writes it, sizes too (for the lines whose last file is wrong on purpose, which the
    publisher cannot write; the planning lines use the publisher itself)."""
    lines = ["Version=2.0", f"FtpFileCount={len(files)}"]
    for i, (path, md5, sha256) in enumerate(files):
        lines.append(f"File{i}={path}")
        lines.append(f"File{i}MD5={md5_text(md5)}")
        if with_sha256:
            lines.append(f"File{i}SHA256={sha256}")
        if size is not None:
            lines.append(f"File{i}Size={size}")
    lines += [
        "Mode=0",
        "FtpMode=1",
        "FtpUrl=127.0.0.1",
        f"FtpPort={ftp_port}",
        "FtpUser=anonymous",
        "FtpPassword=bench@127.0.0.1",
        f"FtpDir={ftp_dir}",
    ]
    if download_url:
        lines.append(f"DownloadUrl={download_url}")
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.data = os.path.abspath(args.data)
        self.updater = os.path.abspath(args.updater or os.path.join(self.build, "src/app/orvendal-updater"))
        self.www = os.path.join(self.data, "www")
        self.results = []
        self.memory = []
        self.notes = []
        self.processes = []
        self.requests = []
        self.updater_parent = None
        os.makedirs(self.www)
        self.runtime = os.path.join(self.data, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.runtime)
        self.env.pop("DISPLAY", None)
        self.publisher = os.path.join(self.build, "tools/orvendal-publish")

    # ---- servers ----

    def start_http(self):
        www = self.www
        bench = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            # The head and the body go out in two writes; with Nagle's algorithm on, the body
            # waits for the client's delayed acknowledgement of the head (some 20-40 ms on
            # loopback), which a real web server does not make its clients wait.
            disable_nagle_algorithm = True

            def __init__(self, *a, **k):
                super().__init__(*a, directory=www, **k)

            def log_message(self, *a):
                pass

            def do_GET(self):
                # The clock of an updater's run starts here, with the processor time it had
                # used by then.
                if self.path.endswith("/UpdateInfo.txt"):
                    bench.requests.append((self.path, time.monotonic_ns(), bench.cpu_of_updater()))
                super().do_GET()

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()
        self.http_port = self.http.server_address[1]

    def run_nginx(self, work, http_lines, root):
        """Debian's nginx on 127.0.0.1 serving `root`, one process that stays this user (it serves
        files only this user may read), with `http_lines` in its http block; its port."""
        os.makedirs(os.path.join(work, "temp"))
        port = self.free_port()
        temps = "".join(f"    {kind}_temp_path {work}/temp/{kind};\n" for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        conf = os.path.join(work, "nginx.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write(
                f"""pid {work}/nginx.pid;
error_log {work}/error.log warn;
events {{ worker_connections 64; }}
http {{
    default_type application/octet-stream;
{http_lines}{temps}    server {{
        listen 127.0.0.1:{port};
        root {root};
    }}
}}
"""
            )
        proc = subprocess.Popen(
            ["timeout", "1200", "nginx", "-p", work, "-c", conf, "-g", "daemon off; master_process off;"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.processes.append(proc)
        self.wait_for_port(proc, port, f"nginx did not start; see {work}/error.log")
        return port

    def start_nginx(self):
        """nginx serving www/files/, each request logged with its connection's number."""
        work = os.path.join(self.data, "nginx")
        self.nginx_log = os.path.join(work, "access.log")
        self.nginx_port = self.run_nginx(
            work,
            "    sendfile on;\n"
            "    log_format bench '$request_uri $connection $bytes_sent';\n"
            f"    access_log {self.nginx_log} bench;\n",
            self.www,
        )
        version = subprocess.run(["nginx", "-v"], capture_output=True, text=True).stderr.strip()
        self.nginx_server = version.replace("nginx version: ", "") + " on 127.0.0.1"

    def connections_since(self, offset):
        """The connections of the requests nginx logged since the log had `offset` bytes."""
        with open(self.nginx_log, encoding="utf-8") as f:
            f.seek(offset)
            return {line.split()[1] for line in f if line.strip()}

    def start_tripwire(self):
        """An FTP address for the lines whose files are all current: a run that found one not
        current would log in here, and the line stops with an error instead of a figure."""
        self.tripwire = socket.socket()
        self.tripwire.bind(("127.0.0.1", 0))
        self.tripwire.listen(8)
        self.tripwire_port = self.tripwire.getsockname()[1]
        self.tripped = 0

        def watch():
            while True:
                try:
                    conn, _ = self.tripwire.accept()
                except OSError:
                    return
                self.tripped += 1
                conn.close()

        threading.Thread(target=watch, daemon=True).start()

    def wait_for_port(self, proc, port, failure):
        """Until the server just started accepts connections on `port`; stops the benchmark
        with `failure` if it ends first."""
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                if proc.poll() is not None:
                    raise SystemExit("bench: " + failure)
                time.sleep(0.05)

    def free_port(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        return port

    def start_ftp(self):
        """Debian's vsftpd, anonymous and read-only on 127.0.0.1, in the foreground, ended by
        `timeout` if this script should ever fail to end it."""
        root = os.path.join(self.data, "ftproot")
        empty = os.path.join(self.data, "ftpd-empty")
        os.makedirs(empty, exist_ok=True)
        os.chmod(self.data, 0o755)
        self.ftp_port = self.free_port()
        conf = os.path.join(self.data, "vsftpd.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write(
                f"""listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={self.ftp_port}
background=NO
anonymous_enable=YES
anon_root={root}
no_anon_password=YES
local_enable=NO
write_enable=NO
pasv_enable=YES
pasv_address=127.0.0.1
connect_from_port_20=NO
secure_chroot_dir={empty}
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
dirmessage_enable=NO
"""
            )
        log = open(os.path.join(self.data, "vsftpd.log"), "w")
        proc = subprocess.Popen(["timeout", "1200", "/usr/sbin/vsftpd", conf], stdout=log, stderr=log)
        self.processes.append(proc)
        self.wait_for_port(proc, self.ftp_port, "vsftpd did not start; see " + log.name)
        version = subprocess.run(
            ["dpkg-query", "-W", "-f=${Version}", "vsftpd"], capture_output=True, text=True
        ).stdout
        self.ftp_server = f"vsftpd {version} on 127.0.0.1"

    def start_xvfb(self):
        read, write = os.pipe()
        proc = subprocess.Popen(
            ["timeout", "1200", "Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=[write],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write)
        self.processes.append(proc)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            return None
        return ":" + number

    def stop(self):
        for proc in self.processes:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    # ---- installations ----

    def installation(self, name, server_port=None):
        """A fresh installation with the shipped program, its English texts and a Config.ini
        whose server serves this installation's manifest from www/<name>/."""
        path = os.path.join(self.data, "install", name)
        os.makedirs(os.path.join(path, "Languages"))
        shutil.copy2(self.updater, os.path.join(path, "orvendal-updater"))
        shutil.copy2(os.path.join(SOURCE, "Languages/English.lng"), os.path.join(path, "Languages"))
        port = self.http_port if server_port is None else server_port
        with open(os.path.join(path, "Config.ini"), "wb") as f:
            f.write(
                b"[Language]\r\nName=English\r\n[Update]\r\nServer=http://127.0.0.1:%d/%s\r\n"
                % (port, name.encode())
            )
        return path

    def publish(self, name, manifest):
        os.makedirs(os.path.join(self.www, name), exist_ok=True)
        with open(os.path.join(self.www, name, "UpdateInfo.txt"), "wb") as f:
            f.write(manifest)

    # ---- measuring ----

    def cpu_of_updater(self):
        """Processor seconds used so far by the updater under the /usr/bin/time now running."""
        try:
            with open(f"/proc/{self.updater_parent}/task/{self.updater_parent}/children", encoding="ascii") as f:
                pid = int(f.read().split()[0])
            total = 0
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/schedstat", encoding="ascii") as f:
                    total += int(f.read().split()[0])
            return total / 1e9
        except (OSError, ValueError, IndexError):
            return None

    def run_updater(self, install, memory_log, pauses, env=None, expect_request=True):
        """One silent run of the installation's updater, on the real clock. Returns the work
        (seconds from the manifest request to the end, less `pauses`, the designed pauses in that
        stretch), the whole process (from its start to its end, less the start-up timer and the
        same pauses: the whole process's work), the wall time from its start to its end (what a
        user waits), the processor time of the work, and the process's peak resident size."""
        self.requests.clear()
        log = os.open(os.path.join(self.data, "updater.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        command = ["/usr/bin/time", "-a", "-o", memory_log, "-f", "%M", os.path.join(install, "orvendal-updater"), "hide"]
        pid = os.posix_spawn(
            command[0],
            command,
            env or self.env,
            file_actions=[
                (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
                (os.POSIX_SPAWN_DUP2, log, 2),
            ],
        )
        os.close(log)
        self.updater_parent = pid
        spawned = time.monotonic_ns()
        _, status, usage = os.wait4(pid, 0)
        ended = time.monotonic_ns()
        self.updater_parent = None
        if status != 0:
            raise SystemExit(f"bench: {install}: the updater ended with status {status}; see updater.log")
        if not expect_request:
            # The manifest came from another server: the work is the whole process's.
            self.requests[:] = [("", spawned + int(STARTUP_TIMER * 1e9), 0.0)]
        if len(self.requests) != 1 or self.requests[0][2] is None:
            raise SystemExit(f"bench: {install}: expected one manifest request, saw {self.requests!r}")
        _, requested, cpu_then = self.requests[0]
        span = (ended - requested) / 1e9
        with open(memory_log, encoding="ascii") as f:
            rss = [int(line) for line in f if line.strip().isdigit()][-1]
        return {
            "work": span - pauses,
            "whole": (ended - spawned) / 1e9 - STARTUP_TIMER - pauses,
            "wall": (ended - spawned) / 1e9,
            "span": span,
            "cpu": usage.ru_utime + usage.ru_stime - cpu_then,
            "rss_kib": rss,
        }

    def run_visible(self, install, memory_log):
        """One visible run of the installation's updater as a user starts it from the product
        ("show run": the window, and the run begins by itself), to the moment its window says
        the run is over (Start enabled again), as the run-end plugin reports it; the plugin then
        ends the program. Returns the wall time from the start and the peak resident size."""
        plugins = os.path.join(self.build, "bench/plugins")
        env = dict(self.env, QT_PLUGIN_PATH=plugins, QT_QPA_GENERIC_PLUGINS="runend")
        updater = os.path.join(install, "orvendal-updater")
        command = ["/usr/bin/time", "-a", "-o", memory_log, "-f", "%M", updater, "show", "run"]
        with open(os.path.join(self.data, "updater.log"), "ab") as log:
            spawned = time.monotonic_ns()
            try:
                done = subprocess.run(
                    command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log, timeout=300
                )
            except subprocess.TimeoutExpired:
                raise SystemExit(f"bench: {install}: a visible run did not end within 300 s (a box left unanswered?)")
        fields = done.stdout.decode(errors="replace").split()
        if done.returncode != 0 or len(fields) != 3 or fields[0] != "run-end":
            raise SystemExit(f"bench: {install}: a visible run ended without its run-end ({done.returncode}, {fields!r})")
        return {"wall": (int(fields[1]) - spawned) / 1e9, "rss_kib": int(fields[2])}

    def pairs(self, key, install, pauses, reference, reference_start, prepare=None, check=None, visible=None):
        """A/B/A/B: the updater's run, then the reference and its start-up in one hyperfine call
        (one run each, no shell), pair after pair. With `visible` (called after each visible run
        to check what it did), each pair also has a visible run of the updater, after `prepare`
        again."""
        work = os.path.join(self.data, "runs", key)
        os.makedirs(work, exist_ok=True)
        memory = {side: os.path.join(work, f"{side}.rss") for side in ("ours", "reference")}
        memory["visible"] = os.path.join(work, "visible.rss")
        runs = {"ours": [], "reference": [], "visible": []}
        for i in range(self.args.pairs):
            if prepare:
                prepare()
            runs["ours"].append(self.run_updater(install, memory["ours"], pauses))
            export = os.path.join(work, f"pair{i}.json")
            # /usr/bin/time around both, as around the updater: what it costs is in both and
            # drops out of the difference.
            reference_timed = ["/usr/bin/time", "-a", "-o", memory["reference"], "-f", "%M"] + reference
            start_timed = ["/usr/bin/time", "-o", "/dev/null", "-f", "%M"] + reference_start
            command = ["hyperfine", "-N", "--runs", "1", "--style", "none", "--export-json", export]
            command += ["-n", "reference", shlex.join(reference_timed), "-n", "start", shlex.join(start_timed)]
            subprocess.run(command, check=True, env=self.env, stdout=subprocess.DEVNULL)
            with open(export, encoding="utf-8") as f:
                whole, start = json.load(f)["results"]
            runs["reference"].append(
                {"work": whole["times"][0] - start["times"][0], "whole": whole["times"][0], "start": start["times"][0]}
            )
            if check:
                check(i)
            if visible:
                if prepare:
                    prepare()
                runs["visible"].append(self.run_visible(install, memory["visible"]))
                visible(i)
        with open(memory["reference"], encoding="ascii") as f:
            rss = [int(line) for line in f if line.strip().isdigit()]
        for run, kib in zip(runs["reference"], rss):
            run["rss_kib"] = kib
        return runs

    def record(self, **row):
        self.results.append(row)
        say(json.dumps(row))

    def record_memory(self, case, ours, reference, reference_name):
        self.memory.append(
            {
                "case": case,
                "ours_mib": max(r["rss_kib"] for r in ours) / 1024,
                "reference": reference_name,
                "reference_mib": max(r["rss_kib"] for r in reference) / 1024 if reference else None,
            }
        )

    # ---- the lines ----

    def compare(self, line, what, install, pauses, reference, reference_start, reference_name, target,
                higher_is_better, memory_case, prepare=None, check=None, visible=None, **extra):
        before = load_average()
        runs = self.pairs(line, install, pauses, reference, reference_start, prepare, check, visible)
        after = load_average()
        ours = [r["work"] for r in runs["ours"]]
        ref = [r["work"] for r in runs["reference"]]
        ours_whole = [r["whole"] for r in runs["ours"]]
        ref_whole = [r["whole"] for r in runs["reference"]]
        self.record(
            line=line,
            what=what,
            ours=ours,
            reference=ref,
            reference_name=reference_name,
            ratio=[r / o for o, r in zip(ours, ref)] if higher_is_better else [o / r for o, r in zip(ours, ref)],
            ratio_sense="reference time / ours" if higher_is_better else "ours / reference time",
            target=target,
            higher_is_better=higher_is_better,
            pauses=pauses,
            ours_whole=ours_whole,
            reference_whole=ref_whole,
            whole_ratio=[r / o for o, r in zip(ours_whole, ref_whole)]
            if higher_is_better
            else [o / r for o, r in zip(ours_whole, ref_whole)],
            reference_start=[r["start"] for r in runs["reference"]],
            ours_wall=[r["wall"] for r in runs["ours"]],
            visible_wall=[r["wall"] for r in runs["visible"]],
            reference_wall=ref_whole,
            load=(before, after),
            **extra,
        )
        self.record_memory(memory_case, runs["ours"], runs["reference"], reference_name)
        return runs

    def line_hash(self):
        """The updater's check of a current 1 GiB file, which is also the manifest's first file,
        so the text pane's reading of it is part of the run."""
        say("making a 1 GiB file")
        big = os.path.join(self.data, "big.bin")
        with open(big, "wb") as f:
            for _ in range(1024):
                f.write(os.urandom(MiB))
        md5, sha256 = digests_of(big)
        # The references hash with the library the updater hashes with (OpenSSL's libcrypto):
        # the line is about the reading and the program around the digests, not about whose MD5
        # is faster. With both digests the tool reads the file twice, the updater once.
        cases = [
            ("hash-md5", False, ["openssl", "dgst", "-md5", big], ["openssl", "dgst", "-md5", "/dev/null"], "openssl dgst -md5"),
            (
                "hash-sha256",
                True,
                ["sh", "-c", f"openssl dgst -md5 {big} && openssl dgst -sha256 {big}"],
                ["sh", "-c", "openssl dgst -md5 /dev/null && openssl dgst -sha256 /dev/null"],
                "openssl dgst -md5, then -sha256",
            ),
        ]
        for name, strong, reference, start, reference_name in cases:
            install = self.installation(name)
            os.link(big, os.path.join(install, "big.bin"))
            self.publish(name, manifest_bytes([("big.bin", md5, sha256)], self.tripwire_port, "", strong, size=1 << 30))
            say(f"{name}: the updater's check of a current 1 GiB file against {reference_name}")
            digests = "MD5 and SHA-256" if strong else "MD5"
            self.compare(
                name,
                f"a current 1 GiB file, {digests} in the manifest",
                install,
                PLANNING_PAUSES,
                reference,
                start,
                reference_name,
                0.9 if strong else 0.95,
                True,
                f"check of a current 1 GiB first file, {digests} (the text pane reads its start)",
            )
            self.require_all_current(name)

    def require_all_current(self, line):
        if self.tripped:
            raise SystemExit(f"bench: {line}: the updater found a file not current and went to download it")

    def make_ftp_files(self, directory, count, size):
        path = os.path.join(self.data, "ftproot", directory)
        os.makedirs(path)
        os.chmod(os.path.join(self.data, "ftproot"), 0o755)
        os.chmod(path, 0o755)
        self.file_size = size
        entries = []
        for i in range(1, count + 1):
            name = f"file{i:02d}.bin"
            with open(os.path.join(path, name), "wb") as f:
                f.write(os.urandom(size))
            os.chmod(os.path.join(path, name), 0o644)
            md5, sha256 = digests_of(os.path.join(path, name))
            entries.append((name, md5, sha256))
        return entries

    def download_installation(self, name, directory, entries):
        """The last file's SHA-256 is wrong on purpose: the updater fetches and checks every file,
        finds that the last one does not match, and a silent run then ends by itself instead of
        asking whether to install (a question nobody could answer here)."""
        install = self.installation(name)
        published = entries[:-1] + [(entries[-1][0], entries[-1][1], "0" * 64)]
        self.publish(name, manifest_bytes(published, self.ftp_port, directory, size=self.file_size))
        return install

    def make_download_files(self):
        say("making 50 files of 4 MiB on the FTP server, served by nginx too")
        self.download_entries = self.make_ftp_files("release", 50, 4 * MiB)

    def line_download(self):
        entries = self.download_entries
        files = len(entries)
        install = self.download_installation("download", "release", entries)
        out = os.path.join(self.data, "reference-download")
        digests = os.path.join(self.data, "reference-digests.txt")
        script = os.path.join(SOURCE, "bench/ftp_reference.py")
        common = ["--port", str(self.ftp_port), "--dir", "release", "--out", out, "--digests", digests]
        reference = ["/usr/bin/python3", script] + common + [e[0] for e in entries]
        start = ["/usr/bin/python3", script, "--start-only"] + common + [entries[0][0]]
        update = os.path.join(install, "Update")

        def prepare():
            shutil.rmtree(update, ignore_errors=True)
            shutil.rmtree(out, ignore_errors=True)

        def check_staged(_=None):
            staged = sorted(n for n in os.listdir(update) if n not in KEPT_IN_UPDATE)
            if staged != [e[0] for e in entries[:-1]]:
                raise SystemExit(f"bench: download: the updater left {staged!r}")

        def check(_):
            check_staged()
            with open(digests, encoding="ascii") as f:
                got = [line.split() for line in f]
            if got != [[e[0], e[1].hex(), e[2]] for e in entries]:
                raise SystemExit("bench: download: the reference client got other bytes")

        say(f"download: the updater fetching and checking {files} files from {self.ftp_server} against ftplib")
        self.compare(
            "download",
            f"200 MiB in {files} files from {self.ftp_server}, one login, each file checked (MD5 and SHA-256)",
            install,
            PLANNING_PAUSES + download_pauses(files),
            reference,
            start,
            "Python ftplib",
            1.0,
            True,
            f"download of 200 MiB in {files} files",
            prepare,
            check,
            check_staged,
        )

    def line_download_http(self):
        """The same 50 files from nginx, named by the manifest's DownloadUrl, against curl
        fetching them in one invocation (one connection) and md5sum and sha256sum checking them.
        Each run must have used one connection, as both should."""
        source = os.path.join(self.data, "ftproot", "release")
        entries = self.download_entries
        files = len(entries)
        served = os.path.join(self.www, "files")
        os.makedirs(served)
        for name, _, _ in entries:
            os.link(os.path.join(source, name), os.path.join(served, name))
        install = self.installation("download-http")
        published = entries[:-1] + [(entries[-1][0], entries[-1][1], "0" * 64)]
        base = f"http://127.0.0.1:{self.nginx_port}/files/"
        self.publish(
            "download-http", manifest_bytes(published, self.tripwire_port, "release", True, base, size=4 * MiB)
        )
        out = os.path.join(self.data, "reference-http")
        names = " ".join(e[0] for e in entries)
        urls = " ".join(base + e[0] for e in entries)
        reference = [
            "sh",
            "-c",
            f"curl -sS --fail --output-dir {out} --remote-name-all {urls}"
            f" && cd {out} && md5sum {names} >md5.txt && sha256sum {names} >sha256.txt",
        ]
        start = ["sh", "-c", "curl --version >/dev/null && md5sum /dev/null >/dev/null && sha256sum /dev/null >/dev/null"]
        update = os.path.join(install, "Update")
        log_at = {}

        def prepare():
            shutil.rmtree(update, ignore_errors=True)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            log_at["offset"] = os.path.getsize(self.nginx_log)

        def check_staged():
            staged = sorted(n for n in os.listdir(update) if n not in KEPT_IN_UPDATE)
            if staged != [e[0] for e in entries[:-1]]:
                raise SystemExit(f"bench: download-http: the updater left {staged!r}")

        def check_visible(_):
            check_staged()
            connections = self.connections_since(log_at["offset"])
            if len(connections) != 1:
                raise SystemExit(f"bench: download-http: {len(connections)} connections for a visible run, not one")

        def check(_):
            check_staged()
            with open(os.path.join(out, "md5.txt"), encoding="ascii") as f:
                md5s = [line.split()[0] for line in f]
            with open(os.path.join(out, "sha256.txt"), encoding="ascii") as f:
                sha256s = [line.split()[0] for line in f]
            if md5s != [e[1].hex() for e in entries] or sha256s != [e[2] for e in entries]:
                raise SystemExit("bench: download-http: curl got other bytes")
            connections = self.connections_since(log_at["offset"])
            if len(connections) != 2:
                raise SystemExit(f"bench: download-http: {len(connections)} connections for two runs, not one each")

        say(f"download-http: the updater fetching and checking {files} files from {self.nginx_server} against curl")
        self.compare(
            "download-http",
            f"200 MiB in {files} files from {self.nginx_server}, one connection, each file checked"
            " (MD5 and SHA-256)",
            install,
            PLANNING_PAUSES + download_pauses(files),
            reference,
            start,
            "curl + md5sum + sha256sum",
            1.0,
            True,
            f"download of 200 MiB in {files} files over HTTP",
            prepare,
            check,
            check_visible,
        )

    def plan_files(self, n):
        """n current files of 4 KiB in directories of 1,000, made once for all planning lines."""
        root = os.path.join(self.data, f"files-{n}")
        entries = []
        paths = []
        for i in range(n):
            relative = f"d{i // 1000:03d}/f{i:06d}.dat"
            full = os.path.join(root, relative)
            if i % 1000 == 0:
                os.makedirs(os.path.dirname(full))
            content = (b"%08d" % i) * 512
            fd = os.open(full, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            os.write(fd, content)
            os.close(fd)
            entries.append((relative, hashlib.md5(content).digest(), hashlib.sha256(content).hexdigest()))
        return root, entries

    def run_publisher(self, release, manifest, *options):
        """orvendal-publish over a release directory, as a maker runs it, into `manifest`."""
        command = [self.publisher, "--version", "2.0", "--ftp-host", "127.0.0.1", "--ftp-user", "anonymous"]
        command += [*options, release, manifest]
        done = subprocess.run(
            command, env=dict(self.env, ORVENDAL_FTP_PASSWORD="bench@127.0.0.1"), capture_output=True, text=True
        )
        if done.returncode != 0:
            raise SystemExit(f"bench: orvendal-publish failed: {done.stdout[-1000:]}{done.stderr[-2000:]}")

    def line_plan(self, cases):
        """Planning of n existing, current files: as many current files as the manifest lists,
        against the same digests of the same files, named as the updater names them, in
        manifest order, by the library the updater hashes with (openssl dgst, one pass a digest).
        With `publisher`, the manifest is the publisher's own (MD5 text, SHA-256 and size of
        every file); else one with MD5 texts alone."""
        made = {}
        empty = os.path.join(self.data, "empty.list")
        with open(empty, "wb") as f:
            f.write(b"/dev/null\0")
        for n, publisher in cases:
            if n not in made:
                say(f"making {n} files of 4 KiB")
                made[n] = self.plan_files(n)
            root, entries = made[n]
            name = f"plan-{n}" + ("" if publisher else "-md5")
            install = self.installation(name)
            paths = []
            for relative, _, _ in entries:
                full = os.path.join(install, relative)
                if not os.path.isdir(os.path.dirname(full)):
                    os.makedirs(os.path.dirname(full))
                os.link(os.path.join(root, relative), full)
                paths.append(full)
            if publisher:
                say(f"{name}: orvendal-publish over {n} files")
                os.makedirs(os.path.join(self.www, name), exist_ok=True)
                self.run_publisher(
                    root, os.path.join(self.www, name, "UpdateInfo.txt"), "--mode", "0",
                    "--ftp-port", str(self.tripwire_port), "--first-file", entries[0][0],
                )
            else:
                published = [(relative.replace("/", "\\"), md5, sha256) for relative, md5, sha256 in entries]
                self.publish(name, manifest_bytes(published, self.tripwire_port, "", False))
            listing = os.path.join(self.data, f"{name}.list")
            with open(listing, "wb") as f:
                f.write(b"\0".join(p.encode() for p in paths) + b"\0")
            hashing = "xargs -0 -a {0} openssl dgst -md5 >/dev/null"
            reference_name = "openssl dgst -md5"
            if publisher:
                hashing += " && xargs -0 -a {0} openssl dgst -sha256 >/dev/null"
                reference_name = "openssl dgst -md5, then -sha256"
            what = "the publisher's manifest (MD5, SHA-256, size)" if publisher else "MD5 texts alone in the manifest"
            say(f"{name}: the updater's planning of {n} current files against {reference_name}")
            self.compare(
                name,
                f"{n:,} current files of 4 KiB, {what}",
                install,
                PLANNING_PAUSES,
                ["sh", "-c", hashing.format(listing)],
                ["sh", "-c", hashing.format(empty)],
                reference_name,
                1.2,
                False,
                f"planning of {n:,} current files, {what}",
                files=n,
                strong=not publisher,
            )
            self.require_all_current(name)

    def line_pause(self):
        """The processor time of a whole silent run's waiting, from the manifest request to the
        end: a run over 10 small files, which waits 1.5 + 0.5 + 10 x 0.2 + 0.5 s by design and
        does little else (10 files of 1 KiB to fetch and check)."""
        files = 10
        entries = self.make_ftp_files("small", files, 1024)
        install = self.download_installation("pause", "small", entries)
        update = os.path.join(install, "Update")
        memory = os.path.join(self.data, "pause.rss")
        waits = PLANNING_PAUSES + download_pauses(files)
        say("pause: processor time of a whole run's waiting")
        before = load_average()
        runs = []
        for _ in range(self.args.pairs):
            shutil.rmtree(update, ignore_errors=True)
            runs.append(self.run_updater(install, memory, waits))
        self.record(
            line="pause",
            what=f"a silent run over {files} files of 1 KiB: {waits:.1f} s of designed pauses",
            ours=[r["cpu"] for r in runs],
            reference=[r["span"] for r in runs],
            reference_name="wall time of the same stretch",
            ratio=[r["cpu"] / r["span"] for r in runs],
            ratio_sense="share of one core",
            target=0.01,
            higher_is_better=False,
            pauses=waits,
            load=(before, load_average()),
        )
        self.record_memory(f"silent run over {files} small files (pauses)", runs, [], "-")

    def closed_port(self):
        """A port on 127.0.0.1 where nothing listens: connections are refused at once."""
        return self.free_port()

    def line_startup(self, display):
        """Hand-timed: from just before the process is started to its first painted frame, as
        the first-paint plugin reports it on the system's monotonic clock."""
        install = self.installation("startup", server_port=self.closed_port())
        minimal = os.path.join(self.build, "bench/bench-minimal-window")
        plugins = os.path.join(self.build, "bench/plugins")
        platforms = [("offscreen", None)]
        if display:
            platforms.append(("xcb", display))
        for platform, disp in platforms:
            env = dict(self.env, QT_QPA_PLATFORM=platform, QT_PLUGIN_PATH=plugins, QT_QPA_GENERIC_PLUGINS="firstpaint")
            if disp:
                env["DISPLAY"] = disp
            where = "offscreen" if not disp else "xcb on Xvfb"
            say(f"start-up ({where}): the shipped updater against a minimal Qt window with a line of text")
            before = load_average()

            def first_paint(command):
                start = time.monotonic_ns()
                done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
                fields = done.stdout.split()
                if done.returncode != 0 or len(fields) != 3 or fields[0] != "first-paint":
                    raise SystemExit(f"bench: start-up: no first paint from {command[0]}: {done.stderr[-2000:]}")
                return {"wall": (int(fields[1]) - start) / 1e9, "rss_kib": int(fields[2])}

            ours_command = [os.path.join(install, "orvendal-updater")]
            # A first pair that is not counted: it brings both programs' libraries into memory.
            first_paint(ours_command)
            first_paint([minimal])
            runs = {"ours": [], "reference": []}
            for _ in range(max(self.args.pairs, 15)):
                runs["ours"].append(first_paint(ours_command))
                runs["reference"].append(first_paint([minimal]))
            ours = [r["wall"] for r in runs["ours"]]
            ref = [r["wall"] for r in runs["reference"]]
            self.record(
                line=f"startup-{platform}",
                what=f"to the first painted window, {where}",
                ours=ours,
                reference=ref,
                reference_name="a Qt Widgets window with one line of text",
                ratio=[o / r for o, r in zip(ours, ref)],
                ratio_sense="ours / reference time",
                target=1.3,
                higher_is_better=False,
                pauses=0,
                load=(before, load_average()),
            )
            self.record_memory(
                f"start-up to the first painted window ({where})", runs["ours"], runs["reference"], "minimal window"
            )

    # ---- the table ----

    def table(self):
        def seconds(values):
            m = statistics.median(values)
            if m < 0.1:
                return f"{m * 1000:.1f} ms"
            return f"{m:.3f} s"

        def span(values, fmt):
            return f"{fmt(statistics.median(values))} ({fmt(min(values))}–{fmt(max(values))})"

        out = []
        out.append(
            "| line | ours: work (median) | reference: work (median) | ratio of work: median (lowest–highest)"
            " | whole process's work, less the designed pauses: ours / reference (medians), ratio (lowest–highest)"
            " | a user waits (wall, medians): ours silent / visible, reference"
            " | target | met | load before → after |"
        )
        out.append("|---|---|---|---|---|---|---|---|---|")
        for r in self.results:
            if "ratio" not in r:
                continue  # the patch lines have a table of their own
            ratio = r["ratio"]
            med = statistics.median(ratio)
            whole = "-"
            wall = "-"
            if r.get("ours_wall"):
                visible = seconds(r["visible_wall"]) if r.get("visible_wall") else "-"
                wall = f"{seconds(r['ours_wall'])} / {visible}, {seconds(r['reference_wall'])}"
            if r["line"] == "pause":
                ours = f"{statistics.median(r['ours']) * 1000:.1f} ms of CPU"
                ref = f"{statistics.median(r['reference']):.2f} s"
                ratio_text = span(ratio, lambda v: f"{v * 100:.2f} %")
                target = f"< {r['target'] * 100:.0f} % of a core"
                met = med < r["target"] and max(ratio) < r["target"]
            else:
                ours = seconds(r["ours"])
                ref = f"{r['reference_name'].split(' (')[0]} {seconds(r['reference'])}"
                ratio_text = span(ratio, lambda v: f"{v:.2f}") + f" ({r['ratio_sense']})"
                if r.get("ours_whole"):
                    whole = (
                        f"{seconds(r['ours_whole'])} / {seconds(r['reference_whole'])},"
                        f" {span(r['whole_ratio'], lambda v: f'{v:.2f}')}"
                    )
                if r["higher_is_better"]:
                    target = f"≥ {r['target']:.2f}"
                    met = med >= r["target"]
                else:
                    target = f"≤ {r['target']:.2f}"
                    met = med <= r["target"]
            out.append(
                f"| {r['line']}: {r['what']} | {ours} | {ref} | {ratio_text} | {whole} | {wall} | {target} |"
                f" {'yes' if met else 'no'} | {r['load'][0]} → {r['load'][1]} |"
            )
        growth = [r for r in self.results if r["line"].startswith("plan-") and not r["strong"]]
        if len(growth) > 1:
            out.append("")
            out.append("| planning | ours per file | reference per file |")
            out.append("|---|---|---|")
            for r in growth:
                out.append(
                    f"| {r['files']} files | {statistics.median(r['ours']) / r['files'] * 1e6:.1f} µs |"
                    f" {statistics.median(r['reference']) / r['files'] * 1e6:.1f} µs |"
                )
        if self.memory:
            out.append("")
            out.append("| peak resident size | ours | reference | limit | met |")
            out.append("|---|---|---|---|---|")
            for m in self.memory:
                ref = "-" if m["reference_mib"] is None else f"{m['reference']} {m['reference_mib']:.1f} MiB"
                out.append(
                    f"| {m['case']} | {m['ours_mib']:.1f} MiB | {ref} | 64 MiB | {'yes' if m['ours_mib'] <= 64 else 'no'} |"
                )
        return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--lines", default="hash,download,http,plan,pause,startup,patch,patch-apply,check")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--plan-sizes", default="1000,10000,100000", help="planning with the publisher's manifests")
    parser.add_argument("--plan-md5-sizes", default="", help="planning with MD5 texts alone in the manifest")
    parser.add_argument("--updater", help="the program to measure (default: the one built)")
    parser.add_argument("--json")
    args = parser.parse_args()
    if args.pairs < 5:
        parser.error("--pairs: at least 5")
    lines = args.lines.split(",")
    unknown = set(lines) - {"hash", "download", "http", "plan", "pause", "startup", "patch", "patch-apply", "check"}
    if unknown:
        parser.error(f"--lines: unknown {','.join(sorted(unknown))}")

    started = time.monotonic()
    bench = Bench(args)
    try:
        bench.start_http()
        bench.start_tripwire()
        if "download" in lines or "http" in lines or "pause" in lines:
            bench.start_ftp()
        if {"http", "patch", "patch-apply"} & set(lines):
            bench.start_nginx()
        display = bench.start_xvfb() if "startup" in lines else None
        print(f"Load average at the start: {load_average()}", flush=True)
        if "hash" in lines:
            bench.line_hash()
        if "download" in lines or "http" in lines:
            bench.make_download_files()
        if "download" in lines:
            bench.line_download()
        if "http" in lines:
            bench.line_download_http()
        if "plan" in lines:
            published = [(int(n), True) for n in args.plan_sizes.split(",") if n]
            md5 = [(int(n), False) for n in args.plan_md5_sizes.split(",") if n]
            bench.line_plan(published + md5)
        if "pause" in lines:
            bench.line_pause()
        if "startup" in lines:
            bench.line_startup(display)
        if "patch" in lines or "patch-apply" in lines:
            patches = patch_lines.PatchLines(bench)
            if "patch-apply" in lines:
                patches.run_apply(args.pairs)
            if "patch" in lines:
                patches.run(args.pairs)
        if "check" in lines:
            check_lines.CheckLines(bench).run()
    finally:
        bench.stop()
    print()
    print(bench.table())
    print(patch_lines.table(bench.results))
    print(check_lines.table(bench.results))
    print()
    print(f"Load average at the end: {load_average()}; the whole run took {time.monotonic() - started:.0f} s.")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"lines": bench.results, "memory": bench.memory}, f, indent=1)


if __name__ == "__main__":
    main()
