"""The check line of bench.py: what a check costs on the wire when nothing is new, and when the
manifest changed.

A signed product of 10,000 files (the publisher's manifest and signature, served by nginx with
gzip on, times an hour back as a published release has them) and an installation holding every
file current. nginx's access log gives each reply's $bytes_sent (head and body) and the request's
$request_length. Four checks, each a silent run of the updater ("hide"):

- before: what every check cost without conditional requests or compression (curl asking for
  both files whole, as the updater did);
- first: the updater's first check, nothing kept yet (the manifest gzip-compressed);
- nothing new: the next check, both files kept and confirmed by two 304 replies;
- changed: the next check after a new version of the manifest is published (compressed).
"""
import os
import shutil
import subprocess
import sys
import time

FILES = 10_000
TARGET_UNCHANGED = 1024  # bytes on the wire, both replies
TARGET_CHANGED = 0.45  # of the manifest's size


def say(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


class CheckLines:
    def __init__(self, bench):
        self.bench = bench
        self.root = os.path.join(bench.data, "check")
        self.www = os.path.join(self.root, "www")
        os.makedirs(self.www)

    def start_nginx(self):
        work = os.path.join(self.root, "nginx")
        self.log = os.path.join(work, "access.log")
        self.port = self.bench.run_nginx(
            work,
            "    gzip on;\n"
            "    gzip_types *;\n"
            "    log_format check escape=none '$request_uri\\t$status\\t$bytes_sent\\t$request_length"
            "\\t$http_if_none_match\\t$http_accept_encoding\\t$sent_http_content_encoding';\n"
            f"    access_log {self.log} check;\n",
            self.www,
        )

    def entries(self):
        with open(self.log, encoding="utf-8") as f:
            rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
        return [
            {"uri": r[0], "status": int(r[1]), "sent": int(r[2]), "request": int(r[3]), "inm": r[4], "ae": r[5], "ce": r[6]}
            for r in rows
        ]

    def make_release(self):
        release = os.path.join(self.root, "release")
        for i in range(FILES):
            directory = os.path.join(release, f"data{i // 1000:02d}")
            os.makedirs(directory, exist_ok=True)
            with open(os.path.join(directory, f"file{i:05d}.dat"), "wb") as f:
                f.write(b"file %d of the product\n" % i)
        return release

    def publish(self, release, version):
        manifest = os.path.join(self.www, "UpdateInfo.txt")
        subprocess.run(
            [self.bench.publisher, "--version", version, "--download-url", f"http://127.0.0.1:{self.port}/files/",
             "--sign", self.secret, release, manifest],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        # Published a while ago, as a release is when installations check it.
        then = time.time() - 3600 + int(version.split(".")[-1]) * 60
        for name in ("UpdateInfo.txt", "UpdateInfo.txt.minisig"):
            os.utime(os.path.join(self.www, name), (then, then))
        return os.path.getsize(manifest), os.path.getsize(manifest + ".minisig")

    def check(self, install):
        before = len(self.entries())
        subprocess.run([os.path.join(install, "orvendal-updater"), "hide"], env=self.bench.env, check=True,
                       timeout=600, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.entries()[before:]

    def run(self):
        self.start_nginx()
        keys = os.path.join(self.root, "key")
        os.makedirs(keys)
        self.secret = os.path.join(keys, "key.sec")
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(keys, "key.pub"), "-s", self.secret],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(keys, "key.pub"), encoding="ascii") as f:
            public = f.read().split("\n")[1].strip()
        say(f"check: a release of {FILES} files")
        release = self.make_release()
        size, sig_size = self.publish(release, "2.0")

        install = os.path.join(self.root, "install")
        shutil.copytree(release, install)
        os.makedirs(os.path.join(install, "Languages"))
        shutil.copy2(self.bench.updater, os.path.join(install, "orvendal-updater"))
        shutil.copy2(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "Languages/English.lng"),
                     os.path.join(install, "Languages"))
        with open(os.path.join(install, "Config.ini"), "wb") as f:
            f.write(b"[Language]\r\nName=English\r\n[Update]\r\nServer=http://127.0.0.1:%d\r\nPublicKey=%s\r\n"
                    b"[Version]\r\nVersion=2.0\r\n" % (self.port, public.encode()))

        # What each check cost before: both files asked for whole, with no compression.
        mark = len(self.entries())
        for name in ("UpdateInfo.txt", "UpdateInfo.txt.minisig"):
            subprocess.run(["curl", "-sS", "-o", "/dev/null", "-A", "Mozilla/3.0 (compatible; Indy Library)",
                            f"http://127.0.0.1:{self.port}/{name}"], check=True)
        rows = {"before": self.entries()[mark:]}
        rows["first"] = self.check(install)
        rows["nothing new"] = self.check(install)
        changed_size, _ = self.publish(release, "2.1")
        rows["changed"] = self.check(install)
        results = []
        for case, entries in rows.items():
            manifest = [e for e in entries if e["uri"].endswith("/UpdateInfo.txt")]
            statuses = "+".join(str(e["status"]) for e in entries)
            row = {
                "line": "check", "case": case, "requests": len(entries), "statuses": statuses,
                "sent": sum(e["sent"] for e in entries), "asked": sum(e["request"] for e in entries),
                "manifest_sent": sum(e["sent"] for e in manifest),
                "manifest_size": changed_size if case == "changed" else size,
                "encoding": ",".join(sorted({e["ce"] for e in manifest if e["ce"] not in ("", "-")})) or "none",
            }
            self.bench.record(**row)
            results.append(row)
        return results


def table(results):
    rows = [r for r in results if r.get("line") == "check"]
    if not rows:
        return ""
    out = [
        "",
        f"Check of a signed product of {FILES:,} files (nginx's $bytes_sent; requests' own bytes beside):",
        "",
        "| check | requests | replies | bytes sent by nginx | bytes of the requests | manifest sent / its size | target |",
        "|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        share = r["manifest_sent"] / r["manifest_size"]
        if r["case"] == "nothing new":
            target = f"≤ {TARGET_UNCHANGED} B: {'met' if r['sent'] <= TARGET_UNCHANGED else 'NOT met'}"
        elif r["case"] == "changed":
            target = f"≤ {TARGET_CHANGED:.0%}: {'met' if share <= TARGET_CHANGED else 'NOT met'}"
        else:
            target = ""
        out.append(
            f"| {r['case']} | {r['requests']} | {r['statuses']} | {r['sent']:,} | {r['asked']:,} | "
            f"{r['manifest_sent']:,} / {r['manifest_size']:,} ({share:.1%}, {r['encoding']}) | {target} |"
        )
    return "\n".join(out)
