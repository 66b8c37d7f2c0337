"""Shared helpers of the reliability checks: a seeded source tree with
non-UTF-8 names, manifests of its content, and a reader of the backup
repository that restores points with Python's zipfile alone (so the check
does not trust the code it checks).

Standard library only."""

import hashlib
import os
import random
import re
import shutil
import subprocess
import zipfile

# The checks read the system's own texts: no language files, no stand-in.
os.environ["PELLMAR_LANGUAGES"] = ""

ARCHIVE_NAME = re.compile(rb"^\d{8}_\d{4}\.prt$")
CATALOGUE = (b"dirnames.dda", b"filenames.dda")
COMMIT_MARK = b"catalogue.commit"

# Folder and file names that are not valid UTF-8 (Latin-1 bytes), valid
# UTF-8 with accents, blanks, and the "@" that the catalogue escapes.
ODD_DIRS = [b"K\xf6lts\xe9g", "Über".encode(), b"with space", b"at@0sign", b"\xff\xfe"]
ODD_FILES = [b"caf\xe9.txt", "Költség.txt".encode(), b"\xe1rv\xedzt\xfbr\xf5.bin", b"name @1 at.txt",
             b"plain"]


def sha(data):
    return hashlib.sha256(data).hexdigest()


class SourceTree:
    """A seeded tree of a few hundred files and some MB below `root` (bytes)."""

    def __init__(self, root, seed=1, files=300, big_files=4, big_size=1 << 20):
        self.root = os.fsencode(root)
        self.rng = random.Random(seed)
        self.files = files
        self.big_files = big_files
        self.big_size = big_size
        self.counter = 0

    def _write(self, rel, data):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def _text(self, size):
        words = [b"alma", b"korte", b"szilva", b"backup", b"line", b"\xc3\xa9s", b"0123456789"]
        out = bytearray()
        while len(out) < size:
            out += self.rng.choice(words) + b" "
        return bytes(out[:size])

    def _name(self, ext=b".txt"):
        self.counter += 1
        if self.rng.random() < 0.15:
            base = self.rng.choice(ODD_FILES)
            return b"%d_%s" % (self.counter, base)
        return b"f%05d%s" % (self.counter, ext)

    def folders(self):
        out = [b""]
        for dirpath, dirnames, _ in os.walk(self.root):
            for d in dirnames:
                out.append(os.path.relpath(os.path.join(dirpath, d), self.root))
        return sorted(out)

    def build(self):
        os.makedirs(self.root, exist_ok=True)
        dirs = [b""]
        for i, odd in enumerate(ODD_DIRS):
            dirs.append(odd)
            dirs.append(os.path.join(odd, b"sub%d" % i))
        dirs += [b"a", b"a/b", b"a/b/c", b"a/b/c/d", b"docs", b"docs/2024", b"empty_later"]
        for d in dirs:
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        os.makedirs(os.path.join(self.root, b"really_empty"), exist_ok=True)
        for i in range(self.files - self.big_files):
            d = self.rng.choice(dirs)
            if i % 10 == 0:
                data = self.rng.randbytes(self.rng.randint(16 << 10, 128 << 10))
            elif i % 37 == 0:
                data = b""
            else:
                data = self._text(self.rng.randint(1, 8000))
            self._write(os.path.join(d, self._name()), data)
        for i in range(self.big_files):
            self._write(os.path.join(self.rng.choice(dirs), self._name(b".bin")),
                        self.rng.randbytes(self.big_size))

    def all_files(self):
        out = []
        for dirpath, _, filenames in os.walk(self.root):
            for n in filenames:
                out.append(os.path.relpath(os.path.join(dirpath, n), self.root))
        return sorted(out)

    def mutate(self, big=True):
        """Changes some files: rewrites (one keeping its size), appends,
        additions, a deletion, now and then a new or removed folder, and
        one large file rewritten so that packing takes a while."""
        files = self.all_files()
        small = [f for f in files if os.path.getsize(os.path.join(self.root, f)) < (200 << 10)]
        large = [f for f in files if f not in small]
        for i, rel in enumerate(self.rng.sample(small, min(5, len(small)))):
            path = os.path.join(self.root, rel)
            size = os.path.getsize(path)
            if i == 0 and size > 0:
                with open(path, "r+b") as f:  # same size, other bytes
                    f.write(self.rng.randbytes(min(size, 64)))
            elif i == 1:
                with open(path, "ab") as f:
                    f.write(self._text(100))
            else:
                self._write(rel, self._text(self.rng.randint(1, 6000)))
        folders = self.folders()
        for _ in range(2):
            self._write(os.path.join(self.rng.choice(folders), self._name()),
                        self._text(self.rng.randint(1, 3000)))
        victims = [f for f in small if os.path.exists(os.path.join(self.root, f))]
        if victims:
            os.unlink(os.path.join(self.root, self.rng.choice(victims)))
        roll = self.rng.random()
        if roll < 0.15:
            d = os.path.join(self.rng.choice(folders), b"new%d" % self.counter)
            self._write(os.path.join(d, self._name()), self._text(500))
        elif roll < 0.25:
            removable = [d for d in folders if d.startswith(b"new") or b"/new" in d]
            if removable:
                shutil.rmtree(os.path.join(self.root, self.rng.choice(removable)))
        if big and large:
            self._write(self.rng.choice(large), self.rng.randbytes(self.big_size))

    def manifest(self):
        """{relative path bytes: sha256} of every file."""
        out = {}
        for rel in self.all_files():
            with open(os.path.join(self.root, rel), "rb") as f:
                out[rel] = sha(f.read())
        return out


def member_name(info):
    """The file-system bytes of a zip member's name: UTF-8 when flagged,
    else the raw bytes (zipfile decodes unflagged names as cp437)."""
    if info.flag_bits & 0x800:
        return info.filename.encode("utf-8")
    return info.filename.encode("cp437")


def file_sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Repository:
    """The session-year folder of one session: archives, base pair, leftovers."""

    def __init__(self, session_year):
        self.s = os.fsencode(session_year)
        self.data = os.path.join(self.s, b"Data")
        self._index = {}  # (archive, sha) -> {member: ZipInfo}

    def archives(self):
        if not os.path.isdir(self.data):
            return []
        return sorted(n for n in os.listdir(self.data) if ARCHIVE_NAME.match(n))

    def others_in_data(self):
        if not os.path.isdir(self.data):
            return []
        return sorted(n for n in os.listdir(self.data) if not ARCHIVE_NAME.match(n))

    def leftovers(self):
        """Files a crash left behind outside Temp: in Data and beside the base."""
        out = [b"Data/" + n for n in self.others_in_data()]
        if os.path.isdir(self.s):
            for n in os.listdir(self.s):
                if n in (b"Data", b"Temp", COMMIT_MARK) or n in CATALOGUE:
                    continue
                if n.endswith(b".new"):
                    continue  # a pending half of the pair, handled by recovery
                out.append(n)
        return sorted(out)

    def hashes(self):
        return {a: file_sha(os.path.join(self.data, a)) for a in self.archives()}

    def check_archives_whole(self):
        """Every .prt opens and every member passes its CRC. Returns problems."""
        problems = []
        for a in self.archives():
            path = os.path.join(self.data, a)
            try:
                with zipfile.ZipFile(os.fsdecode(path)) as z:
                    bad = z.testzip()
                    if bad is not None:
                        problems.append("%s: member %r fails its CRC" % (os.fsdecode(a), bad))
                    names = [member_name(i) for i in z.infolist()]
                    for c in CATALOGUE:
                        if c not in names:
                            problems.append("%s: no %s" % (os.fsdecode(a), c.decode()))
            except (zipfile.BadZipFile, OSError, EOFError) as e:
                problems.append("%s: not a whole zip archive: %s" % (os.fsdecode(a), e))
        for n in self.others_in_data():
            if n.endswith(b".prt"):
                problems.append("Data/%s: partial file under an archive name" % os.fsdecode(n))
        return problems

    def catalogue_of(self, archive):
        with zipfile.ZipFile(os.fsdecode(os.path.join(self.data, archive))) as z:
            by_name = {member_name(i): i for i in z.infolist()}
            return tuple(z.read(by_name[c]) if c in by_name else None for c in CATALOGUE)

    def logical_base(self):
        """The base pair as the next run will see it once it has finished or
        rolled back an interrupted replacement, and whether the files on disk
        are, at this moment, a mix that only the commit mark makes whole."""
        marked = os.path.exists(os.path.join(self.s, COMMIT_MARK))
        pair, mixed = [], False
        for c in CATALOGUE:
            current = os.path.join(self.s, c)
            pending = current + b".new"
            path = pending if marked and os.path.exists(pending) else current
            if path == pending:
                mixed = True
            try:
                with open(path, "rb") as f:
                    pair.append(f.read())
            except FileNotFoundError:
                pair.append(None)
        return tuple(pair), marked and mixed

    def _members(self, archive, digest):
        key = (archive, digest)
        if key not in self._index:
            with zipfile.ZipFile(os.fsdecode(os.path.join(self.data, archive))) as z:
                self._index[key] = {member_name(i): i for i in z.infolist() if not i.is_dir()}
        return self._index[key]

    def restore_with_zipfile(self, point, manifest, hashes=None):
        """Restores `point` from its chain (newest archive holding a file wins)
        and compares every file of `manifest` with it. Returns problems."""
        hashes = hashes or self.hashes()
        chain = [a for a in self.archives() if a <= point]
        newest = {}
        for a in chain:
            for name in self._members(a, hashes[a]):
                newest[name] = a
        problems = []
        open_zips = {}
        try:
            for rel, digest in sorted(manifest.items()):
                a = newest.get(rel)
                if a is None:
                    problems.append("%s: %r is in no archive of the chain" % (os.fsdecode(point), rel))
                    continue
                if a not in open_zips:
                    open_zips[a] = zipfile.ZipFile(os.fsdecode(os.path.join(self.data, a)))
                data = open_zips[a].read(self._members(a, hashes[a])[rel])
                if sha(data) != digest:
                    problems.append("%s: %r restores other bytes (from %s)" %
                                    (os.fsdecode(point), rel, os.fsdecode(a)))
        finally:
            for z in open_zips.values():
                z.close()
        return problems


def cli_commands(cli):
    """The commands that `pellmar-cli --help` lists."""
    out = subprocess.run([cli, "--help"], capture_output=True).stdout.decode("utf-8", "replace")
    return set(re.findall(r"^\s{2}(\w+)\s", out, re.M))


def restore_with_cli(cli, home, archive, target, manifest):
    """Structure restore with pellmar-cli into an empty `target`; the result
    must hold exactly the files of `manifest`, byte for byte."""
    if os.path.exists(target):
        shutil.rmtree(target)
    r = subprocess.run([cli, "--home", home, "restore", archive, target], capture_output=True)
    problems = []
    if r.returncode != 0:
        problems.append("restore %s exited %d: %s" % (os.fsdecode(archive), r.returncode,
                                                      r.stderr.decode("utf-8", "replace").strip()))
    got = SourceTree(target).manifest() if os.path.isdir(target) else {}
    for rel in sorted(set(manifest) | set(got)):
        if rel not in got:
            problems.append("restore %s: %r missing" % (os.fsdecode(archive), rel))
        elif rel not in manifest:
            problems.append("restore %s: %r restored but not in the point" % (os.fsdecode(archive), rel))
        elif got[rel] != manifest[rel]:
            problems.append("restore %s: %r has other bytes" % (os.fsdecode(archive), rel))
    shutil.rmtree(target, ignore_errors=True)
    return problems
