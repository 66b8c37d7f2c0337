#!/usr/bin/env python3
"""A seeded history of a changing source over two and a half years, with
keep policies that change between runs, against a model of which points a
policy keeps and what every kept point must give back.

    python3 keep_history_test.py --cli PATH [--seed N] [--runs N] [--days N] [--keep]

The tree changes as in history_test.py (files added, rewritten, renamed,
deleted and added again, files that become folders and back, folders made,
renamed and removed, filters set and lifted). Runs move on by minutes or
days, some in the same minute, some with the clock set back, over `--days`
days and across new years. Now and then the session gets a new random keep
policy (newest N, daily, weekly, monthly, yearly); each run then applies it,
and a policy change is applied at once by `forget`, first with `--dry-run`
(which must change nothing, not even a time stamp, and list what the real
one then drops).

After every run and every forget: `points` lists exactly the points the
model keeps (the newest always); the points dropped are gone from `search`;
the run's point, a sample of the others (each of them every tenth step and
at the end) list exactly their tree and restore exactly the files they
hold: the whole structure, single files, and each of their files within
the full restore. `verify` must find the repository sound every tenth step
and at the end.

Standard library only."""

import argparse
import datetime
import os
import random
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import history_test  # noqa: E402
from history_test import History, restored  # noqa: E402


def bucket(name, kind):
    day = datetime.date(int(name[0:4]), int(name[4:6]), int(name[6:8]))
    return {"daily": name[:8], "weekly": tuple(day.isocalendar())[:2], "monthly": name[:6],
            "yearly": name[:4]}[kind]


def select(names, policy):
    """Which of `names` (oldest first) a policy keeps: the newest N, and the
    newest of each of the last N days, ISO weeks, months and years that have
    points; the newest always."""
    n = len(names)
    keep = [False] * n
    if n:
        keep[-1] = True
    for i in range(min(policy.get("last", 0), n)):
        keep[n - 1 - i] = True
    for kind in ("daily", "weekly", "monthly", "yearly"):
        taken, last = 0, None
        for i in range(n - 1, -1, -1):
            if taken >= policy.get(kind, 0):
                break
            b = bucket(names[i], kind)
            if b == last:
                continue
            last, keep[i] = b, True
            taken += 1
    return keep


def fingerprint(root):
    out = {}
    for top, dirs, files in os.walk(root):
        for n in dirs + files:
            p = os.path.join(top, n)
            st = os.lstat(p)
            out[p] = (st.st_size, st.st_mtime_ns)
    return out


class KeepHistory(History):
    def __init__(self, work, seed):
        super().__init__(work, seed)
        self.policy = {}
        self.now = None  # the history's clock, for the commands that read it
        self.kept = []  # the model: archive paths of the points that stay

    def order(self, archives):
        # Time order: the name, then the year folder.
        return sorted(archives, key=lambda a: (os.path.basename(a), a))

    def apply_model(self):
        """The model's points after the policy took its turn; the dropped ones."""
        points = self.order(self.kept)
        if not self.policy:
            return []
        keep = select([os.path.basename(a) for a in points], self.policy)
        self.kept = [a for a, k in zip(points, keep) if k]
        dropped = [a for a, k in zip(points, keep) if not k]
        for a in dropped:
            del self.points[a]
        return dropped

    def new_policy(self):
        p = {}
        while not p:
            for kind, top in (("last", 12), ("daily", 10), ("weekly", 6), ("monthly", 8),
                              ("yearly", 3)):
                if self.rng.random() < 0.35:
                    p[kind] = self.rng.randint(1, top)
        args = ["session", "edit", "1", "--keep-all"]
        for kind, n in sorted(p.items()):
            args += ["--keep-" + kind, str(n)]
        self.cli(*args)
        self.policy = p
        return "policy:" + ",".join("%s=%d" % kv for kv in sorted(p.items()))

    # -- the checks --------------------------------------------------------

    def listed(self):
        out = self.cli("points", self.dest, "--session", "1", now=self.now).stdout.decode("utf-8", "surrogateescape")
        return [line.split("\t")[3] for line in out.splitlines() if line]

    def check_listing(self, dropped):
        problems = []
        listed = self.listed()
        if sorted(listed) != sorted(self.kept):
            problems.append("points lists %d, the model keeps %d: extra %s, missing %s" % (
                len(listed), len(self.kept), sorted(set(listed) - set(self.kept))[:3],
                sorted(set(self.kept) - set(listed))[:3]))
        if dropped:
            r = self.cli("search", self.dest, "--session", "1", "--file-include", "*", now=self.now,
                         check=False)
            found = set()
            for line in r.stdout.decode("utf-8", "surrogateescape").splitlines():
                f = line.split("\t")
                found.add("%s%s%s_%s.prt" % (f[0], f[1], f[2], f[3].replace(":", "")))
            gone = {os.path.basename(a) for a in dropped} - {os.path.basename(a) for a in self.kept}
            if found & gone:
                problems.append("search still finds dropped points %s" % sorted(found & gone)[:3])
        return problems

    def check_kept(self, archive):
        """Tree, structure restore, single files, and the point's files in the
        full restore (which may bring back more: older files of its chain)."""
        dirs, listed, files = self.points[archive]
        problems = []
        unheld = listed - files.keys()
        want = {d + "/" for d in dirs} | listed
        tree = self.cli("tree", archive).stdout.decode("utf-8", "surrogateescape").splitlines()
        if set(tree) != want or len(tree) != len(want):
            problems.append("tree %s: missing %s, extra %s" % (
                os.path.basename(archive), sorted(want - set(tree))[:5], sorted(set(tree) - want)[:5]))
        target = os.path.join(self.work, "restored")
        shutil.rmtree(target, ignore_errors=True)
        r = self.cli("restore", archive, target, check=False)
        if r.returncode != (1 if unheld else 0):
            problems.append("restore %s exited %d: %s" % (os.path.basename(archive), r.returncode,
                                                          r.stderr.decode(errors="replace")))
        got = restored(target)[1]
        for rel in sorted(set(files) | set(got)):
            if got.get(rel) != files.get(rel):
                problems.append("restore %s: %r %s" % (
                    os.path.basename(archive), rel, "is missing" if rel not in got else
                    "is not in the point" if rel not in files else "has other bytes"))
        for rel in self.pick.sample(sorted(files), min(2, len(files))):
            single = os.path.join(self.work, "single")
            shutil.rmtree(single, ignore_errors=True)
            r = self.cli("restore", archive, single, "--file", rel, check=False)
            p = os.path.join(single, rel)
            ok = r.returncode == 0 and os.path.isfile(p)
            if ok:
                with open(p, "rb") as f:
                    ok = history_test.sha(f.read()) == files[rel]
            if not ok:
                problems.append("restore --file %r from %s: exit %d %s" % (
                    rel, os.path.basename(archive), r.returncode, r.stderr.decode(errors="replace")))
        shutil.rmtree(target, ignore_errors=True)
        r = self.cli("restore", archive, target, "--all", check=False)
        got = restored(target)[1]
        if r.returncode != 0:
            problems.append("restore --all %s exited %d" % (os.path.basename(archive), r.returncode))
        for rel, digest in sorted(files.items()):
            if got.get(rel) != digest:
                problems.append("restore --all %s: %r %s" % (
                    os.path.basename(archive), rel, "is missing" if rel not in got else "has other bytes"))
        shutil.rmtree(target, ignore_errors=True)
        return problems

    def forget(self):
        """A policy change applied at once: the dry run first."""
        problems = []
        before = fingerprint(self.dest)
        dry = self.cli("forget", "1", "--dry-run")
        if fingerprint(self.dest) != before:
            problems.append("forget --dry-run changed the destination")
        dropped = self.apply_model()
        lines = dry.stdout.decode("utf-8", "surrogateescape").splitlines()
        said = [line.split("\t")[3] for line in lines[:-1]]
        if said != self.order(dropped):
            problems.append("forget --dry-run says %s, the model drops %s" % (
                [os.path.basename(a) for a in said], [os.path.basename(a) for a in self.order(dropped)]))
        real = self.cli("forget", "1")
        if real.stdout != dry.stdout:
            problems.append("forget said other lines than its dry run:\n%s\n%s" % (
                real.stdout.decode(errors="replace"), dry.stdout.decode(errors="replace")))
        return problems, dropped


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--seed", type=int, default=3)
    ap.add_argument("--runs", type=int, default=300)
    ap.add_argument("--days", type=int, default=912, help="the span of the history")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    history_test.CLI = os.path.abspath(args.cli)
    work = tempfile.mkdtemp(prefix="pellmar-keep-history-")
    h = KeepHistory(work, args.seed)
    h.start("keep history")
    when = datetime.datetime(2024, 7, 1, 9, 0)
    # Two runs in three move on by days: on average by this much.
    step_days = args.days / max(1, args.runs) / 0.65
    problems, checks, forgets = [], 0, 0
    i = -1
    for i in range(args.runs):
        ops = [h.change() for _ in range(h.rng.randint(1, 6))]
        if h.rng.random() < 0.1:
            ops.append(h.change_filters())
        point = h.run(when)
        h.now = when.strftime("%Y.%m.%d %H:%M")
        if point not in h.kept:
            h.kept.append(point)
        dropped = h.apply_model()  # the run applied the policy
        step = []
        if h.rng.random() < 0.15 or (i == 3 and not h.policy):
            ops.append(h.new_policy())
            more, also = h.forget()
            forgets += 1
            step += more
            dropped += also
        every = (i + 1) % 10 == 0 or i + 1 == args.runs
        step += h.check_listing(dropped)
        sample = h.pick.sample(h.kept, min(3, len(h.kept)))
        for archive in h.order(set(h.kept if every else sample + [point])):
            step += h.check_kept(archive)
            checks += 1
        if every:
            r = h.cli("verify", h.dest, now=h.now, check=False)
            if r.returncode != 0:
                step.append("verify exited %d:\n%s" % (r.returncode, r.stdout.decode(errors="replace")))
        for p in step:
            problems.append("run %d (%s, after %s): %s" % (i, when, ",".join(ops), p))
        if problems:
            break
        roll = h.rng.random()
        if roll < 0.1:
            pass  # the same minute again: the point is rewritten
        elif roll < 0.15 and when.hour > 2:
            when -= datetime.timedelta(minutes=h.rng.randint(1, 120))  # the clock set back
        elif roll < 0.35:
            when += datetime.timedelta(minutes=h.rng.randint(1, 300))
        else:
            when += datetime.timedelta(days=h.rng.uniform(0, 2 * step_days),
                                       minutes=h.rng.randint(0, 59))
    for p in problems:
        print(p)
    if args.keep or problems:
        print("kept in", work)
    else:
        shutil.rmtree(work)
    print("%d runs up to %s, %d forgets, %d points kept at the end, %d point checks, %d problems" % (
        i + 1, when.strftime("%Y.%m.%d"), forgets, len(h.kept), checks, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
