#!/usr/bin/env python3
"""A folder with 10,000 sub-folders and a path 60 folders deep: what a
catalogue key cannot hold is left out, but never without a word. Every
source file is either in the archive or named (itself or a folder above it)
in the run log; the run and a later run over the same tree succeed.

    python3 wide_deep_test.py --cli PATH [--work DIR] [--keep]

Standard library only. Exit status 0 when every check passed."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

# The checks read the system's own texts: no language files, no stand-in.
os.environ["PELLMAR_LANGUAGES"] = ""

SUCCESS = " sikerült".encode()
WIDE, DEEP = 10000, 60


def build(root):
    for i in range(WIDE):
        d = os.path.join(root, "wide", "s%05d" % i)
        os.makedirs(d)
        with open(os.path.join(d, "x.txt"), "w") as f:
            f.write("wide %d\n" % i)
    d = os.path.join(root, "deep")
    for level in range(1, DEEP + 1):
        d = os.path.join(d, "L%02d" % level)
        os.makedirs(d)
        with open(os.path.join(d, "level.txt"), "w") as f:
            f.write("level %d\n" % level)


def check(src, archive, log):
    """Problems: files neither packed nor named in the log."""
    files = []
    for dirpath, _, names in os.walk(src):
        files += [os.path.relpath(os.path.join(dirpath, n), src) for n in names]
    with zipfile.ZipFile(archive) as z:
        packed = {i.filename for i in z.infolist() if not i.is_dir()}
    left = [f for f in files if f not in packed]

    def named(rel):
        parts = rel.split("/")
        return any(os.path.join(src, *parts[:k]) + '"' in log for k in range(1, len(parts) + 1))

    silent = [f for f in left if not named(f)]
    print("files %d, packed %d, left out %d, left out without a word %d" %
          (len(files), len(files) - len(left), len(left), len(silent)))
    return ["left out without a word: " + f for f in silent[:10]], len(left)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--work")
    ap.add_argument("--keep", action="store_true")
    opts = ap.parse_args()
    work = opts.work or tempfile.mkdtemp(prefix="pellmar-wide-deep-")
    src, home, dest = (os.path.join(work, n) for n in ("source", "home", "dest"))
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    build(src)

    def cli(*args):
        return subprocess.run([opts.cli, "--home", home] + list(args), capture_output=True, env=env)

    r = cli("session", "new", "--desc", "wide and deep", "--source", src, "--dest", dest,
            "--time", "00:00", "--weekdays", "all")
    number = r.stdout.decode().split()[-1]
    problems = []
    for minute, what in ((0, "first run"), (1, "later run")):
        r = cli("--now", "2026.01.01 11:0%d" % minute, "run", number)
        lines = r.stdout.splitlines()
        if r.returncode != 0 or not lines or SUCCESS not in lines[-1]:
            problems.append("%s failed (%d): %s" % (what, r.returncode, r.stderr.decode("utf-8", "replace")))
            continue
        archive = os.path.join(dest, "2026", number, "Data", "20260101_110%d.prt" % minute)
        if minute == 0:
            found, left = check(src, archive, r.stdout.decode("utf-8", "replace"))
            problems += found
            if left == 0:
                problems.append("nothing was left out: the tree no longer tests the key's limits")
    for p in problems:
        print("FAIL", p)
    if problems or opts.keep:
        print("work folder kept:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
