#!/usr/bin/env python3
"""Forgetting under fire: `pellmar-cli forget` killed with SIGKILL at moments
spread over its work, and forgets and runs of the same session at once.

    python3 forget_crash_test.py --cli PATH [--part kills|concurrent] [--kills N] [--keep]

The history: a chain of 2024 that goes whole, a chain of 2025 whose older
points give what its kept point takes from them and whose newest point goes
(its base pair then becomes the kept point's catalogue), and a chain of 2026
with two kept points that receive members. Each kill starts from the same
history:

  time     SIGKILL k ms after the start, k sweeping an uncrashed forget;
  syscall  SIGKILL on entering the n-th rename, unlink, fsync, rmdir or
           copy_file_range (strace fault injection), spread over all of them.

After each kill: every archive is a whole zip and no partial file has an
archive name; every point still there (kept or not) restores exactly what
its run backed up; then the next forget ends where an uncrashed one does
(the same points, no temporary file, no half-removed chain), every kept
point restores exactly, the base pairs are those of kept points, `verify`
finds the repository sound, and a run after it backs up and restores.

--part concurrent: a run started while a forget holds the session's chains
is refused (exit 3), a forget started while a run holds one it would change
is refused (exit 3) and changes nothing; each then succeeds alone (strace's
delay injection holds the first process at a rename; exit 77 without it).

Standard library only."""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import repo_check  # noqa: E402
from repo_check import Repository, SourceTree  # noqa: E402

RUNS = [("2024.06.01", 2024), ("2024.07.01", 2024),
        ("2025.12.01", 2025), ("2025.12.10", 2025), ("2025.12.20", 2025), ("2025.12.30", 2025),
        ("2026.01.02", 2026), ("2026.01.05", 2026), ("2026.01.06", 2026), ("2026.01.07", 2026),
        ("2026.01.08", 2026), ("2026.01.12", 2026), ("2026.01.15", 2026)]
# last 3: 01-08, 01-12, 01-15; weekly 4: 01-15 (W03), 01-08 (W02), 01-02 (W01,
# which also holds 2025-12-30), 2025-12-20 (W51).
POLICY = ["--keep-last", "3", "--keep-weekly", "4"]
KEPT = {"20251220_1000.prt", "20260102_1000.prt", "20260108_1000.prt", "20260112_1000.prt",
        "20260115_1000.prt"}
WATCHED = ("rename", "renameat2", "unlink", "unlinkat", "fsync", "copy_file_range", "rmdir")
NOW = "2026.01.15 12:00"


def archive_name(day):
    return (day.replace(".", "") + "_1000.prt").encode()


class Harness:
    def __init__(self, opts):
        self.opts = opts
        self.cli = os.path.abspath(opts.cli)
        self.work = tempfile.mkdtemp(prefix="pellmar-forget-crash-")
        self.home = os.path.join(self.work, "home")
        self.src = os.path.join(self.work, "src")
        self.dest = os.path.join(self.work, "dest")
        self.pristine = os.path.join(self.work, "pristine")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.work, "cache"), LC_ALL="C.UTF-8")
        self.traced_env = dict(self.env, ASAN_OPTIONS=(self.env.get("ASAN_OPTIONS", "") +
                                                       ":detect_leaks=0").lstrip(":"))
        self.failures = []
        self.manifests = {}  # archive name -> manifest of its run
        self.rng = random.Random(opts.seed)

    def say(self, text):
        print(text, flush=True)

    def fail(self, text):
        self.failures.append(text)
        self.say("  FAIL " + text)

    def cli_run(self, *args, now=NOW, check=True, traced=None):
        cmd = [self.cli, "--home", self.home, "--now", now] + list(args)
        if traced:
            cmd = ["strace", "-f", "-qq", "-o", os.devnull] + traced + cmd
        r = subprocess.run(cmd, capture_output=True, env=self.traced_env if traced else self.env)
        if check and r.returncode != 0:
            raise RuntimeError("pellmar-cli %s exited %d: %s" % (" ".join(args), r.returncode,
                                                                  r.stderr.decode(errors="replace")))
        return r

    def repos(self):
        out = {}
        for year in (2024, 2025, 2026):
            out[year] = Repository(os.path.join(self.dest, str(year), "0001"))
        return out

    # --- the history --------------------------------------------------------
    def build(self):
        tree = SourceTree(self.src, seed=self.opts.seed, files=self.opts.files, big_files=3,
                          big_size=self.opts.big_kb << 10)
        tree.build()
        r = self.cli_run("session", "new", "--desc", "forget", "--source", self.src, "--dest",
                         self.dest, "--time", "10:00", "--weekdays", "all")
        self.number = r.stdout.decode().split()[-1]
        for day, _ in RUNS:
            tree.mutate()
            self.cli_run("run", self.number, now=day + " 10:00")
            self.manifests[archive_name(day)] = tree.manifest()
        self.tree = tree
        self.cli_run("session", "edit", self.number, *POLICY)
        shutil.copytree(self.dest, self.pristine, symlinks=True)

    def reset(self):
        shutil.rmtree(self.dest)
        shutil.copytree(self.pristine, self.dest, symlinks=True)

    def present(self):
        out = []
        for year, repo in self.repos().items():
            out += [(year, a) for a in repo.archives()]
        return out

    # --- the checks ---------------------------------------------------------
    def check_present(self, what):
        """Every archive whole; every point that is there restores exactly."""
        for year, repo in self.repos().items():
            for p in repo.check_archives_whole():
                self.fail("%s: %d: %s" % (what, year, p))
            hashes = repo.hashes()
            for a in repo.archives():
                for p in repo.restore_with_zipfile(a, self.manifests[a], hashes):
                    self.fail("%s: %s" % (what, p))

    def check_finished(self, what):
        kept = {a.decode() for _, a in self.present()}
        if kept != KEPT:
            self.fail("%s: the points after the forget are %s" % (what, sorted(kept)))
        for year in (2024, 2025, 2026):
            aside = os.path.join(self.dest, str(year), "." + self.number + ".forgotten")
            if os.path.exists(aside):
                self.fail("%s: %s is left" % (what, aside))
        for year, repo in self.repos().items():
            if os.path.isdir(repo.s) and repo.others_in_data():
                self.fail("%s: left in %d/Data: %s" % (what, year, repo.others_in_data()))
            temp = os.path.join(repo.s, b"Temp")
            if os.path.isdir(temp) and os.listdir(temp):
                self.fail("%s: left in %d/Temp: %s" % (what, year, os.listdir(temp)))
            if repo.archives():
                base, mixed = repo.logical_base()
                if mixed or base != repo.catalogue_of(repo.archives()[-1]):
                    self.fail("%s: the base pair of %d is not its newest kept point's" % (what, year))
        self.check_present(what + ", after the next forget")
        r = self.cli_run("verify", self.dest, check=False)
        if r.returncode != 0:
            self.fail("%s: verify exited %d: %s" % (what, r.returncode, r.stdout.decode(errors="replace")))

    def finish_and_check(self, what):
        r = self.cli_run("forget", self.number, check=False)
        if r.returncode != 0:
            self.fail("%s: the next forget exited %d: %s" % (what, r.returncode,
                                                             r.stderr.decode(errors="replace")))
        self.check_finished(what)

    # --- kills --------------------------------------------------------------
    def forget_process(self, inject=None):
        cmd = [self.cli, "--home", self.home, "forget", self.number]
        env = self.env
        if inject:
            name, when = inject
            cmd = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + name,
                   "-e", "inject=%s:signal=SIGKILL:when=%d" % (name, when)] + cmd
            env = self.traced_env
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def recorded_calls(self):
        """The watched calls of an uncrashed forget, each with its n-th
        occurrence per name."""
        self.reset()
        trace = os.path.join(self.work, "trace")
        subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + ",".join(WATCHED),
                        self.cli, "--home", self.home, "forget", self.number],
                       capture_output=True, env=self.traced_env, check=True)
        counts, events = {}, []
        with open(trace, errors="replace") as f:
            for line in f:
                parts = line.split(None, 1)
                body = parts[1] if len(parts) > 1 and parts[0].isdigit() else line
                name = body.split("(", 1)[0].strip()
                if name in WATCHED and "resumed>" not in body:
                    counts[name] = counts.get(name, 0) + 1
                    events.append((name, counts[name], body[:120].strip()))
        return events

    def kills(self):
        self.reset()
        t0 = time.monotonic()
        r = self.cli_run("forget", self.number, now=NOW)
        seconds = time.monotonic() - t0
        self.check_finished("uncrashed forget")
        self.say("uncrashed forget: %.0f ms: %s" % (seconds * 1000, r.stdout.decode().splitlines()[-1]))

        plan = []
        have_strace = shutil.which("strace") and subprocess.run(
            ["strace", "-f", "-qq", "-o", os.devnull, "true"], capture_output=True).returncode == 0
        if have_strace:
            events = self.recorded_calls()
            want = min(len(events), max(1, self.opts.kills * 2 // 3))
            step = len(events) / want
            plan += [("syscall", events[int(i * step)]) for i in range(want)]
            self.say("%d watched calls in an uncrashed forget (%s)" % (
                len(events), ", ".join("%s %d" % (n, sum(1 for e in events if e[0] == n))
                                       for n in WATCHED if any(e[0] == n for e in events))))
        else:
            self.say("strace cannot be used here: time kills only")
        times = self.opts.kills - len(plan)
        plan += [("time", (i + 0.5) / max(1, times) * seconds) for i in range(times)]
        self.rng.shuffle(plan)

        killed = 0
        for i, (kind, param) in enumerate(plan):
            self.reset()
            if kind == "syscall":
                proc = self.forget_process(inject=param[:2])
                what = "kill %d at %s #%d: %s" % (i + 1, param[0], param[1],
                                                  param[2].replace(self.work, "~")[:70])
            else:
                proc = self.forget_process()
                time.sleep(param)
                try:
                    os.kill(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                what = "kill %d after %.0f ms" % (i + 1, param * 1000)
            out, err = proc.communicate()
            if proc.returncode == 0:
                self.say("%s: the forget ended first" % what)
                self.check_finished(what)
                continue
            if proc.returncode not in (-signal.SIGKILL, 128 + signal.SIGKILL, 137):
                self.fail("%s: exited %d, not by the kill: %s" % (what, proc.returncode,
                                                                  err.decode(errors="replace")))
            killed += 1
            left = len(self.present())
            self.check_present(what)
            self.finish_and_check(what)
            self.say("%s: %d points were there after the kill" % (what, left))
        # A run after all this backs up and restores.
        self.tree.mutate()
        self.cli_run("run", self.number, now="2026.01.16 10:00")
        self.manifests[archive_name("2026.01.16")] = self.tree.manifest()
        self.check_present("the run after the forgets")
        self.say("%d kills landed of %d tried" % (killed, len(plan)))
        if killed < len(plan) // 2:
            self.fail("only %d of %d kills landed inside a forget" % (killed, len(plan)))

    # --- at the same time ---------------------------------------------------
    def concurrent(self):
        if not shutil.which("strace") or subprocess.run(
                ["strace", "-f", "-qq", "-o", os.devnull, "true"], capture_output=True).returncode != 0:
            self.say("strace cannot be used here: skipped")
            return 77
        hold = ["-e", "trace=rename", "-e", "inject=rename:delay_enter=2500000:when=1"]

        # A forget holds every chain it changes from its start; a run meanwhile is refused.
        self.reset()
        forget = subprocess.Popen(["strace", "-f", "-qq", "-o", os.devnull] + hold +
                                  [self.cli, "--home", self.home, "forget", self.number],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.traced_env)
        time.sleep(1.0)
        run = self.cli_run("run", self.number, now="2026.01.16 10:00", check=False)
        out, err = forget.communicate()
        if run.returncode != 3:
            self.fail("a run during a forget exited %d, not 3: %s" % (
                run.returncode, run.stderr.decode(errors="replace")))
        if forget.returncode != 0:
            self.fail("the forget during a run exited %d: %s" % (forget.returncode,
                                                                 err.decode(errors="replace")))
        self.check_finished("a forget with a refused run beside it")
        if archive_name("2026.01.16") in [a for _, a in self.present()]:
            self.fail("the refused run wrote a point")
        self.say("a run during a forget: exit %d; the forget: exit %d" % (run.returncode, forget.returncode))

        # A run holds the current chain (held at its archive's rename); a forget
        # meanwhile is refused and changes nothing.
        self.reset()
        before = {p: os.stat(p).st_mtime_ns for p in self.all_files()}
        self.tree.mutate()
        run = subprocess.Popen(["strace", "-f", "-qq", "-o", os.devnull] + hold +
                               [self.cli, "--home", self.home, "--now", "2026.01.16 10:00", "run",
                                self.number],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.traced_env)
        time.sleep(1.0)
        forget = self.cli_run("forget", self.number, check=False)
        changed = [p for p, m in before.items() if not os.path.exists(p) or os.stat(p).st_mtime_ns != m]
        out, err = run.communicate()
        if forget.returncode != 3:
            self.fail("a forget during a run exited %d, not 3: %s" % (
                forget.returncode, forget.stderr.decode(errors="replace")))
        if changed:
            self.fail("the refused forget changed %s" % changed)
        if run.returncode != 0:
            self.fail("the run during a forget exited %d: %s" % (run.returncode, err.decode(errors="replace")))
        self.manifests[archive_name("2026.01.16")] = self.tree.manifest()
        self.say("a forget during a run: exit %d; the run: exit %d" % (forget.returncode, run.returncode))
        self.check_present("a run with a refused forget beside it")
        r = self.cli_run("forget", self.number, check=False)
        if r.returncode != 0:
            self.fail("the forget after the run exited %d" % r.returncode)
        self.check_present("the forget after the run")
        if len(self.present()) != len(KEPT) + 1:
            self.fail("after the run and the forget: %s" % sorted(a for _, a in self.present()))
        return 0

    def all_files(self):
        out = []
        for top, _, names in os.walk(self.dest):
            out += [os.path.join(top, n) for n in names if n.endswith(".prt")]
        return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--part", choices=["kills", "concurrent"], default="kills")
    ap.add_argument("--kills", type=int, default=40)
    ap.add_argument("--seed", type=int, default=5)
    ap.add_argument("--files", type=int, default=400)
    ap.add_argument("--big-kb", type=int, default=1024)
    ap.add_argument("--keep", action="store_true")
    opts = ap.parse_args()
    h = Harness(opts)
    h.say("work folder %s" % h.work)
    t0 = time.monotonic()
    h.build()
    code = h.kills() if opts.part == "kills" else h.concurrent()
    for f in h.failures:
        print(f)
    h.say("took %.0f s, %d problems" % (time.monotonic() - t0, len(h.failures)))
    if opts.keep or h.failures:
        print("kept in", h.work)
    else:
        shutil.rmtree(h.work)
    if h.failures:
        return 1
    return code or 0


if __name__ == "__main__":
    sys.exit(main())
