#!/usr/bin/env python3
"""Damage in the archive chain: a flipped byte, a truncated archive, a
missing archive, a damaged central directory, a damaged base catalogue.

    python3 damaged_chain_test.py --cli PATH [--part backup|verify-restore]

backup: a later run still succeeds and gives a restorable point, because a
run reads no older archive (only the newest, when it rewrites the archive of
its own minute).
verify-restore: `pellmar-cli verify` names the damage and `restore` ends
with a clear message and never restores wrong bytes silently; exits 77
(skipped) while the commands are not there.

Standard library only."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import repo_check  # noqa: E402
from repo_check import Repository, SourceTree, member_name  # noqa: E402

# The checks read the system's own texts: no language files, no stand-in.
os.environ["PELLMAR_LANGUAGES"] = ""

CLI = None
SKIP = 77
SUCCESS = " sikerült".encode()
MINUTES = ["2026.02.10 09:0%d" % i for i in range(10)]


def archive(minute_index):
    return "20260210_090%d.prt" % minute_index


def largest_member(path):
    """The archive member with the most compressed bytes, and where they lie."""
    with zipfile.ZipFile(os.fsdecode(path)) as z:
        info = max((i for i in z.infolist() if not i.is_dir()), key=lambda i: i.compress_size)
    with open(path, "rb") as f:
        f.seek(info.header_offset + 26)
        head = f.read(4)
    name_len = int.from_bytes(head[:2], "little")
    extra_len = int.from_bytes(head[2:], "little")
    return info, info.header_offset + 30 + name_len + extra_len


def flip_member_byte(path):
    info, start = largest_member(path)
    at = start + info.compress_size // 2
    with open(path, "r+b") as f:
        f.seek(at)
        b = f.read(1)
        f.seek(at)
        f.write(bytes([b[0] ^ 0x5A]))
    return member_name(info)


def flip_central_directory(path):
    """Flips a byte of the CRC that the central directory records for the
    largest member, so the directory and the data disagree."""
    info, _ = largest_member(path)
    with zipfile.ZipFile(os.fsdecode(path)) as z:
        at = z.start_dir
    with open(path, "r+b") as f:
        f.seek(at)
        directory = f.read()
        pos = 0
        while directory[pos:pos + 4] == b"PK\x01\x02":
            name_len, extra_len, comment_len = (int.from_bytes(directory[pos + k:pos + k + 2], "little")
                                                for k in (28, 30, 32))
            if directory[pos + 46:pos + 46 + name_len] == member_name(info):
                f.seek(at + pos + 16)
                f.write(bytes([directory[pos + 16] ^ 0xFF]))
                return member_name(info)
            pos += 46 + name_len + extra_len + comment_len
    raise AssertionError("member not found in the central directory")


def truncate_half(path):
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)
    return None


def remove(path):
    os.unlink(path)
    return None


class Backup:
    """A source tree, a session and three points 20260210_0901..0903."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="pellmar-damage-")
        self.home = os.path.join(self.work, "home")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.work, "cache"))
        self.tree = SourceTree(os.path.join(self.work, "source"), seed=3, files=80, big_files=3,
                               big_size=200 << 10)
        self.tree.build()
        dest = os.path.join(self.work, "dest")
        r = self.cli("session", "new", "--desc", "Damage", "--source", os.fsdecode(self.tree.root),
                     "--dest", dest, "--time", "21:30", "--weekdays", "mon")
        assert r.returncode == 0, r.stderr
        self.number = r.stdout.decode().split()[-1]
        self.dest = dest
        self.repo = Repository(os.path.join(dest, "2026", self.number))
        self.manifests = {}
        for minute in (1, 2, 3):
            if minute > 1:
                self.tree.mutate()
            self.run_ok(minute)

    def cli(self, *args):
        return subprocess.run([CLI, "--home", self.home] + list(args), capture_output=True, env=self.env)

    def run(self, minute):
        return self.cli("--now", MINUTES[minute], "run", self.number)

    def run_ok(self, minute):
        r = self.run(minute)
        lines = r.stdout.splitlines()
        assert r.returncode == 0 and lines and SUCCESS in lines[-1], (r.returncode, r.stdout, r.stderr)
        self.manifests[archive(minute).encode()] = self.tree.manifest()
        return r

    def path(self, minute):
        return os.path.join(os.fsdecode(self.repo.data), archive(minute))

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)


# name, archive damaged (minute), damage
CASES = [
    ("flipped byte in a member of a middle archive", 2, flip_member_byte),
    ("middle archive truncated to half", 2, truncate_half),
    ("middle archive missing", 2, remove),
    ("first archive's central directory damaged", 1, flip_central_directory),
    ("newest archive with a flipped byte", 3, flip_member_byte),
]


class RepositoryAsserts:
    def assert_next_runs_sound(self, b, minutes=(4, 5)):
        for minute in minutes:
            b.tree.mutate()
            r = b.run(minute)
            lines = r.stdout.splitlines()
            self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
            self.assertTrue(lines and SUCCESS in lines[-1], r.stdout)
            new = archive(minute).encode()
            self.assertIn(new, b.repo.archives())
            with zipfile.ZipFile(os.fsdecode(os.path.join(b.repo.data, new))) as z:
                self.assertIsNone(z.testzip())
            base, _ = b.repo.logical_base()
            self.assertEqual(base, b.repo.catalogue_of(new))
            b.manifests[new] = b.tree.manifest()
        return lines

    def assert_members_match(self, b, name):
        point = name.encode()
        with zipfile.ZipFile(os.path.join(os.fsdecode(b.repo.data), name)) as z:
            packed = {member_name(i): repo_check.sha(z.read(i)) for i in z.infolist()
                      if not i.is_dir() and member_name(i) in b.manifests[point]}
        self.assertTrue(packed)
        self.assertEqual(packed, {k: b.manifests[point][k] for k in packed})
        return packed

    def rewrite_over(self, damage):
        # The one case where a run reads an older archive: it rewrites the
        # archive of its own minute. The damage must not pass silently into a
        # new archive that claims to be whole.
        b = Backup()
        self.addCleanup(b.close)
        damage(b.path(3))
        b.tree.mutate()
        r = b.run(3)
        text = (r.stdout + r.stderr).decode("utf-8", "replace")
        self.assertGreaterEqual(r.returncode, 0, "killed by a signal")
        problems = b.repo.check_archives_whole()
        if r.returncode == 0:
            self.assertEqual(problems, [], "the run succeeded over a damaged archive: " + text)
        else:
            self.assertIn(archive(3), text, "the failure does not name the archive")
        # Whatever the outcome, the next run of a new minute succeeds.
        self.assert_next_runs_sound(b, minutes=(4,))


class LaterRunsAfterDamage(RepositoryAsserts, unittest.TestCase):
    def test_a_later_run_succeeds_whatever_the_damage(self):
        for name, minute, damage in CASES:
            with self.subTest(name):
                b = Backup()
                self.addCleanup(b.close)
                damage(b.path(minute))
                self.assert_next_runs_sound(b)
                # What the last run packed restores from its own archive: the
                # runs after the damage never needed the damaged archive.
                self.assert_members_match(b, archive(5))

    def test_a_damaged_base_catalogue_loses_nothing(self):
        # Cut short, the table yields the rows before the cut (the format's
        # rule): the rows lost are packed again as new. Overwritten, it cannot
        # be read: the run says so and packs every file.
        for name, damage in (("cut to a third", lambda f, n: f.truncate(n // 3)),
                             ("overwritten", lambda f, n: f.write(b"\0" * n))):
            with self.subTest(name):
                b = Backup()
                self.addCleanup(b.close)
                base = os.path.join(b.repo.s, b"filenames.dda")
                with open(base, "r+b") as f:
                    damage(f, os.path.getsize(base))
                b.tree.mutate()
                r = b.run(4)
                text = r.stdout.decode("utf-8", "replace")
                self.assertEqual(r.returncode, 0, text + r.stderr.decode("utf-8", "replace"))
                point = archive(4).encode()
                b.manifests[point] = b.tree.manifest()
                self.assertEqual(b.repo.restore_with_zipfile(point, b.manifests[point]), [])
                if name == "overwritten":
                    self.assertIn("The previous catalogue cannot be read", text)
                    self.assertEqual(len(self.assert_members_match(b, archive(4))), len(b.manifests[point]))
                self.assert_next_runs_sound(b, minutes=(5,))

    def test_same_minute_run_over_a_truncated_newest_archive_fails_naming_it(self):
        self.rewrite_over(truncate_half)


class RewriteOverDamage(RepositoryAsserts, unittest.TestCase):
    def test_same_minute_run_over_a_flipped_byte_never_hides_it(self):
        self.rewrite_over(flip_member_byte)


class VerifyAndRestoreNameTheDamage(unittest.TestCase):
    def test_verify_names_each_damaged_archive(self):
        b = Backup()
        self.addCleanup(b.close)
        r = b.cli("verify", b.dest)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name, minute, damage in CASES:
            with self.subTest(name):
                b = Backup()
                self.addCleanup(b.close)
                damage(b.path(minute))
                r = b.cli("verify", b.dest)
                text = (r.stdout + r.stderr).decode("utf-8", "replace")
                self.assertEqual(r.returncode, 1, text)
                if damage is not remove:
                    self.assertIn(archive(minute), text)
                else:
                    self.assertTrue(text.strip(), "a missing archive must leave files reported missing")

    def test_restore_ends_with_a_clear_message_and_no_wrong_bytes(self):
        for name, minute, damage in CASES:
            with self.subTest(name):
                b = Backup()
                self.addCleanup(b.close)
                damage(b.path(minute))
                point = archive(3).encode()
                target = os.path.join(b.work, "restored")
                r = b.cli("restore", os.path.join(b.repo.data, point), target)
                text = (r.stdout + r.stderr).decode("utf-8", "replace")
                self.assertEqual(r.returncode, 1, text)
                self.assertTrue(archive(minute) in text or "Nem sikerült megtalálni" in text, text)
                got = SourceTree(target).manifest() if os.path.isdir(target) else {}
                expected = b.manifests[point]
                for rel, digest in got.items():
                    self.assertEqual(digest, expected.get(rel), "%r restored with wrong bytes" % rel)
                said = r.stdout + r.stderr
                for rel in set(expected) - set(got):
                    self.assertTrue(os.path.basename(rel) in said or archive(minute) in text,
                                    "%r left out without a word" % rel)


def main():
    global CLI
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--part", choices=["backup", "rewrite", "verify-restore"], default="backup")
    opts, rest = ap.parse_known_args()
    CLI = os.path.abspath(opts.cli)
    if opts.part == "backup":
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(LaterRunsAfterDamage)
    elif opts.part == "rewrite":
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(RewriteOverDamage)
    else:
        missing = {"verify", "restore"} - repo_check.cli_commands(CLI)
        if missing:
            print("skipped: pellmar-cli has no %s command yet" % " / ".join(sorted(missing)))
            sys.exit(SKIP)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(VerifyAndRestoreNameTheDamage)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
