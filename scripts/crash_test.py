#!/usr/bin/env python3
"""Crash-consistency harness: kills `pellmar-cli run` with SIGKILL at points
spread over every phase of a run and checks the repository after each kill.

    python3 scripts/crash_test.py --cli build/src/cli/pellmar-cli [--points 50]

Kill points come from the run's own progress:
  time     SIGKILL k ms after the start, k sweeping the measured length of an
           uncrashed run;
  line     SIGKILL a few ms after the run printed its n-th log line (the
           snapshot, comparison or packing line);
  syscall  SIGKILL on entering the n-th fsync/rename/unlink of the run's main
           thread (strace fault injection), which lands exactly in the
           archive commit and the replacement of the base catalogue;
  first    like time, but during a session's first run.
Some kills hit a same-minute rewrite of the newest archive, and some follow
another kill with no successful run in between.

After each kill: every .prt is a whole zip (testzip), no partial file has an
archive name, archives of earlier points are unchanged, the base pair (as the
next run sees it) equals the previous base or the catalogue of the archive
just committed, every point restores byte-identically, and the next run
succeeds and gives a restorable point. Then the fsync/rename order of one
run is checked with strace (what survives a power loss).

Standard library only. Exit status 0 when every check passed."""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timedelta

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "reliability"))
import repo_check  # noqa: E402
from repo_check import Repository, SourceTree  # noqa: E402

# The checks read the system's own texts: no language files, no stand-in.
os.environ["PELLMAR_LANGUAGES"] = ""

START = datetime(2026, 1, 5, 8, 0)
SUCCESS = " sikerült".encode()
FAILED = " sikertelen".encode()
WATCHED = ("fsync", "fdatasync", "rename", "renameat", "renameat2", "unlink", "unlinkat")


def now_text(minute):
    return (START + timedelta(minutes=minute)).strftime("%Y.%m.%d %H:%M")


def archive_of(minute):
    return (START + timedelta(minutes=minute)).strftime("%Y%m%d_%H%M.prt").encode()


class Run:
    """One `pellmar-cli run`, its stdout lines with arrival times, and its end."""

    def __init__(self, args, env):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.lines = []  # (seconds after start, bytes)
        self.err = b""
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read_out)
        self.err_reader = threading.Thread(target=self._read_err)
        self.reader.start()
        self.err_reader.start()

    def _read_out(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append((time.monotonic() - self.start, line.rstrip(b"\n")))
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def _read_err(self):
        self.err = self.proc.stderr.read()

    def wait_lines(self, n, timeout=120):
        with self.cond:
            self.cond.wait_for(lambda: len(self.lines) >= n or self.proc.poll() is not None, timeout)
            return len(self.lines) >= n

    def kill(self):
        try:
            os.kill(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def finish(self):
        code = self.proc.wait()
        self.reader.join()
        self.err_reader.join()
        self.seconds = time.monotonic() - self.start
        return code

    def text(self):
        return b"\n".join(line for _, line in self.lines).decode("utf-8", "replace")


class Harness:
    def __init__(self, opts):
        self.opts = opts
        self.cli = os.path.abspath(opts.cli)
        self.work = opts.work or tempfile.mkdtemp(prefix="pellmar-crash-")
        os.makedirs(self.work, exist_ok=True)
        self.home = os.path.join(self.work, "home")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.work, "cache"), LC_ALL="C.UTF-8")
        # LeakSanitizer (in a sanitizer build) cannot attach to a process
        # that strace traces.
        self.traced_env = dict(self.env, ASAN_OPTIONS=(self.env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
        self.failures = []
        self.points = {}  # (repo key, archive) -> manifest
        self.phases = {}
        self.killed = 0
        self.not_killed = 0
        self.mixed_seen = 0
        self.minute = 0
        self.restores = 0
        self.log_lines = []

    # --- plumbing -------------------------------------------------------
    def say(self, text):
        print(text, flush=True)
        self.log_lines.append(text)

    def fail(self, text):
        self.failures.append(text)
        self.say("  FAIL " + text)

    def cli_run(self, *args, check=True):
        r = subprocess.run([self.cli, "--home", self.home] + list(args), capture_output=True, env=self.env)
        if check and r.returncode != 0:
            raise RuntimeError("pellmar-cli %s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr.decode()))
        return r

    def new_session(self, source, dest):
        r = self.cli_run("session", "new", "--desc", "Crash test", "--source", source, "--dest", dest,
                         "--time", "21:30", "--weekdays", "mon")
        return r.stdout.decode().split()[-1]

    def start_run(self, number, minute, inject=None):
        args = [self.cli, "--home", self.home, "--now", now_text(minute), "run", number]
        if inject:
            name, when = inject
            args = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name,
                    "-e", "inject=%s:signal=SIGKILL:when=%d" % (name, when)] + args
        return Run(args, self.traced_env if inject else self.env)

    def next_minute(self):
        self.minute += 1
        return self.minute

    # --- checks -----------------------------------------------------------
    def check_points(self, key, repo, hashes, only=None):
        """Restores every recorded point of `repo` (or those in `only`)."""
        for (k, archive), manifest in sorted(self.points.items()):
            if k != key or (only is not None and archive not in only):
                continue
            if archive not in hashes:
                self.fail("point %s vanished" % os.fsdecode(archive))
                continue
            self.restores += 1
            for p in repo.restore_with_zipfile(archive, manifest, hashes):
                self.fail(p)

    def successful_run(self, key, number, repo, tree, minute, what):
        before = repo.hashes()
        run = self.start_run(number, minute)
        code = run.finish()
        lines = [line for _, line in run.lines]
        archive = archive_of(minute)
        if code != 0 or not lines or SUCCESS not in lines[-1] or any(FAILED in l for l in lines):
            self.fail("%s: run at %s exited %d: %s %s" % (what, now_text(minute), code, run.text(),
                                                            run.err.decode("utf-8", "replace")))
            return None
        hashes = repo.hashes()
        if archive not in hashes:
            self.fail("%s: no archive %s" % (what, os.fsdecode(archive)))
            return None
        self.points[(key, archive)] = tree.manifest()
        base, mixed = repo.logical_base()
        if mixed or os.path.exists(os.path.join(repo.s, repo_check.COMMIT_MARK)):
            self.fail("%s: a successful run left the commit mark behind" % what)
        if base != repo.catalogue_of(archive):
            self.fail("%s: the base pair differs from the catalogue in %s" % (what, os.fsdecode(archive)))
        for p in repo.check_archives_whole():
            self.fail("%s: %s" % (what, p))
        changed = {a for a in hashes if before.get(a) != hashes[a]}
        if changed - {archive}:
            self.fail("%s: archives of earlier points changed: %s" % (what, sorted(changed - {archive})))
        self.check_points(key, repo, hashes, only={a for a in hashes if a >= min(changed or {archive})})
        return run

    def check_after_kill(self, key, repo, tree_manifest, archive, hashes_before, base_before, what):
        """The repository as a kill left it. Returns the phase the kill hit."""
        for p in repo.check_archives_whole():
            self.fail("%s: %s" % (what, p))
        hashes = repo.hashes()
        changed = {a for a in hashes if hashes_before.get(a) != hashes[a]}
        if set(hashes_before) - set(hashes):
            self.fail("%s: archives vanished: %s" % (what, sorted(set(hashes_before) - set(hashes))))
        if changed - {archive}:
            self.fail("%s: other archives changed: %s" % (what, sorted(changed - {archive})))
        committed = archive in changed
        if committed:
            self.points[(key, archive)] = tree_manifest
        base, mixed = repo.logical_base()
        self.mixed_seen += mixed
        new_base = repo.catalogue_of(archive) if committed else None
        if committed and base == new_base:
            base_state = "new"
        elif base == base_before:
            base_state = "old"
        else:
            base_state = "neither"
            self.fail("%s: the base pair is neither the previous base nor the committed catalogue" % what)
        self.check_points(key, repo, hashes, only={a for a in hashes if a >= min(changed)} if changed else set())
        pending = any(os.path.exists(os.path.join(repo.s, c + b".new")) for c in repo_check.CATALOGUE)
        marked = os.path.exists(os.path.join(repo.s, repo_check.COMMIT_MARK))
        if not committed:
            return "before archive commit"
        if base_state == "new" and not marked and not pending:
            return "after base replacement"
        if base_state == "old" and not marked and not pending:
            return "archive committed, base not yet replaced"
        return "base replacement (%s, mark %s, pending %s)" % (
            "new pair" if base_state == "new" else "old pair", "on" if marked else "off",
            "yes" if pending else "no")

    # --- plan -------------------------------------------------------------
    def traced_run(self, number, minute, trace, name):
        """One uncrashed run under strace, one trace file per thread (so no
        call is split over two lines), merged in time order. Returns the
        calls as (pid, name, argument text, result text) and the main pid."""
        prefix = os.path.join(self.work, name)
        for old in os.listdir(self.work):
            if old.startswith(name + "."):
                os.unlink(os.path.join(self.work, old))
        args = ["strace", "-ff", "-ttt", "-y", "-qq", "-o", prefix, "-e", "trace=execve," + trace,
                self.cli, "--home", self.home, "--now", now_text(minute), "run", number]
        r = subprocess.run(args, capture_output=True, env=self.traced_env)
        if r.returncode != 0:
            raise RuntimeError("the traced run failed: %s" % r.stderr.decode("utf-8", "replace"))
        calls, main = [], None
        for fname in os.listdir(self.work):
            if not fname.startswith(name + "."):
                continue
            pid = int(fname.rsplit(".", 1)[1])
            with open(os.path.join(self.work, fname), "rb") as f:
                for raw in f:
                    m = re.match(r"^(\d+\.\d+)\s+(\w+)\((.*)\)\s+=\s+(.*)$",
                                 raw.decode("utf-8", "replace").rstrip("\n"))
                    if not m:
                        continue
                    if m.group(2) == "execve":
                        main = pid
                        continue
                    calls.append((float(m.group(1)), pid, m.group(2), m.group(3), m.group(4)))
        calls.sort()
        return [c[1:] for c in calls], main

    def record_syscalls(self, number, minute):
        """The watched calls of one uncrashed later run's main thread, in
        order, each with its n-th-occurrence index per call name."""
        calls, main = self.traced_run(number, minute, ",".join(WATCHED), "syscalls")
        events, counts, other_threads = [], {}, set()
        for pid, name, args, _ in calls:
            if pid != main:
                other_threads.add(name)
                continue
            counts[name] = counts.get(name, 0) + 1
            events.append((name, counts[name], args[:160]))
        return [e for e in events if e[0] not in other_threads], other_threads

    def plan(self, n, syscall_events):
        """Kill points: syscall points over the commit, line points after each
        phase line, time points sweeping the rest, a few first-run kills."""
        first = max(2, n // 12)
        rest = n - first
        picks = []
        if syscall_events:
            # Spread over the watched calls from the archive's sync on: the
            # commit, the base-pair replacement, the cache and the clean-up.
            start = next((i for i, e in enumerate(syscall_events) if ".prt." in e[2] and e[0] == "fsync"), 0)
            tail = syscall_events[start:]
            want = min(len(tail), max(4, rest // 2))
            step = len(tail) / want
            picks = [tail[int(i * step)] for i in range(want)]
        line_points = max(3, rest // 6)
        time_points = rest - len(picks) - line_points
        plan = [("syscall", e) for e in picks]
        for i in range(line_points):
            plan.append(("line", (1 + i % 3, (i // 3) * 3)))
        for i in range(time_points):
            plan.append(("time", (i + 0.5) / time_points * 1.1))
        # Interleave so that rewrites and double kills meet every kind.
        random.Random(self.opts.seed).shuffle(plan)
        return plan, first

    # --- main ---------------------------------------------------------------
    def run(self):
        opts = self.opts
        have_strace = shutil.which("strace") is not None
        if not have_strace and not opts.no_strace and os.geteuid() == 0:
            subprocess.run(["apt-get", "install", "-y", "-q", "strace"], capture_output=True,
                           env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
            have_strace = shutil.which("strace") is not None
        if have_strace:
            # A container may forbid ptrace: then strace is there but useless.
            probe = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "true"], capture_output=True)
            have_strace = probe.returncode == 0
        if not have_strace and not opts.no_strace:
            self.say("strace cannot be used here: no syscall kill points and no order check")
        commands = repo_check.cli_commands(self.cli)
        use_cli_restore = "restore" in commands
        self.say("work folder %s; restore by %s" % (self.work, "pellmar-cli restore" if use_cli_restore
                                                     else "zipfile (no restore command yet)"))

        src = os.path.join(self.work, "source")
        tree = SourceTree(src, seed=opts.seed, files=opts.files, big_files=4,
                          big_size=opts.big_kb << 10)
        tree.build()
        dest = os.path.join(self.work, "dest")
        number = self.new_session(src, dest)
        repo = Repository(os.path.join(dest, str(START.year), number))
        key = "main"

        t0 = time.monotonic()
        run = self.successful_run(key, number, repo, tree, self.next_minute(), "first run")
        if run is None:
            return self.finish(repo)
        first_seconds = run.seconds
        later = []
        for _ in range(2):
            tree.mutate()
            run = self.successful_run(key, number, repo, tree, self.next_minute(), "calibration run")
            if run is None:
                return self.finish(repo)
            later.append(run)
        later_seconds = max(r.seconds for r in later)
        self.say("uncrashed runs: first %.0f ms, later %.0f ms (%d files, %.1f MB); line times %s" % (
            first_seconds * 1000, later_seconds * 1000, len(tree.all_files()),
            sum(os.path.getsize(os.path.join(tree.root, f)) for f in tree.all_files()) / 1e6,
            ", ".join("%.0f" % (t * 1000) for t, _ in later[-1].lines)))

        events, other_threads = [], set()
        if have_strace and not opts.no_strace:
            tree.mutate()
            minute = self.next_minute()
            events, other_threads = self.record_syscalls(number, minute)
            self.points[(key, archive_of(minute))] = tree.manifest()
            self.check_points(key, repo, repo.hashes(), only={archive_of(minute)})
            if other_threads:
                self.say("calls also made by other threads, not used as kill points: %s" %
                         ", ".join(sorted(other_threads)))
        plan, first_kills = self.plan(opts.points, events)

        retries = len(plan) // 2
        i = -1
        while i + 1 < len(plan):
            i += 1
            kind, param = plan[i]
            rewrite = i % 4 == 3 and bool(repo.archives())
            recover = i % 5 != 4
            tree.mutate()
            manifest = tree.manifest()
            minute = self.minute if rewrite else self.next_minute()
            archive = archive_of(minute)
            if rewrite and repo.archives()[-1] != archive:
                minute, rewrite = self.next_minute(), False
                archive = archive_of(minute)
            hashes_before = repo.hashes()
            base_before, _ = repo.logical_base()
            inject = None
            if kind == "syscall":
                inject = (param[0], param[1])
            run = self.start_run(number, minute, inject)
            if kind == "time":
                time.sleep(param * later_seconds)
                run.kill()
            elif kind == "line":
                nth, delay = param
                if run.wait_lines(nth):
                    time.sleep(delay / 1000.0)
                    run.kill()
            code = run.finish()
            desc = {"time": lambda p: "time %.0f ms" % (p * later_seconds * 1000),
                    "line": lambda p: "line %d + %d ms" % p,
                    "syscall": lambda p: "%s #%d %s" % (p[0], p[1], p[2].replace(self.work, "~"))}[kind](param)
            what = "point %d (%s%s)" % (i + 1, desc, ", rewrite" if rewrite else "")
            if code == 0:
                # The run ended before the kill: it is simply a point.
                self.not_killed += 1
                self.points[(key, archive)] = manifest
                self.say("%-70s not killed (run ended first)" % what[:70])
                self.check_points(key, repo, repo.hashes(), only={archive})
                if retries > 0:
                    # Runs vary on a loaded machine: one more kill, inside the run.
                    retries -= 1
                    plan.append(("time", 0.1 + (len(plan) * 0.37) % 0.8))
                continue
            if code not in (-signal.SIGKILL, 128 + signal.SIGKILL):
                self.fail("%s: exited %d, not by the kill: %s %s" % (what, code, run.text(),
                                                                      run.err.decode("utf-8", "replace")))
            self.killed += 1
            phase = self.check_after_kill(key, repo, manifest, archive, hashes_before, base_before, what)
            lines = len(run.lines)
            step = ["preparation", "snapshot", "comparison", "packing"][min(lines, 3)]
            label = phase if phase != "before archive commit" else step
            self.phases[label] = self.phases.get(label, 0) + 1
            self.say("%-70s killed: %s" % (what[:70], label))
            if recover:
                again = minute if (i % 2 and not rewrite) else self.next_minute()
                if self.successful_run(key, number, repo, tree, again, what + ", next run") is None:
                    break

        # A session whose first run is killed again and again.
        dest2 = os.path.join(self.work, "dest-first")
        number2 = self.new_session(src, dest2)
        repo2 = Repository(os.path.join(dest2, str(START.year), number2))
        for j in range(first_kills):
            minute = self.next_minute()
            run = self.start_run(number2, minute)
            time.sleep((j + 0.5) / first_kills * first_seconds)
            run.kill()
            code = run.finish()
            if code == 0:
                self.not_killed += 1
                self.points[("first", archive_of(minute))] = tree.manifest()
                self.say("first-run kill %d: not killed" % (j + 1))
                continue
            self.killed += 1
            for p in repo2.check_archives_whole():
                self.fail("first-run kill %d: %s" % (j + 1, p))
            if archive_of(minute) in repo2.archives():
                self.points[("first", archive_of(minute))] = tree.manifest()
            label = "first run, " + ["preparation", "snapshot", "collection", "packing or later"][
                min(len(run.lines), 3)]
            self.phases[label] = self.phases.get(label, 0) + 1
            self.say("first-run kill %d (%.0f ms): killed: %s" % (
                j + 1, (j + 0.5) / first_kills * first_seconds * 1000, label))
        tree.mutate()
        self.successful_run("first", number2, repo2, tree, self.next_minute(), "run after first-run kills")
        self.check_points("first", repo2, repo2.hashes())

        # The last kill may have had no next run yet.
        tree.mutate()
        self.successful_run(key, number, repo, tree, self.next_minute(), "final run")
        self.say("all points again: %d points" % len(self.points))
        self.check_points(key, repo, repo.hashes())
        if use_cli_restore:
            target = os.path.join(self.work, "restored")
            for (k, archive), manifest in sorted(self.points.items()):
                r = repo if k == key else repo2
                for p in repo_check.restore_with_cli(self.cli, self.home, os.path.join(r.data, archive),
                                                     target, manifest):
                    self.fail(p)
        if have_strace and not opts.no_strace:
            self.power_loss_check(number, repo, tree)
        self.say("took %.0f s" % (time.monotonic() - t0))
        return self.finish(repo)

    # --- power loss -----------------------------------------------------------
    def power_loss_check(self, number, repo, tree):
        """Traces one run and checks the order that makes its result survive a
        power loss: each file renamed into place was fsynced after it was
        last opened for writing and before the rename; its folder is fsynced
        after the rename; the archive's folder is synced before the base pair
        is committed; the pair's halves are durable before the commit mark."""
        tree.mutate()
        minute = self.next_minute()
        trace = "fsync,fdatasync,rename,renameat,renameat2,openat,unlink,unlinkat"
        try:
            calls, _ = self.traced_run(number, minute, trace, "order")
        except RuntimeError as e:
            self.fail(str(e))
            return
        self.points[("main", archive_of(minute))] = tree.manifest()
        root = self.work
        events = []
        for _, name, args, result in calls:
            if result.startswith("-"):
                continue
            paths = re.findall(r'"([^"]*)"', args)
            fdpath = re.findall(r"<([^>]*)>", args)
            if name == "openat":
                write = any(flag in args for flag in ("O_WRONLY", "O_RDWR", "O_CREAT"))
                events.append(("open", paths[-1] if paths else "", write))
            elif name in ("fsync", "fdatasync"):
                events.append(("sync", fdpath[0] if fdpath else "", None))
            elif name.startswith("rename"):
                events.append(("rename", paths[0], paths[-1]))
            elif name.startswith("unlink"):
                events.append(("unlink", paths[-1] if paths else "", None))
        renames = [(i, e) for i, e in enumerate(events) if e[0] == "rename" and e[2].startswith(root)]
        findings = []
        # Follow each file's bytes across renames: synced once written, until
        # it is opened for writing again.
        synced = {}
        for i, e in enumerate(events):
            if e[0] == "open" and e[2]:
                synced[e[1]] = False
            elif e[0] == "sync":
                synced[e[1]] = True
            elif e[0] == "rename":
                _, old, new = e
                if new.startswith(root) and not synced.get(old, False):
                    findings.append("%s renamed to %s without an fsync of its bytes" % (old, new))
                synced[new] = synced.pop(old, False)
                folder = os.path.dirname(new)
                if new.startswith(root) and not any(x[0] == "sync" and x[1] == folder for x in events[i + 1:]):
                    findings.append("folder %s not fsynced after %s was renamed into it" % (folder, new))
        archive = [i for i, e in renames if e[2].endswith(".prt")]
        mark = [i for i, e in renames if e[2].endswith("catalogue.commit")]
        halves = [i for i, e in renames if e[2].endswith(".dda.new")]
        if not archive or not mark:
            findings.append("no archive rename or no commit mark seen")
        else:
            data = os.path.dirname(events[archive[0]][2])
            if not any(events[j][0] == "sync" and events[j][1] == data for j in range(archive[0], mark[0])):
                findings.append("the base pair is committed before the archive's folder is synced")
            s = os.path.dirname(events[mark[0]][2])
            last_half = max(halves) if halves else None
            if last_half is None or not any(events[j][0] == "sync" and events[j][1] == s
                                            for j in range(last_half, mark[0])):
                findings.append("the commit mark is written before the pair's folder is synced")
            unlinks = [i for i, e in enumerate(events) if e[0] == "unlink" and e[1].endswith("catalogue.commit")]
            finals = [i for i, e in renames if e[2].endswith((".dda"))]
            if unlinks and finals and not any(events[j][0] == "sync" and events[j][1] == s
                                              for j in range(max(finals), unlinks[0])):
                findings.append("the commit mark is removed before the renamed pair is durable")
        start = next((i for i, e in enumerate(events) if e[0] == "sync" and ".prt." in e[1]), 0)
        for e in events[start:]:
            if e[0] != "open" and (e[1] or "").startswith(root):
                self.say("    %-6s %s" % (e[0], " -> ".join(str(x).replace(root, "~") for x in e[1:] if x)))
        self.say("power-loss order: %d renames below the work folder checked (%s)" % (
            len(renames), ", ".join(sorted({os.path.basename(e[2]).split(".", 1)[-1] for _, e in renames}))))
        for f in findings:
            self.fail("power-loss order: " + f)

    def finish(self, repo):
        leftovers = repo.leftovers()
        self.say("")
        self.say("kill points tried: %d (killed %d, run ended before the kill %d)" % (
            self.killed + self.not_killed, self.killed, self.not_killed))
        for phase, count in sorted(self.phases.items(), key=lambda x: -x[1]):
            self.say("  %3d  %s" % (count, phase))
        self.say("points restored and compared: %d; base pair seen mid-replacement (mark on): %d" % (
            self.restores, self.mixed_seen))
        self.say("files left by killed runs (never under an archive name): %d %s" % (
            len(leftovers), "" if not leftovers else "e.g. " + os.fsdecode(leftovers[0])))
        if leftovers and self.opts.strict_leftovers:
            self.fail("killed runs left %d files that no later run removes: %s" % (
                len(leftovers), ", ".join(os.fsdecode(x) for x in leftovers)))
        self.say("failures: %d" % len(self.failures))
        if self.failures or self.opts.keep:
            self.say("work folder kept: %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        return 1 if self.failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cli", required=True, help="path of pellmar-cli")
    ap.add_argument("--points", type=int, default=50, help="kill points (default 50)")
    ap.add_argument("--files", type=int, default=300, help="files in the source tree")
    ap.add_argument("--big-kb", type=int, default=1024, help="size of each of the four large files")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--work", help="work folder (default: a new temporary folder)")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--no-strace", action="store_true", help="no syscall kill points, no order check")
    ap.add_argument("--strict-leftovers", action="store_true",
                    help="fail when temporary files of killed runs are still there after the next runs")
    opts = ap.parse_args()
    sys.exit(Harness(opts).run())


if __name__ == "__main__":
    main()
