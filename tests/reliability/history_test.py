#!/usr/bin/env python3
"""A seeded history of a source tree against a model of what every backup
point must give back.

    python3 history_test.py --cli PATH [--seed N] [--runs N] [--keep]

Between runs the tree changes as users change theirs: files are added,
rewritten (also to the same size with the old modification time put back),
renamed, deleted and added again with the same bytes; a file becomes a
folder of the same name and back; folders are added empty, renamed and
removed. Now and then the session's filters change: a file-name, folder or
size filter leaves files out, or the filters are lifted again. Runs move on
by minutes or days, some in the same minute as the run before (one point,
rewritten), some with the clock set back (packed into the newest point),
each at a compression level drawn at random, and the history crosses a new
year. After every run its point, and after every fifth run and the last
each point of the history so far, must list exactly its tree and restore
exactly the files it holds byte for byte (a whole structure, a filtered set,
single files and everything its chain holds): a file the filters leave out
in the version the point before held, or not at all when it held none, and
a file they let in again even if it never changed. `verify` must find the
repository sound.

Standard library only."""

import argparse
import datetime
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from repo_check import sha  # noqa: E402

# The checks read the system's own texts: no language files, no stand-in.
os.environ["PELLMAR_LANGUAGES"] = ""

CLI = None


def restored(root):
    """The folders below `root` and {file: sha256} of its files, relative."""
    dirs, files = set(), {}
    for top, names, fnames in os.walk(root):
        dirs |= {os.path.relpath(os.path.join(top, n), root) for n in names}
        for n in fnames:
            with open(os.path.join(top, n), "rb") as f:
                files[os.path.relpath(os.path.join(top, n), root)] = sha(f.read())
    return dirs, files


class History:
    def __init__(self, work, seed):
        self.rng = random.Random(seed)
        self.pick = random.Random(-seed)  # the checks' own choices leave the history as it is
        self.work = work
        self.src = os.path.join(work, "src")
        self.home = os.path.join(work, "home")
        self.dest = os.path.join(work, "dest")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
        self.counter = 0
        # point archive path -> (dirs, files, {file: sha}): the source's folders
        # and files at its run, and the version the point holds of each file
        self.points = {}
        self.runs = []  # (archive path, dirs, {file: sha} held) of every run, in order
        self.filters = {}  # the session's: "name" / "folder" substring, "below_kb"
        self.held = {}  # {file: sha} the run before held, within its year
        self.year = None
        self.contents = {}  # sha -> bytes, for the single-file restores

    # -- the source tree -------------------------------------------------

    def path(self, rel):
        return os.path.join(self.src, rel)

    def dirs(self):
        out = [""]
        for top, names, _ in os.walk(self.src):
            out += [os.path.relpath(os.path.join(top, n), self.src) for n in names]
        return sorted(out)

    def files(self):
        out = []
        for top, _, names in os.walk(self.src):
            out += [os.path.relpath(os.path.join(top, n), self.src) for n in names]
        return sorted(out)

    def name(self, stem):
        self.counter += 1
        odd = ["é %d.txt", "sp ace %d", "at@0%d", "[%d]", "%d.tar.gz", "UPPER%d.TXT"]
        if self.rng.random() < 0.2:
            return self.rng.choice(odd) % self.counter
        return "%s%d" % (stem, self.counter)

    def data(self):
        roll = self.rng.random()
        if roll < 0.08:
            return b""
        if roll < 0.2 and self.contents:
            return self.contents[self.rng.choice(sorted(self.contents))]  # bytes another file had
        if roll < 0.3:
            return self.rng.randbytes(self.rng.randint(1, 40000))
        words = [b"alma ", b"korte ", b"backup ", b"\xc3\xa9s ", b"12345 ", b"\n"]
        return b"".join(self.rng.choice(words) for _ in range(self.rng.randint(1, 3000)))

    def write(self, rel, data):
        os.makedirs(os.path.dirname(self.path(rel)) or self.src, exist_ok=True)
        with open(self.path(rel), "wb") as f:
            f.write(data)

    def change(self):
        files, dirs = self.files(), self.dirs()
        op = self.rng.choice(["add", "add", "rewrite", "same_size", "delete", "rename",
                              "readd", "to_folder", "to_file", "mkdir", "rmdir", "rename_dir",
                              "big"])
        if op == "add" or not files:
            self.write(os.path.join(self.rng.choice(dirs), self.name("f")), self.data())
        elif op == "rewrite":
            self.write(self.rng.choice(files), self.data())
        elif op == "same_size":
            # Other bytes, same size, and the old modification time put back.
            rel = self.rng.choice(files)
            st = os.stat(self.path(rel))
            if st.st_size:
                with open(self.path(rel), "r+b") as f:
                    f.write(bytes(b ^ 0x55 for b in f.read(16)))
                os.utime(self.path(rel), ns=(st.st_atime_ns, st.st_mtime_ns))
        elif op == "delete":
            os.unlink(self.path(self.rng.choice(files)))
        elif op == "rename":
            rel = self.rng.choice(files)
            to = os.path.join(self.rng.choice(dirs), self.name("moved"))
            os.rename(self.path(rel), self.path(to))
        elif op == "readd":
            # Deleted and made again with the very same bytes.
            rel = self.rng.choice(files)
            with open(self.path(rel), "rb") as f:
                data = f.read()
            os.unlink(self.path(rel))
            self.write(rel, data)
        elif op == "to_folder":
            rel = self.rng.choice(files)
            os.unlink(self.path(rel))
            os.makedirs(self.path(rel))
            self.write(os.path.join(rel, self.name("inner")), self.data())
        elif op == "to_file":
            if len(dirs) > 1:
                rel = self.rng.choice(dirs[1:])
                shutil.rmtree(self.path(rel))
                self.write(rel, self.data())
        elif op == "mkdir":
            os.makedirs(self.path(os.path.join(self.rng.choice(dirs), self.name("d"))))
        elif op == "rmdir":
            if len(dirs) > 1:
                shutil.rmtree(self.path(self.rng.choice(dirs[1:])))
        elif op == "rename_dir":
            if len(dirs) > 1:
                rel = self.rng.choice(dirs[1:])
                parent = os.path.dirname(rel)
                os.rename(self.path(rel), self.path(os.path.join(parent, self.name("rd"))))
        elif op == "big":
            # Big enough to be packed in chunks.
            self.write(os.path.join(self.rng.choice(dirs), self.name("big")),
                       self.rng.randbytes(1 << 20) * 5 + self.rng.randbytes(12345))
        return op

    def manifest(self):
        out = {}
        for rel in self.files():
            with open(self.path(rel), "rb") as f:
                data = f.read()
            out[rel] = sha(data)
            self.contents[out[rel]] = data
        return set(self.dirs()[1:]), out

    def passes(self, rel):
        """Whether the session's filters let a file in: the patterns "*N*"
        match a name or a folder path holding N (letter case aside), the size
        condition takes kilobytes rounded half to even."""
        folder, name = os.path.split(rel)
        if "name" in self.filters and self.filters["name"] in name:
            return False
        if "folder" in self.filters and self.filters["folder"] in folder:
            return False
        if "below_kb" in self.filters:
            whole, rest = divmod(os.path.getsize(self.path(rel)), 1024)
            if rest > 512 or (rest == 512 and whole & 1):
                whole += 1
            if not whole < self.filters["below_kb"]:
                return False
        return True

    def change_filters(self):
        kind = self.rng.choice(["none", "none", "name", "folder", "size"])
        args = ["session", "edit", "1", "--no-filters"]
        self.filters = {}
        if kind == "name":
            self.filters["name"] = str(self.rng.randint(0, 9))
            args += ["--file-exclude", "*%s*" % self.filters["name"]]
        elif kind == "folder":
            self.filters["folder"] = str(self.rng.randint(0, 9))
            args += ["--dir-exclude", "*%s*" % self.filters["folder"]]
        elif kind == "size":
            self.filters["below_kb"] = self.rng.choice([1, 8, 30])
            args += ["--size", "<:%d:Kb" % self.filters["below_kb"]]
        self.cli(*args)
        return "filters:" + kind

    # -- the program -----------------------------------------------------

    def cli(self, *args, now=None, check=True):
        cmd = [CLI, "--home", self.home] + (["--now", now] if now else []) + list(args)
        r = subprocess.run(cmd, capture_output=True, env=self.env)
        if check and r.returncode != 0:
            raise AssertionError("%s exited %d:\n%s%s" % (" ".join(args), r.returncode,
                                                         r.stdout.decode(errors="replace"),
                                                         r.stderr.decode(errors="replace")))
        return r

    def run(self, when):
        now = when.strftime("%Y.%m.%d %H:%M")
        level = self.rng.choice(["fast", "normal", "small"])
        log = self.cli("run", "1", "--compression", level, now=now).stdout.decode("utf-8", "replace")
        if "sikertelen" in log:
            raise AssertionError("run at %s failed:\n%s" % (now, log))
        data = os.path.join(self.dest, when.strftime("%Y"), "0001", "Data")
        # A clock behind the newest point packs into that point.
        archive = max([os.path.join(data, when.strftime("%Y%m%d_%H%M") + ".prt")] +
                      [a for a in self.points if os.path.dirname(a) == data])
        if not os.path.isfile(archive):
            raise AssertionError("run at %s left no %s" % (now, archive))
        dirs, files = self.manifest()
        if when.year != self.year:
            self.year, self.held = when.year, {}  # a year's first run has no base
        # A file the filters leave out keeps the version the run before held.
        held = {rel: digest if self.passes(rel) else self.held.get(rel)
                for rel, digest in files.items()}
        self.held = {rel: digest for rel, digest in held.items() if digest is not None}
        self.points[archive] = (dirs, set(files), self.held)
        self.runs.append((archive, dirs, self.held))
        return archive

    # -- what every point must give back ---------------------------------

    def check_point(self, archive, dirs, listed, files):
        """`listed`: the point's files; `files`: those it holds, {file: sha}."""
        problems = []
        unheld = listed - files.keys()
        want = {d + "/" for d in dirs} | listed
        tree = self.cli("tree", archive).stdout.decode("utf-8", "surrogateescape").splitlines()
        if set(tree) != want or len(tree) != len(want):
            problems.append("tree %s: missing %s, extra %s" % (
                os.path.basename(archive), sorted(want - set(tree))[:5],
                sorted(set(tree) - want)[:5]))
        target = os.path.join(self.work, "restored")
        shutil.rmtree(target, ignore_errors=True)
        r = self.cli("restore", archive, target, check=False)
        if r.returncode != (1 if unheld else 0):
            problems.append("restore %s exited %d: %s" % (os.path.basename(archive), r.returncode,
                                                          r.stderr.decode(errors="replace")))
        got_dirs, got = restored(target)
        for rel in sorted(set(files) | set(got)):
            if got.get(rel) != files.get(rel):
                problems.append("restore %s: %r %s" % (
                    os.path.basename(archive), rel,
                    "is missing" if rel not in got else
                    "is not in the point" if rel not in files else "has other bytes"))
        holding_files = {a for f in files for a in ancestors(f)}
        missing_dirs = dirs - holding_files - got_dirs
        if missing_dirs:
            problems.append("restore %s: empty folders not made: %s" % (
                os.path.basename(archive), sorted(missing_dirs)[:5]))
        # A filtered restore: the files whose name holds a digit, and no other.
        digit = str(self.pick.randint(0, 9))
        filtered = os.path.join(self.work, "filtered")
        shutil.rmtree(filtered, ignore_errors=True)
        self.cli("restore", archive, filtered, "--file-include", "*%s*" % digit, check=False)
        want = {rel: d for rel, d in files.items() if digit in os.path.basename(rel)}
        got = restored(filtered)[1]
        if got != want:
            problems.append("restore %s --file-include *%s*: missing %s, extra %s" % (
                os.path.basename(archive), digit, sorted(set(want) - set(got))[:3],
                sorted(set(got) - set(want))[:3]))
        for rel in self.pick.sample(sorted(listed), min(2, len(listed))):
            single = os.path.join(self.work, "single")
            shutil.rmtree(single, ignore_errors=True)
            r = self.cli("restore", archive, single, "--file", rel, check=False)
            p = os.path.join(single, rel)
            if rel in unheld:
                ok = r.returncode == 1 and not os.path.lexists(p)
            else:
                ok = r.returncode == 0 and os.path.isfile(p)
            if ok and rel in files:
                with open(p, "rb") as f:
                    ok = sha(f.read()) == files[rel]
            if not ok:
                problems.append("restore --file %r from %s: exit %d %s" % (
                    rel, os.path.basename(archive), r.returncode, r.stderr.decode(errors="replace")))
        problems += self.check_all(archive, dirs, set(files))
        shutil.rmtree(target, ignore_errors=True)
        return problems

    def check_all(self, archive, dirs, files):
        """The full restore: the newest version up to the point of every file
        that a run of the point's year packed (`files`: the point's own that
        it holds). A path keeps its newest form: a file that later became a
        folder (or the other way round) is not brought back in its older
        form. The archives hold no empty folders, so a file whose path was
        later only an empty folder may come back too, in its newest version;
        nor is a file the point lists but holds no version of written, so
        what an older folder of its name held may come back as well."""
        year = os.path.dirname(archive)
        newest = {}
        for run_archive, _, manifest in self.runs:
            if os.path.dirname(run_archive) == year and run_archive <= archive:
                newest.update(manifest)
        expected, taken_files, taken_dirs = {}, set(), set(dirs)
        for d in dirs:
            taken_dirs |= set(ancestors(d))

        def under_file(rel):
            return any(a in taken_files for a in ancestors(rel))

        for run_archive, run_dirs, manifest in reversed(self.runs):
            if os.path.dirname(run_archive) != year or run_archive > archive:
                continue
            for rel, digest in sorted(manifest.items()):
                if rel in taken_dirs or rel in taken_files or under_file(rel):
                    continue
                taken_files.add(rel)
                taken_dirs |= set(ancestors(rel))
                expected[rel] = digest
            for d in run_dirs:
                if d not in taken_files and not under_file(d):
                    taken_dirs |= {d} | set(ancestors(d))
        target = os.path.join(self.work, "restored_all")
        shutil.rmtree(target, ignore_errors=True)
        r = self.cli("restore", archive, target, "--all", check=False)
        got = restored(target)[1]
        problems = []
        name = os.path.basename(archive)
        if r.returncode != 0:
            problems.append("restore --all %s exited %d: %s" % (
                name, r.returncode, r.stderr.decode(errors="replace")))
        for rel in sorted(set(expected) | set(got)):
            if rel in expected and got.get(rel) != expected[rel]:
                problems.append("restore --all %s: %r is %s" % (
                    name, rel, "missing" if rel not in got else "other bytes"))
            elif rel not in expected and (got[rel] != newest.get(rel) or rel in dirs or
                                          any(a in files for a in ancestors(rel))):
                problems.append("restore --all %s: %r is not the newest form" % (name, rel))
        shutil.rmtree(target, ignore_errors=True)
        return problems


def ancestors(rel):
    parts = rel.split("/")
    return ["/".join(parts[:i]) for i in range(1, len(parts))]


def main():
    global CLI
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--runs", type=int, default=24)
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    CLI = os.path.abspath(args.cli)
    work = tempfile.mkdtemp(prefix="pellmar-history-")
    h = History(work, args.seed)
    os.makedirs(h.src)
    for _ in range(30):
        h.change()
    h.cli("session", "new", "--desc", "history", "--source", h.src, "--dest", h.dest,
          "--time", "00:00", "--weekdays", "all")
    when = datetime.datetime(2026, 12, 20, 10, 0)
    problems = []
    for i in range(args.runs):
        ops = [h.change() for _ in range(h.rng.randint(1, 6))]
        if h.rng.random() < 0.2:
            ops.append(h.change_filters())
        point = h.run(when)
        # The run's own point every time; every point now and then and at the
        # end, so a run that spoils an older point is caught too.
        every = (i + 1) % 5 == 0 or i + 1 == args.runs
        for archive, (dirs, listed, files) in sorted(h.points.items()):
            if archive != point and not every:
                continue
            for p in h.check_point(archive, dirs, listed, files):
                problems.append("run %d (%s, after %s): %s" % (i, when, ",".join(ops), p))
        if problems:
            break
        roll = h.rng.random()
        if i + 1 == args.runs // 2 and when.year == 2026:
            when = datetime.datetime(2027, 1, 1, 0, h.rng.randint(0, 3))  # the first run of a year
        elif roll < 0.2:
            pass  # the same minute again: the point is rewritten
        elif roll < 0.25 and when.day > 1:
            when -= datetime.timedelta(minutes=h.rng.randint(1, 120))  # the clock set back
        elif roll < 0.7:
            when += datetime.timedelta(minutes=h.rng.randint(1, 90))
        else:
            when += datetime.timedelta(days=h.rng.randint(1, 4), minutes=h.rng.randint(0, 59))
    r = h.cli("verify", h.dest, check=False)
    if r.returncode != 0:
        problems.append("verify exited %d:\n%s" % (r.returncode, r.stdout.decode(errors="replace")))
    for p in problems:
        print(p)
    if args.keep or problems:
        print("kept in", work)
    else:
        shutil.rmtree(work)
    print("%d runs, %d points, %d problems" % (i + 1, len(h.points), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
