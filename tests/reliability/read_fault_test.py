#!/usr/bin/env python3
"""Source files whose reading fails part-way (a preloaded library returns EIO
after the first 64 KiB of one file): the run goes on, names the file in its
log, and the point never claims bytes it could not read. A first run leaves
the file out of the catalogue; a later run keeps the version of the base.
Runs without the fault then back the file up, and every point restores to
exactly what it claims.

    python3 read_fault_test.py --cli PATH --shim PATH [--work DIR] [--keep]

Standard library only. Exit status 0 when every check passed."""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

# The checks read the system's own texts: no language files, no stand-in.
os.environ["PELLMAR_LANGUAGES"] = ""

SUCCESS = " sikerült".encode()
PACKING = "Csomagolás megkezdése...".encode()
READ_ERROR = "Hiba a(z) \"%s\" fájl olvasásakor."


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tree_of(root):
    out = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            p = os.path.join(dirpath, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, root)] = f.read()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--shim", required=True)
    ap.add_argument("--work")
    ap.add_argument("--keep", action="store_true")
    opts = ap.parse_args()
    work = opts.work or tempfile.mkdtemp(prefix="pellmar-read-fault-")
    src, home, dest = (os.path.join(work, n) for n in ("source", "home", "dest"))
    faults = os.path.join(work, "faults.log")
    base_env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    fault_env = dict(base_env, LD_PRELOAD=os.path.abspath(opts.shim),
                     PELLMAR_FAULT_SUFFIX="/bad.bin", PELLMAR_FAULT_AFTER="65536",
                     PELLMAR_FAULT_LOG=faults)
    # In a sanitizer build the preloaded library comes before the runtime.
    fault_env["ASAN_OPTIONS"] = ":".join(
        filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    rng = random.Random(5)

    def text(n):
        return bytes(rng.choice(b"abcdefgh \n") for _ in range(n))

    write(os.path.join(src, "a.txt"), b"alpha\n")
    write(os.path.join(src, "sub", "b.txt"), b"beta\n")
    write(os.path.join(src, "sub", "bad.bin"), text(200000))
    write(os.path.join(src, "tail.txt"), text(300))
    bad = os.path.join(src, "sub", "bad.bin")

    def cli(env, *args):
        return subprocess.run([opts.cli, "--home", home] + list(args), capture_output=True, env=env)

    r = cli(base_env, "session", "new", "--desc", "read faults", "--source", src, "--dest", dest,
            "--time", "00:00", "--weekdays", "all")
    number = r.stdout.decode().split()[-1]
    problems = []
    expected = {}  # point archive -> the tree it must restore to

    def run(minute, faulty, what):
        if os.path.exists(faults):
            os.remove(faults)
        r = cli(fault_env if faulty else base_env, "--now", "2026.01.01 10:0%d" % minute,
                "run", number)
        log = r.stdout.decode("utf-8", "replace")
        packing = [l for l in r.stdout.splitlines() if PACKING in l]
        if r.returncode != 0 or len(packing) != 1 or SUCCESS not in packing[0]:
            problems.append("%s: run failed (%d): %s %s" % (what, r.returncode, log,
                                                            r.stderr.decode("utf-8", "replace")))
            return None
        struck = os.path.exists(faults) and os.path.getsize(faults) > 0
        named = (READ_ERROR % bad) in log
        if faulty and not struck:
            problems.append("%s: the fault never struck; the check proves nothing" % what)
        if faulty != named:
            problems.append("%s: read error %s in the log:\n%s" %
                            (what, "missing" if faulty else "unexpected", log))
        archive = os.path.join(dest, "2026", number, "Data", "20260101_100%d.prt" % minute)
        with zipfile.ZipFile(archive) as z:
            if z.testzip() is not None:
                problems.append("%s: damaged member in %s" % (what, archive))
            if faulty and "sub/bad.bin" in z.namelist():
                problems.append("%s: a file that could not be read is in the archive" % what)
        return archive

    # First run: bad.bin cannot be read past 64 KiB, so the point has no bad.bin.
    first = run(0, True, "first run")
    tree = tree_of(src)
    expected[first] = {k: v for k, v in tree.items() if k != "sub/bad.bin"}
    # Without the fault the next run packs it.
    expected[run(1, False, "run after the fault")] = tree_of(src)
    # A later run that cannot read the changed file keeps the base's version.
    before = tree_of(src)
    write(bad, text(150000))
    write(os.path.join(src, "a.txt"), b"ALPHA\n")
    changed = tree_of(src)
    expected[run(2, True, "later run")] = dict(changed, **{"sub/bad.bin": before["sub/bad.bin"]})
    expected[run(3, False, "later run after the fault")] = tree_of(src)

    for i, (archive, want) in enumerate(expected.items()):
        if archive is None:
            continue
        target = os.path.join(work, "restored%d" % i)
        r = cli(base_env, "restore", archive, target)
        if r.returncode != 0:
            problems.append("restore of %s failed: %s" % (archive, r.stderr.decode("utf-8", "replace")))
            continue
        got = tree_of(target)
        if got != want:
            problems.append("%s restores to %s, expected %s" %
                            (os.path.basename(archive), sorted(
                                k for k in set(got) | set(want) if got.get(k) != want.get(k)),
                             "the files it claims"))
    for p in problems:
        print("FAIL", p)
    if not problems:
        print("4 runs (2 with read faults), 4 points restored and compared: all as claimed")
    if problems or opts.keep:
        print("work folder kept:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
