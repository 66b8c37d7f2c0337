#!/usr/bin/env python3
"""The mirror under fire: `pellmar-cli mirror` killed with SIGKILL at
moments spread over its work, every other time with the rclone processes
it started (the others are left to end on their own).

    python3 mirror_crash_test.py --cli PATH [--kills N] [--keep]

The history: a session with runs over two years, its mirror a local folder
(rclone's local backend). Before each kill the mirror holds the first
year's archives and catalogue pair, as an earlier mirror left them, so a
killed mirror may be cut off while sending the new archives, while
renaming them into place or while replacing the catalogue pair (the only
file a mirror overwrites).

After each kill: every file of the mirror with an archive's name is the
local archive byte for byte (never a partial one under that name), the
first year is still whole there, and the local backup folder is exactly as
before. Then the next mirror ends where an uncrashed one does (every
archive and catalogue pair identical, nothing temporary left), and a fetch
of the mirror gives a backup folder whose every point restores exactly what
its run backed up and which `verify` finds sound.

Standard library only."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repo_check import ARCHIVE_NAME, CATALOGUE, Repository, SourceTree, file_sha  # noqa: E402

FIRST_YEAR = [("2025.11.03", "10:00"), ("2025.12.01", "10:00")]
SECOND_YEAR = [("2026.01.05", "10:00"), ("2026.02.02", "10:00"), ("2026.03.02", "10:00"),
               ("2026.03.09", "10:00")]
NOW = "2026.03.09 12:00"


def processes_naming(text):
    """The processes whose command line holds `text`."""
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if os.fsencode(text) in f.read():
                        out.append(int(entry))
            except OSError:
                continue
    return out


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def snapshot(folder):
    """Every file below `folder` by its path, with its content's hash."""
    out = {}
    for d, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(d, f)
            out[os.path.relpath(p, folder)] = file_sha(os.fsencode(p))
    return out


class Harness:
    def __init__(self, opts):
        self.opts = opts
        self.cli = os.path.abspath(opts.cli)
        self.work = tempfile.mkdtemp(prefix="pellmar-mirror-crash-")
        self.home = os.path.join(self.work, "home")
        self.src = os.path.join(self.work, "src")
        self.dest = os.path.join(self.work, "dest")
        self.mirror = os.path.join(self.work, "mirror")
        self.first_mirror = os.path.join(self.work, "first-mirror")
        # rclone reads this test's settings only, never the user's.
        conf = os.path.join(self.work, "rclone.conf")
        open(conf, "w").close()
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.work, "cache"),
                        LC_ALL="C.UTF-8", RCLONE_CONFIG=conf)
        self.failures = []
        self.manifests = {}  # archive name -> manifest of its run

    def say(self, text):
        print(text, flush=True)

    def fail(self, text):
        self.failures.append(text)
        self.say("  FAIL " + text)

    def cli_run(self, *args, now=NOW, check=True):
        r = subprocess.run([self.cli, "--home", self.home, "--now", now] + list(args),
                           capture_output=True, env=self.env)
        if check and r.returncode != 0:
            raise RuntimeError("pellmar-cli %s exited %d: %s" % (" ".join(args), r.returncode,
                                                                  r.stderr.decode(errors="replace")))
        return r

    def run_days(self, tree, days):
        for day, at in days:
            tree.mutate()
            self.cli_run("run", self.number, now=day + " " + at)
            self.manifests[(day.replace(".", "") + "_" + at.replace(":", "") + ".prt").encode()] = \
                tree.manifest()

    # --- the history --------------------------------------------------------
    def build(self):
        tree = SourceTree(self.src, seed=self.opts.seed, files=self.opts.files, big_files=4,
                          big_size=self.opts.big_kb << 10)
        tree.build()
        r = self.cli_run("session", "new", "--desc", "mirror", "--source", self.src, "--dest",
                         self.dest, "--time", "10:00", "--weekdays", "all")
        self.number = r.stdout.decode().split()[-1]
        # The first year mirrored as an earlier run left it; the second
        # year's runs made while the mirror was away.
        self.run_days(tree, FIRST_YEAR)
        self.cli_run("session", "edit", self.number, "--mirror", self.mirror)
        self.cli_run("mirror", self.number)
        shutil.copytree(self.mirror, self.first_mirror)
        self.state = os.path.join(self.home, "mirror")
        self.first_state = os.path.join(self.work, "first-state")
        shutil.copytree(self.state, self.first_state)
        self.first_year = snapshot(self.mirror)
        self.cli_run("session", "edit", self.number, "--no-mirror")
        self.run_days(tree, SECOND_YEAR)
        self.cli_run("session", "edit", self.number, "--mirror", self.mirror)
        self.local = snapshot(self.dest)

    def reset(self):
        """The mirror, and what the application folder remembers of it, as
        the first year's mirror left them."""
        for copy, folder in ((self.first_mirror, self.mirror), (self.first_state, self.state)):
            shutil.rmtree(folder, ignore_errors=True)
            shutil.copytree(copy, folder)

    def mirror_process(self):
        return subprocess.Popen([self.cli, "--home", self.home, "--now", NOW, "mirror", self.number],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)

    # --- the checks ---------------------------------------------------------
    def check_after_kill(self, what):
        there = snapshot(self.mirror)
        for rel, digest in there.items():
            name = os.fsencode(os.path.basename(rel))
            if ARCHIVE_NAME.match(name) and self.local.get(rel) != digest:
                self.fail("%s: %s on the mirror is not the local archive" % (what, rel))
        for rel, digest in self.first_year.items():
            if os.fsencode(os.path.basename(rel)) in CATALOGUE:
                continue  # replaced by the newer year's pair: each is its own folder's
            if there.get(rel) != digest:
                self.fail("%s: %s of the first year changed on the mirror" % (what, rel))
        if snapshot(self.dest) != self.local:
            self.fail("%s: the local backup folder changed" % what)

    def check_finished(self, what):
        there = snapshot(self.mirror)
        wanted = {rel: d for rel, d in self.local.items()
                  if ARCHIVE_NAME.match(os.fsencode(os.path.basename(rel))) or
                  os.fsencode(os.path.basename(rel)) in CATALOGUE}
        for rel in sorted(set(wanted) | set(there)):
            if rel not in there:
                self.fail("%s: %s is missing on the mirror" % (what, rel))
            elif rel not in wanted:
                self.fail("%s: %s is left on the mirror" % (what, rel))
            elif there[rel] != wanted[rel]:
                self.fail("%s: %s differs on the mirror" % (what, rel))

    def check_fetched(self, what):
        fetched = os.path.join(self.work, "fetched")
        shutil.rmtree(fetched, ignore_errors=True)
        r = self.cli_run("mirror", "fetch", self.mirror, fetched, check=False)
        if r.returncode != 0:
            self.fail("%s: fetch exited %d: %s" % (what, r.returncode, r.stderr.decode(errors="replace")))
            return
        for year in ("2025", "2026"):
            repo = Repository(os.path.join(fetched, year, self.number))
            hashes = repo.hashes()
            for a in repo.archives():
                for p in repo.restore_with_zipfile(a, self.manifests[a], hashes):
                    self.fail("%s: fetched: %s" % (what, p))
        r = self.cli_run("verify", fetched, check=False)
        if r.returncode != 0:
            self.fail("%s: verify of the fetched folder exited %d" % (what, r.returncode))

    def finish_and_check(self, what):
        r = self.cli_run("mirror", self.number, check=False)
        if r.returncode != 0:
            self.fail("%s: the next mirror exited %d: %s %s" % (
                what, r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")))
        self.check_finished(what + ", after the next mirror")

    # --- kills --------------------------------------------------------------
    def kills(self):
        self.reset()
        started = time.monotonic()
        p = self.mirror_process()
        p.communicate()
        length = time.monotonic() - started
        if p.returncode != 0:
            raise RuntimeError("an uncrashed mirror exited %d" % p.returncode)
        self.check_finished("uncrashed")
        self.check_fetched("uncrashed")
        self.say("an uncrashed mirror takes %.2f s" % length)
        for i in range(self.opts.kills):
            delay = length * (i + 0.5) / self.opts.kills
            what = "killed after %.0f ms" % (delay * 1000)
            # Every other kill takes the rclone processes too (the machine
            # went down); the others leave them running on their own, as a
            # kill of the program alone does, and wait until they end.
            with_rclone = i % 2 == 0
            what += " with its rclone processes" if with_rclone else " alone"
            self.reset()
            p = self.mirror_process()
            time.sleep(delay)
            p.kill()
            p.communicate()
            # The rclone processes it started name the mirror.
            rclones = [pid for pid in processes_naming(self.mirror) if alive(pid)]
            for pid in rclones:
                if with_rclone:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            deadline = time.monotonic() + 120
            while any(alive(pid) for pid in rclones) and time.monotonic() < deadline:
                time.sleep(0.05)
            if any(alive(pid) for pid in rclones):
                self.fail(what + ": its rclone processes did not end within 2 minutes")
            self.say(what + (" (it had ended)" if p.returncode == 0 else ""))
            self.check_after_kill(what)
            self.finish_and_check(what)
        self.check_fetched("after the last kill")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--kills", type=int, default=12)
    ap.add_argument("--seed", type=int, default=5)
    ap.add_argument("--files", type=int, default=120)
    ap.add_argument("--big-kb", type=int, default=2048)
    ap.add_argument("--keep", action="store_true", help="leave the work folder")
    opts = ap.parse_args()
    h = Harness(opts)
    try:
        h.build()
        h.kills()
    finally:
        if opts.keep:
            print("work folder:", h.work)
        else:
            shutil.rmtree(h.work, ignore_errors=True)
    if h.failures:
        print("%d failure(s)" % len(h.failures))
        return 1
    print("every kill left the mirror sound")
    return 0


if __name__ == "__main__":
    sys.exit(main())
