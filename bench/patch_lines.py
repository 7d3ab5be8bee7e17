"""The patch-release lines of bench.py: what a release that changes a few kilobytes costs.

- patch-bytes: the bytes on the wire for a release of some 300 MB in 500 files of which 20
  changed by a few KB and 2 were added, counted from each server's own log: the updater with
  patches (orvendal-publish --patches-from) and without, from nginx; rsync from its daemon on
  127.0.0.1; and the sum of `zstd --patch-from` patches of the changed files plus the added files
  whole (what no updater can send less than without compressing the new files).
- patch-link: the same update through a 10 Mbit/s link (bench/throttle_proxy.py in front of the
  servers), the whole process's wall time: with patches against without, and rsync beside.
- patch-apply: a release that changes a few KB of a 1 GiB file, the updater patching it against
  `zstd -d --patch-from` of the same patch plus the same digests of the old and the new file.

The updater's runs end as the download lines' do: the last file's SHA-256 in the manifest is
wrong on purpose (an added file, fetched whole either way), so a silent run fetches and checks
everything, then stops instead of asking a question nobody could answer.
"""
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

MiB = 1 << 20


def say(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def write_random(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))


def change_a_few_kb(data, rng):
    """Three stretches of 1 KiB overwritten and 2 KiB put in: what a rebuilt file often looks
    like (a version string, a table, a function grown)."""
    data = bytearray(data)
    for _ in range(3):
        at = rng.randrange(0, max(1, len(data) - 1024))
        data[at : at + 1024] = rng.randbytes(1024)
    at = rng.randrange(0, len(data))
    data[at:at] = rng.randbytes(2048)
    return bytes(data)


def make_release_pair(root, big_files, small_files, small_range, changed, added, seed=27):
    """Two releases under root/v1 and root/v2, laid out as installed. Unchanged files of v2 are
    hard links to v1's. Returns (v1, v2, changed paths, added paths)."""
    rng = random.Random(seed)
    v1 = os.path.join(root, "v1")
    v2 = os.path.join(root, "v2")
    paths = []
    for i in range(big_files):
        paths.append((f"big/part{i:02d}.bin", 16 * MiB))
    for i in range(small_files):
        paths.append((f"d{i % 10:02d}/file{i:03d}.bin", rng.randrange(*small_range)))
    for path, size in paths:
        write_random(os.path.join(v1, path), size, rng)
    with open(os.path.join(v1, "Changes.txt"), "w", encoding="ascii", newline="\r\n") as f:
        f.write("Version 1.0\n")
    # The release notes change, as they do in every release, and so do changed - 1 binaries:
    # the program's large files among them (6 of the 16 MiB ones), as a rebuild changes them.
    big = [p for p, _ in paths[:big_files]]
    small = [p for p, _ in paths[big_files:]]
    changed_paths = ["Changes.txt"] + rng.sample(big, min(6, len(big)))
    changed_paths += rng.sample(small, changed - len(changed_paths))
    for path, _ in paths:
        os.makedirs(os.path.dirname(os.path.join(v2, path)), exist_ok=True)
        if path not in changed_paths:
            os.link(os.path.join(v1, path), os.path.join(v2, path))
    for path in changed_paths[1:]:
        with open(os.path.join(v1, path), "rb") as f:
            new = change_a_few_kb(f.read(), rng)
        with open(os.path.join(v2, path), "wb") as f:
            f.write(new)
    with open(os.path.join(v2, "Changes.txt"), "w", encoding="ascii", newline="\r\n") as f:
        f.write("Version 2.0\n\n- Fixes.\n")
    # Added files come last in path order (zz/): the manifest's last row, wrong on purpose.
    added_paths = [f"zz/added{i + 1}.bin" for i in range(added)]
    for path in added_paths:
        write_random(os.path.join(v2, path), 1 * MiB, rng)
    return v1, v2, changed_paths, added_paths


def spoil_last_sha256(manifest):
    """The last row's SHA-256 made wrong: the run fetches every file, then stops at the last."""
    with open(manifest, "rb") as f:
        text = f.read().decode("ascii")
    count = int(re.search(r"^FtpFileCount=(\d+)\r$", text, re.M).group(1))
    key = f"File{count - 1}SHA256="
    text, n = re.subn(rf"^{key}[0-9a-f]{{64}}\r$", key + "0" * 64 + "\r", text, flags=re.M)
    if n != 1:
        raise SystemExit(f"bench: {manifest}: no {key} to spoil")
    with open(manifest, "wb") as f:
        f.write(text.encode("ascii"))


def nginx_bytes_since(bench, offset):
    """Bytes nginx sent (headers and bodies) for the requests it logged since `offset`."""
    with open(bench.nginx_log, encoding="utf-8") as f:
        f.seek(offset)
        return sum(int(line.split()[2]) for line in f if line.strip())


class PatchLines:
    def __init__(self, bench):
        self.bench = bench
        self.root = os.path.join(bench.data, "patch-release")
        help_text = subprocess.run([bench.publisher, "--help"], capture_output=True, text=True).stdout
        self.publisher_patches = "--patches-from" in help_text

    # ---- servers ----

    def start_rsync(self, module_dir):
        work = os.path.join(self.root, "rsyncd")
        os.makedirs(work, exist_ok=True)
        self.rsync_log = os.path.join(work, "rsyncd.log")
        self.rsync_port = self.bench.free_port()
        conf = os.path.join(work, "rsyncd.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write(
                f"pid file = {work}/rsyncd.pid\nlog file = {self.rsync_log}\nuse chroot = no\n"
                f"[release]\npath = {module_dir}\nread only = yes\n"
            )
        proc = subprocess.Popen(
            ["timeout", "3600", "rsync", "--daemon", "--no-detach", f"--config={conf}", f"--port={self.rsync_port}",
             "--address=127.0.0.1"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.bench.processes.append(proc)
        self.bench.wait_for_port(proc, self.rsync_port, f"rsync --daemon did not start; see {self.rsync_log}")

    def rsync_sent_since(self, offset):
        """What the daemon logged as sent for the sessions since `offset`."""
        with open(self.rsync_log, encoding="utf-8", errors="replace") as f:
            f.seek(offset)
            return sum(int(m.group(1)) for m in re.finditer(r"sent (\d+) bytes", f.read()))

    def start_link(self, upstream_port):
        """bench/throttle_proxy.py at 10 Mbit/s in front of a server; returns its port."""
        proc = subprocess.Popen(
            ["timeout", "3600", "/usr/bin/python3", os.path.join(os.path.dirname(__file__), "throttle_proxy.py"),
             "--upstream-port", str(upstream_port), "--bits-per-second", "10000000"],
            stdout=subprocess.PIPE,
            text=True,
        )
        self.bench.processes.append(proc)
        return int(proc.stdout.readline())

    # ---- publishing and installations ----

    def publish(self, name, release, previous, download_port):
        """The release published by orvendal-publish into www/<name>/ (manifest) and
        www/<name>-files/ (files and patches), the files named by DownloadUrl through `download_port`."""
        files = os.path.join(self.bench.www, f"{name}-files")
        manifest = os.path.join(self.bench.www, name, "UpdateInfo.txt")
        options = ["--mode", "0", "--ftp-port", str(self.bench.tripwire_port), "--ftp-out", files,
                   "--download-url", f"http://127.0.0.1:{download_port}/{name}-files/", "--first-file", "Changes.txt"]
        if previous:
            options += ["--patches-from", previous]
        self.bench.run_publisher(release, manifest, *options)
        spoil_last_sha256(manifest)
        return files

    def installation(self, name, release, server_port):
        """An installation of `release` (its files hard links) whose server is `name` on the port."""
        install = self.bench.installation(name, server_port=server_port)
        for dirpath, _, filenames in os.walk(release):
            for filename in filenames:
                source = os.path.join(dirpath, filename)
                target = os.path.join(install, os.path.relpath(source, release))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                os.link(source, target)
        return install

    def updater_run(self, install, fetched):
        """One silent run over the patch release; the update directory emptied first. Returns
        the run's figures with the bytes nginx sent for it. `fetched`: the files the run fetches
        (the download pauses once for each)."""
        shutil.rmtree(os.path.join(install, "Update"), ignore_errors=True)
        offset = os.path.getsize(self.bench.nginx_log)
        memory = os.path.join(self.root, "updater.rss")
        # The download loop's pacing as bench.py's loop_pauses: 0.2 s a row, 5 s in all above 25.
        pauses = 1.5 + 0.5 + min(fetched * 0.2, 5.0) + 0.5
        # The manifest goes to nginx here, not to the Python server the other lines use.
        started = time.monotonic_ns()
        run = self.bench.run_updater(install, memory, pauses, expect_request=False)
        run["wall"] = (time.monotonic_ns() - started) / 1e9
        run["bytes"] = nginx_bytes_since(self.bench, offset)
        run["pauses"] = pauses + 0.5
        return run

    # ---- the lines ----

    def run(self, pairs):
        bench = self.bench
        say("patch release: making 300 MB in 500 files, 20 changed by a few KB, 2 added")
        v1, v2, changed, added = make_release_pair(
            self.root, big_files=10, small_files=489, small_range=(16 * 1024, 560 * 1024), changed=20, added=2
        )
        total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(v2) for f in fs)
        files = sum(len(fs) for _, _, fs in os.walk(v2))
        say(f"patch release: {files} files, {total / 1e6:.1f} MB")
        link_port = self.start_link(bench.nginx_port)
        self.start_rsync(v2)
        rsync_link_port = self.start_link(self.rsync_port)

        # The limit: zstd's own patches of the changed files, the added files whole.
        patches_dir = os.path.join(self.root, "zstd-patches")
        os.makedirs(patches_dir)
        zstd_sum = 0
        for i, path in enumerate(changed):
            out = os.path.join(patches_dir, f"{i}.zst")
            subprocess.run(["zstd", "-q", "-f", f"--patch-from={os.path.join(v1, path)}", os.path.join(v2, path),
                            "-o", out], check=True)
            zstd_sum += os.path.getsize(out)
        zstd_sum += sum(os.path.getsize(os.path.join(v2, p)) for p in added)

        sides = [("whole", None)]
        if self.publisher_patches:
            sides.insert(0, ("patches", v1))
        else:
            say("patch release: this orvendal-publish has no --patches-from; the line runs without patches only")
        installs = {}
        for side, previous in sides:
            name = f"patch-{side}"
            self.publish(name, v2, previous, link_port)
            installs[side] = self.installation(name, v1, link_port)

        def rsync_run():
            target = os.path.join(self.root, "rsync-target")
            shutil.rmtree(target, ignore_errors=True)
            subprocess.run(["cp", "-al", v1, target], check=True)
            offset = os.path.getsize(self.rsync_log) if os.path.exists(self.rsync_log) else 0
            started = time.monotonic_ns()
            subprocess.run(["rsync", "-a", f"rsync://127.0.0.1:{rsync_link_port}/release/", target + "/"], check=True)
            wall = (time.monotonic_ns() - started) / 1e9
            time.sleep(0.2)  # the daemon logs the session as it ends
            return {"wall": wall, "bytes": self.rsync_sent_since(offset)}

        before = bench_load()
        runs = {"patches": [], "whole": [], "rsync": []}
        # Interleaved; the whole-file side takes some 90 s a run over the link, so it runs twice.
        for i in range(pairs):
            if "patches" in installs:
                say(f"patch-link: updater with patches, run {i + 1}")
                runs["patches"].append(self.updater_run(installs["patches"], len(changed) + len(added)))
            say(f"patch-link: rsync, run {i + 1}")
            runs["rsync"].append(rsync_run())
            if i < 2:
                say(f"patch-link: updater without patches, run {i + 1}")
                runs["whole"].append(self.updater_run(installs["whole"], len(changed) + len(added)))
        after = bench_load()
        bench.record(
            line="patch-bytes",
            what=f"bytes sent for a release of {total / 1e6:.0f} MB in {files} files, {len(changed)} changed by"
            f" a few KB and {len(added)} added",
            bytes={side: [r["bytes"] for r in rs] for side, rs in runs.items()},
            zstd_sum=zstd_sum,
            load=(before, after),
        )
        bench.record(
            line="patch-link",
            what="the same update through a 10 Mbit/s link (bench/throttle_proxy.py)",
            wall={side: [r["wall"] for r in rs] for side, rs in runs.items()},
            work={side: [r["whole"] for r in rs] for side, rs in runs.items() if side != "rsync"},
            pauses=runs["whole"][0]["pauses"],
            load=(before, after),
        )
        for side in ("patches", "whole"):
            if runs[side]:
                bench.record_memory(f"patch release over 10 Mbit/s, {side}", runs[side], [], "-")

    def run_apply(self, pairs):
        """A few KB changed in a 1 GiB file: the updater's patching against zstd's."""
        bench = self.bench
        if not self.publisher_patches:
            say("patch-apply: this orvendal-publish has no --patches-from; the line is left out")
            return
        say("patch-apply: making a 1 GiB file and its changed copy")
        root = os.path.join(self.root, "apply")
        rng = random.Random(1)
        v1 = os.path.join(root, "v1")
        v2 = os.path.join(root, "v2")
        big1 = os.path.join(v1, "big.bin")
        os.makedirs(v1)
        os.makedirs(os.path.join(v2, "zz"))
        with open(big1, "wb") as f:
            for _ in range(1024):
                f.write(rng.randbytes(MiB))
        # The new file: the old one with a few KB changed, written without holding 1 GiB twice.
        big2 = os.path.join(v2, "big.bin")
        shutil.copyfile(big1, big2)
        with open(big2, "r+b") as f:
            for _ in range(4):
                f.seek(rng.randrange(0, (1 << 30) - 1024))
                f.write(rng.randbytes(1024))
        for release, text in ((v1, "Version 1.0\n"), (v2, "Version 2.0\n")):
            with open(os.path.join(release, "Changes.txt"), "w", encoding="ascii", newline="\r\n") as f:
                f.write(text)
        write_random(os.path.join(v2, "zz", "last.bin"), 4096, rng)
        say("patch-apply: orvendal-publish --patches-from (a patch of a 1 GiB file)")
        files_dir = self.publish("patch-apply", v2, v1, bench.nginx_port)
        # The manifest from the server the other lines use, which marks the run's start.
        install = self.installation("patch-apply", v1, None)
        patches = [n for n in os.listdir(files_dir) if n not in ("big.bin", "Changes.txt", "last.bin")]
        big_patch = max((os.path.join(files_dir, n) for n in patches), key=os.path.getsize)
        out = os.path.join(root, "zstd-out.bin")
        # Equal work: the updater takes MD5 and SHA-256 of the installed file in planning and of
        # the patched file before it is accepted; OpenSSL, the updater's library, does the same.
        reference = ["sh", "-c",
                     f"openssl dgst -md5 {big1} >/dev/null && openssl dgst -sha256 {big1} >/dev/null"
                     f" && zstd -q -f -d --long=31 --patch-from={big1} {big_patch} -o {out}"
                     f" && openssl dgst -md5 {out} >/dev/null && openssl dgst -sha256 {out} >/dev/null"]
        start = ["sh", "-c", "openssl dgst -md5 /dev/null >/dev/null && zstd -q -f -d --long=31 --help >/dev/null"]
        # Planning hashes Changes.txt and big.bin; the download fetches Changes.txt whole, the
        # patch, and last.bin.
        pauses = 1.5 + 0.5 + 3 * 0.2 + 0.5
        say("patch-apply: the updater's patch of a 1 GiB file against zstd -d --patch-from")
        bench.compare(
            "patch-apply",
            "a few KB changed in a 1 GiB file: the updater fetching and applying its patch, each digest checked",
            install,
            pauses,
            reference,
            start,
            "zstd -d --patch-from + openssl dgst -md5, -sha256 of the old and new file",
            0.9,
            True,
            "patching a 1 GiB file",
            prepare=lambda: shutil.rmtree(os.path.join(install, "Update"), ignore_errors=True),
        )
        # zstd's patching alone, without the digests the updater takes besides, beside it.
        export = os.path.join(root, "zstd-alone.json")
        subprocess.run(
            ["hyperfine", "-N", "--runs", str(pairs), "--style", "none", "--export-json", export,
             f"zstd -q -f -d --long=31 --patch-from={big1} {big_patch} -o {out}"],
            check=True, stdout=subprocess.DEVNULL,
        )
        with open(export, encoding="utf-8") as f:
            times = json.load(f)["results"][0]["times"]
        bench.results[-1]["zstd_alone"] = times
        bench.results[-1]["patch_bytes"] = os.path.getsize(big_patch)
        say(f"patch-apply: zstd -d --patch-from alone: median {statistics.median(times):.3f} s"
            f" ({min(times):.3f}–{max(times):.3f}); the patch is {os.path.getsize(big_patch)} bytes")


def bench_load():
    with open("/proc/loadavg", encoding="ascii") as f:
        return " ".join(f.read().split()[:3])


def table(results):
    """The patch lines' own table: bytes and times by side."""
    out = []
    for r in results:
        if r["line"] == "patch-apply" and "zstd_alone" in r:
            z = r["zstd_alone"]
            ours = statistics.median(r["ours"])
            out.append("")
            out.append(
                f"patch-apply beside zstd's patching alone: the updater {ours:.3f} s (its whole run's work: planning's"
                f" digests of the old file, the fetch, the patch, the check of the new file) against"
                f" `zstd -d --patch-from` alone {statistics.median(z):.3f} s ({min(z):.3f}–{max(z):.3f}):"
                f" {statistics.median(z) / ours:.2f}× its speed; patch {r['patch_bytes']} bytes."
            )
        if r["line"] == "patch-bytes":
            b = r["bytes"]

            def mb(values):
                return f"{statistics.median(values) / 1e6:.2f} MB" if values else "not measured"

            zstd = r["zstd_sum"]
            out.append("")
            out.append(f"Patch release, {r['what']} (load {r['load'][0]} → {r['load'][1]}):")
            out.append("")
            out.append("| bytes on the wire | median | × the zstd sum |")
            out.append("|---|---|---|")
            for side, label in (("patches", "updater with patches (nginx's log)"),
                                ("whole", "updater without patches (nginx's log)"),
                                ("rsync", "rsync -a from its daemon (the daemon's log)")):
                values = b.get(side) or []
                ratio = f"{statistics.median(values) / zstd:.2f}" if values else "-"
                out.append(f"| {label} | {mb(values)} | {ratio} |")
            out.append(f"| sum of `zstd --patch-from` patches, added files whole | {zstd / 1e6:.2f} MB | 1.00 |")
        elif r["line"] == "patch-link":
            out.append("")
            out.append(f"Patch release, {r['what']}; the updater's designed pauses: {r['pauses']:.1f} s:")
            out.append("")
            out.append("| 10 Mbit/s | whole process, wall (median, lowest–highest) | less the designed pauses |")
            out.append("|---|---|---|")
            for side, label in (("patches", "updater with patches"), ("whole", "updater without patches"),
                                ("rsync", "rsync -a")):
                values = r["wall"].get(side) or []
                if not values:
                    out.append(f"| {label} | not measured | - |")
                    continue
                work = r["work"].get(side)
                work_text = f"{statistics.median(work):.1f} s" if work else "-"
                out.append(
                    f"| {label} | {statistics.median(values):.1f} s ({min(values):.1f}–{max(values):.1f}) | {work_text} |"
                )
    return "\n".join(out)
