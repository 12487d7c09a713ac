"""Real faults of the host: each ends the run with its numbered error, and nothing is lost."""

import os
import subprocess
import unittest

from harness import UNPRIVILEGED, JoinTestCase, limit_file_size, pattern, report


class FullDisk(JoinTestCase):
    def test_the_joined_file_keeps_exactly_the_bytes_accepted(self):
        part1, part2 = pattern(30_000, 1), pattern(100_000, 2)
        self.write("DEMO.KR1", part1)
        self.write("DEMO.KR2", part2)
        limit = 50_000
        run = self.seamvol("DEMO", preexec_fn=limit_file_size(limit))
        self.assertEqual(run.status, 61)
        self.assertTrue(run.stdout.endswith(report("Disk full", "1000:009D")), run.stdout)
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), (part1 + part2[32:])[:limit])
        self.assertEqual((self.dir / "DEMO.KR2").read_bytes(), part2)


class BadNames(JoinTestCase):
    def test_names_the_rules_refuse_create_no_file(self):
        # Refused by the rules at the name's check, or by the host at the open.
        cases = {
            "ABCDEFGHI.KR1": ("Bad file name", 64),
            ".KR1": ("Bad file name", 64),
            "DE+MO": ("Bad file name", 64),
            "DE\tMO": ("Bad file name", 64),
            "DEMO*": ("Bad file name", 64),
            "C:\\..\\DEMO": ("Bad file name", 64),
            "Q:DEMO": ("Device unavailable", 68),
            "Q:\\DEMO": ("Path not found", 76),
            "C:\\W*\\DEMO": ("Path not found", 76, "1000:0012"),
            "NOPE\\DEMO": ("Path not found", 76, "1000:0012"),
        }
        for name, (text, status, *place) in cases.items():
            with self.subTest(name=name):
                run = self.seamvol(name)
                self.assertEqual(run.status, status)
                self.assertEqual(run.stdout, report(text, place[0] if place else "1000:0011"))
                self.assertEqual(self.files(), {})

    def test_a_name_through_a_file_is_a_missing_path(self):
        self.write("FILE", b"not a directory")
        run = self.seamvol("FILE\\DEMO")
        self.assertEqual(run.status, 76)
        self.assertEqual(self.files(), {"FILE": b"not a directory"})


class ReadOnlyFiles(JoinTestCase):
    def test_a_read_only_part_with_content_is_joined(self):
        self.write("DEMO.KR1", b"read only", mode=0o444)
        self.assertEqual(self.seamvol("DEMO").status, 0)
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), b"read only")

    def test_an_empty_read_only_part_is_refused_at_its_deletion_and_kept(self):
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KR2", b"", mode=0o444)
        run = self.seamvol("DEMO")
        self.assertEqual(run.status, 75)
        self.assertTrue(run.stdout.endswith(report("Path/File access error", "1000:0087")))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KR2": b"", "DEMO.KRZ": b"one"})


class FilesThatAreNotRegular(JoinTestCase):
    def test_a_directory_at_the_joined_name(self):
        (self.dir / "DEMO.KRZ").mkdir()
        self.write("DEMO.KR1", b"one")
        run = self.seamvol("DEMO")
        self.assertEqual(run.status, 75)
        self.assertEqual(run.stdout, report("Path/File access error", "1000:0012"))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KRZ": None})

    def test_a_fifo_at_a_part_name_neither_hangs_nor_is_deleted(self):
        self.write("DEMO.KR1", b"one")
        os.mkfifo(self.dir / "DEMO.KR2")
        run = self.seamvol("DEMO")
        self.assertEqual(run.status, 57)
        self.assertTrue(run.stdout.endswith(report("Device I/O error", "1000:0082")))
        self.assertTrue((self.dir / "DEMO.KR2").is_fifo())
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), b"one")

    def test_a_part_linked_to_the_joined_file_is_refused_before_it_is_read(self):
        self.write("DEMO.KR1", pattern(1000))
        os.symlink("DEMO.KRZ", self.dir / "DEMO.KR2")
        run = self.seamvol("DEMO")
        self.assertEqual(run.status, 70)
        self.assertTrue(run.stdout.endswith(report("Permission denied", "1000:0099")))
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), pattern(1000))


@unittest.skipUnless(os.geteuid() == 0, "needs root to drop to another user")
class NoRoomToCreate(JoinTestCase):
    def test_a_directory_where_files_cannot_be_created(self):
        self.dir.chmod(0o755)
        locked = self.dir / "LOCKED"
        locked.mkdir()
        (locked / "DEMO.KR1").write_bytes(b"one")
        locked.chmod(0o555)
        run = self.seamvol("DEMO", prefix=UNPRIVILEGED, cwd=locked)
        self.assertEqual(run.status, 75)
        self.assertEqual(run.stdout, report("Path/File access error", "1000:0013"))
        self.assertEqual(sorted(p.name for p in locked.iterdir()), ["DEMO.KR1"])

    def test_a_part_the_user_may_not_read(self):
        self.dir.chmod(0o777)
        self.write("DEMO.KR1", b"secret", mode=0o600)
        run = self.seamvol("DEMO", prefix=UNPRIVILEGED)
        self.assertEqual(run.status, 75)
        self.assertEqual(run.stdout, report("Path/File access error", "1000:0032"))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["DEMO.KR1"])


if __name__ == "__main__":
    unittest.main()
