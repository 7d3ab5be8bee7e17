#!/usr/bin/python3
"""The reference client of the download benchmark: what the updater does with its FTP server,
done by Python's ftplib. One login, one change of directory, then for every file its size and
the file itself (passive mode, binary), written to a file and hashed with MD5 and SHA-256 as it
arrives; then QUIT. Writes "<name> <md5> <sha256>" lines to --digests, which the benchmark
compares with what the server holds.

    ftp_reference.py --port N --dir DIR --out DIR --digests FILE [--start-only] NAME...

--start-only ends before connecting: the benchmark subtracts that run, Python's start-up.
"""
import argparse
import ftplib
import hashlib
import os

BLOCK = 1 << 20


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--digests", required=True)
    parser.add_argument("--start-only", action="store_true")
    parser.add_argument("names", nargs="+")
    args = parser.parse_args()
    if args.start_only:
        return

    os.makedirs(args.out, exist_ok=True)
    lines = []
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", args.port, timeout=60)
        ftp.login("anonymous", "bench@127.0.0.1")
        ftp.cwd(args.dir)
        ftp.voidcmd("TYPE I")
        for name in args.names:
            ftp.size(name)
            md5 = hashlib.md5()
            sha256 = hashlib.sha256()
            with open(os.path.join(args.out, name), "wb") as out:

                def arrived(block):
                    out.write(block)
                    md5.update(block)
                    sha256.update(block)

                ftp.retrbinary("RETR " + name, arrived, blocksize=BLOCK)
            lines.append(f"{name} {md5.hexdigest()} {sha256.hexdigest()}\n")
        ftp.quit()
    with open(args.digests, "w", encoding="ascii") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
