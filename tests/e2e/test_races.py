"""What may change between a look and an act: files put at a name, a second run, signals, listings
that fail, parts cut while they are read. Nothing the run did not create is ever written, and
nothing with content is lost."""

import errno
import os
import pathlib
import pty
import resource
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from harness import (ON_WINE, PRELOADABLE, SEAMVOL, TIMEOUT, JoinTestCase, faults_given,
                     needs_fault_shim, pattern, place, report, with_faults)

JOINED_NAME = "probe of DEMO.KRZ"
OPENING_JOINED = "opening the joined file"
LATER_PART = "probe of a later part"
COPYING_FIRST = "copying part 1"


def blocks_of(size: int) -> int:
    """The most room a file of this size takes without anything set aside."""
    return -(-size // 4096) * 4096 + 4096


@needs_fault_shim
class ShimTestCase(JoinTestCase):
    def shim_env(self, mode: str, **settings) -> dict:
        self.faults = self.dir.parent / f"{self.dir.name}.faults"
        self.addCleanup(self.faults.unlink, missing_ok=True)
        env = with_faults(mode, self.faults)
        env.update({f"SEAMVOL_FAULTS_{key.upper()}": str(value) for key, value in settings.items()})
        return env

    def run_shimmed(self, mode: str, *args: str, preexec_fn=None, **settings):
        completed = subprocess.run([PRELOADABLE, *(args or ("DEMO",))], cwd=self.dir,
                                   env=self.shim_env(mode, **settings), stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=TIMEOUT, preexec_fn=preexec_fn)
        self.assertEqual(completed.stderr, b"", "nothing ever goes to the standard error")
        return completed

    def given(self) -> dict:
        return faults_given(self.faults) if self.faults.exists() else {}


class TheJoinedFileIsTheRunsOwn(ShimTestCase):
    def test_a_link_put_at_the_joined_name_after_its_creation_is_never_written_through(self):
        outside = tempfile.NamedTemporaryFile(prefix="seamvol-outside-", delete=False)
        outside.close()
        self.addCleanup(os.unlink, outside.name)
        part = pattern(40_000, 1)
        # The probe creates DEMO.KRZ first, the opening of the joined file again. The probe's
        # deletion finds the link is not the file it made and leaves it, so the joined file
        # cannot be made at the name; the joined file is checked to be still at its name when
        # it is closed, at the probe of part 2 that finds nothing.
        for creation, call, step in ((1, OPENING_JOINED, "create"), (2, LATER_PART, "close")):
            with self.subTest(call=call):
                for leftover in ("DEMO.KRZ", "DEMO.KR2"):
                    if os.path.lexists(self.dir / leftover):
                        os.unlink(self.dir / leftover)
                self.write("DEMO.KR1", part)
                completed = self.run_shimmed("link_at_create", name="DEMO.KRZ", at=creation,
                                             target=outside.name)
                self.assertEqual(self.given().get("openat"), 1)
                self.assertEqual(completed.returncode, 75, completed.stdout)
                self.assertTrue(completed.stdout.endswith(
                    report("Path/File access error", place(call, step))), completed.stdout)
                self.assertNotIn(b"All finished", completed.stdout)
                with open(outside.name, "rb") as target:
                    self.assertEqual(target.read(), b"", "nothing is written through the link")
                self.assertTrue((self.dir / "DEMO.KRZ").is_symlink(), "the link is not deleted")
                self.assertEqual((self.dir / "DEMO.KR1").read_bytes(), part)

    def test_a_file_put_at_the_joined_name_after_the_probe_deleted_it_is_kept_as_it_is(self):
        part = pattern(40_000, 1)
        self.write("DEMO.KR1", part)
        completed = self.run_shimmed("file_at_delete", name="DEMO.KRZ", size=100_000)
        self.assertEqual(self.given().get("unlinkat"), 1)
        self.assertEqual(completed.returncode, 75, completed.stdout)
        self.assertEqual(completed.stdout,
                         b"\r\nNow processing DEMO.KR1\r\n"
                         + report("Path/File access error", place(OPENING_JOINED, "create")))
        self.assertEqual(self.files(), {"DEMO.KR1": part, "DEMO.KRZ": b"x" * 100_000})


def wait_until_stopped(process: subprocess.Popen):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        with open(f"/proc/{process.pid}/stat") as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        time.sleep(0.01)
    raise AssertionError("the first run never stopped")


class TwoRunsAtOnce(ShimTestCase):
    def test_a_second_run_on_a_name_being_joined_ends_at_its_probe_and_touches_nothing(self):
        parts = [pattern(40_000, 1), pattern(20_000, 2)]
        self.write("DEMO.KR1", parts[0])
        self.write("DEMO.KR2", parts[1])
        # The first run stops before its first write: DEMO.KRZ is created, held and empty.
        first = subprocess.Popen([PRELOADABLE, "DEMO"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=self.shim_env("stop_at_write", at=1))
        self.addCleanup(lambda: first.poll() is None and first.kill())
        wait_until_stopped(first)
        self.assertEqual(self.files()["DEMO.KRZ"], b"")

        second = self.seamvol("DEMO")
        self.assertEqual(second.status, 70, second.stdout)
        self.assertEqual(second.stdout, report("Permission denied", place(JOINED_NAME, "open")))

        first.send_signal(signal.SIGCONT)
        stdout, stderr = first.communicate(timeout=TIMEOUT)
        self.assertEqual((first.returncode, stderr), (0, b""), stdout)
        self.assertIn(b"All finished with DEMO.KRZ !", stdout)
        self.assertEqual(self.files(), {"DEMO.KR1": parts[0], "DEMO.KR2": parts[1],
                                        "DEMO.KRZ": parts[0] + parts[1][32:]})

    def test_a_file_system_that_keeps_no_locks_joins_as_any_other(self):
        parts = [pattern(40_000, 1), pattern(20_000, 2)]
        self.write("DEMO.KR1", parts[0])
        self.write("DEMO.KR2", parts[1])
        completed = self.run_shimmed("no_locks")
        self.assertGreater(self.given().get("flock", 0), 0)
        self.assertEqual(completed.returncode, 0, completed.stdout)
        self.assertEqual(self.files(), {"DEMO.KR1": parts[0], "DEMO.KR2": parts[1],
                                        "DEMO.KRZ": parts[0] + parts[1][32:]})


class ProgressWhileAReadWaits(ShimTestCase):
    def test_the_line_of_the_part_being_read_is_shown_while_its_read_waits(self):
        parts = [pattern(100, 1), pattern(100, 2), pattern(100, 3)]
        for number, part in enumerate(parts, start=1):
            self.write(f"DEMO.KR{number}", part)
        for output in ("pipe", "terminal"):
            with self.subTest(output=output):
                (self.dir / "DEMO.KRZ").unlink(missing_ok=True)
                reader, writer = pty.openpty() if output == "terminal" else os.pipe()
                if output == "terminal":
                    settings = termios.tcgetattr(writer)
                    settings[1] &= ~termios.OPOST  # the bytes as the program writes them
                    termios.tcsetattr(writer, termios.TCSANOW, settings)
                self.addCleanup(os.close, reader)
                run = subprocess.Popen([PRELOADABLE, "DEMO"], cwd=self.dir, stdout=writer,
                                       stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       env=self.shim_env("stop_at_read", name="DEMO.KR2"))
                os.close(writer)
                self.addCleanup(lambda: run.poll() is None and run.kill())
                wait_until_stopped(run)
                os.set_blocking(reader, False)
                try:
                    shown = os.read(reader, 4096)
                except BlockingIOError:
                    shown = b""
                self.assertEqual(shown,
                                 b"\r\nNow processing DEMO.KR1\r\nNow processing DEMO.KR2\r\n")
                run.send_signal(signal.SIGCONT)
                self.assertEqual((run.wait(TIMEOUT), run.stderr.read()), (0, b""))
                run.stderr.close()
                self.assertEqual(self.files()["DEMO.KRZ"], parts[0] + parts[1][32:] + parts[2][32:])


def without_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class SignalsGiveBackTheRoom(ShimTestCase):
    def assert_room_given_back(self, completed, sent: int, part: bytes):
        self.assertEqual(completed.returncode, -sent)
        joined = self.dir / "DEMO.KRZ"
        # The room for all of the part is set aside before its first write; the third one is
        # met by the signal.
        self.assertEqual(joined.read_bytes(), part[:2 * 16384])
        self.assertLessEqual(joined.stat().st_blocks * 512, blocks_of(2 * 16384))

    def test_a_signal_that_comes_again_while_the_room_is_given_back_waits_for_it(self):
        part = pattern(4 << 20, 1)
        for sent in (signal.SIGTERM, signal.SIGINT, signal.SIGRTMIN):
            with self.subTest(signal=sent):
                (self.dir / "DEMO.KRZ").unlink(missing_ok=True)
                self.write("DEMO.KR1", part)
                completed = self.run_shimmed("signal_twice", at=3, signal=int(sent))
                self.assertEqual(self.given().get("fstat"), 1, "the second signal came")
                self.assert_room_given_back(completed, sent, part)

    def test_signals_that_would_dump_core_sent_mid_copy_give_back_the_room(self):
        part = pattern(4 << 20, 1)
        for sent in (signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS, signal.SIGILL,
                     signal.SIGTRAP, signal.SIGFPE, signal.SIGSYS, signal.SIGQUIT):
            with self.subTest(signal=signal.Signals(sent).name):
                (self.dir / "DEMO.KRZ").unlink(missing_ok=True)
                self.write("DEMO.KR1", part)
                completed = self.run_shimmed("signal_at_write", at=3, signal=int(sent),
                                             preexec_fn=without_core_files)
                self.assertEqual(self.given().get("pwrite"), 1)
                self.assert_room_given_back(completed, sent, part)


class ListingsThatFail(ShimTestCase):
    LOWER_CASE_PARTS = {"demo.kr1": b"one", "demo.kr2": b"h" * 32 + b"two",
                        "demo.kr3": b"h" * 32 + b"three"}
    UPPER_CASE_PARTS = {name.upper(): data for name, data in LOWER_CASE_PARTS.items()}

    def test_a_directory_gone_at_its_one_listing_is_never_a_missing_part(self):
        # The folder is listed once, by the first lookup that does not find its name as typed
        # or upper-cased: DEMO.KRZ at its probe; with an empty DEMO.KRZ, part 1 in another
        # case; with parts spelt as typed, the missing part 4.
        layouts = {"joined file": (self.LOWER_CASE_PARTS, False),
                   "part 1": (self.LOWER_CASE_PARTS, True),
                   "missing part": (self.UPPER_CASE_PARTS, True)}
        for listed_at, (parts, empty_joined_file) in layouts.items():
            with self.subTest(listed_at=listed_at):
                for name in self.files():
                    (self.dir / name).unlink()
                for name, data in parts.items():
                    self.write(name, data)
                if empty_joined_file:
                    self.write("DEMO.KRZ", b"")
                completed = self.run_shimmed("listing_gone", at=1)
                self.assertEqual(self.given().get("getdents64"), 1)
                self.assertEqual(completed.returncode, 76, completed.stdout)
                self.assertRegex(completed.stdout,
                                 rb"\r\nPath not found in module SEAMVOL  at address 1000:0..F\r\n$")
                self.assertNotIn(b"All finished", completed.stdout)
                files = self.files()
                files.pop("DEMO.KRZ", None)
                self.assertEqual(files, parts)

    def test_a_run_that_misses_several_names_reads_its_folder_only_once(self):
        # DEMO.KRZ at its probe and the missing part 4 are both looked for in another case
        # among thousands of other files; a second reading of the folder would fail.
        for index in range(2000):
            self.write(f"OTHER{index:04}.DAT", b"")
        for name, data in self.UPPER_CASE_PARTS.items():
            self.write(name, data)
        completed = self.run_shimmed("listing_gone", at=2)
        self.assertEqual(self.given().get("getdents64", 0), 0)
        self.assertEqual(completed.returncode, 0, completed.stdout)
        self.assertIn(b"All finished with DEMO.KRZ !", completed.stdout)
        self.assertEqual(self.files()["DEMO.KRZ"], b"one" + b"two" + b"three")
        self.assertNotIn("DEMO.KR4", self.files())

    def test_a_status_that_fails_for_a_part_found_in_another_case_is_raised_as_for_its_own(self):
        self.write("DEMO.KR1", b"one")
        self.write("demo.kr2", b"h" * 32 + b"two")
        for error in (errno.ENOTDIR, errno.ELOOP):
            with self.subTest(error=errno.errorcode[error]):
                (self.dir / "DEMO.KRZ").unlink(missing_ok=True)
                completed = self.run_shimmed("status_error", name="demo.kr2", errno=error)
                self.assertGreater(self.given().get("fstatat", 0), 0)
                self.assertEqual(completed.returncode, 76, completed.stdout)
                self.assertTrue(completed.stdout.endswith(
                    report("Path not found", place(LATER_PART, "open"))))
                self.assertEqual(self.files()["demo.kr2"], b"h" * 32 + b"two")


class StatusQueriesThatFail(ShimTestCase):
    def test_a_folder_that_cannot_be_opened_is_its_own_error_not_a_missing_path(self):
        self.write("DEMO.KR1", b"one")
        # The run asks nothing in a folder before it holds it open.
        for error, number, text in ((errno.EIO, 57, "Device I/O error"),
                                    (errno.EACCES, 75, "Path/File access error")):
            with self.subTest(error=errno.errorcode[error]):
                completed = self.run_shimmed("folder_error", errno=error)
                self.assertGreater(self.given().get("openat", 0), 0)
                self.assertEqual(completed.returncode, number, completed.stdout)
                self.assertEqual(completed.stdout, report(text, place(JOINED_NAME, "name lookup")))
                self.assertEqual(self.files(), {"DEMO.KR1": b"one"})


class OnlyTheCheckedFileIsDeleted(ShimTestCase):
    SAVED = b"saved by another program"

    def test_a_file_renamed_over_an_empty_name_just_before_its_deletion_is_kept(self):
        # At the joined file's name the run then cannot make its own there; at a later part's
        # name the join ends there, complete.
        parts = {"DEMO.KR1": b"one", "DEMO.KR2": b"h" * 32 + b"two", "DEMO.KR3": b"h" * 32 + b"3"}
        for name, status, ending in (
                ("DEMO.KRZ", 75, report("Path/File access error", place(OPENING_JOINED, "create"))),
                ("DEMO.KR4", 0, b"All finished with DEMO.KRZ !\r\n")):
            with self.subTest(name=name):
                for leftover in self.files():
                    (self.dir / leftover).unlink()
                for part, data in parts.items():
                    self.write(part, data)
                if name == "DEMO.KRZ":
                    self.write(name, b"")
                saved = self.dir.parent / f"{self.dir.name}.saved"
                saved.write_bytes(self.SAVED)
                self.addCleanup(saved.unlink, missing_ok=True)
                completed = self.run_shimmed("content_at_delete", name=name, source=saved)
                self.assertEqual(self.given().get("rename"), 1)
                self.assertEqual(completed.returncode, status, completed.stdout)
                self.assertIn(ending, completed.stdout)
                files = self.files()
                self.assertEqual(files.pop(name), self.SAVED, "the other program's file is kept")
                if name == "DEMO.KR4":
                    self.assertEqual(files.pop("DEMO.KRZ"), b"one" + b"two" + b"3")
                self.assertEqual(files, parts, "nothing else is left, under any name")


    def test_a_name_taken_before_the_kept_file_is_moved_back_leaves_it_aside_and_says_so(self):
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KRZ", b"")
        saved = self.dir.parent / f"{self.dir.name}.saved"
        saved.write_bytes(self.SAVED)
        self.addCleanup(saved.unlink, missing_ok=True)
        completed = self.run_shimmed("taken_at_move_back", name="DEMO.KRZ", source=saved, size=3)
        self.assertEqual((completed.returncode, completed.stdout),
                         (75, report("Path/File access error", place(JOINED_NAME, "delete"))))
        files = self.files()
        aside = [name for name in files if name.startswith(".seamvol-")]
        self.assertEqual(len(aside), 1, files)
        self.assertEqual(files, {"DEMO.KR1": b"one", "DEMO.KRZ": b"xxx", aside[0]: self.SAVED})


class ClosesThatFail(ShimTestCase):
    def test_a_close_that_fails_after_the_joined_names_probe_ends_the_run_there(self):
        self.write("DEMO.KR1", b"one")
        # The listing that looked for DEMO.KRZ read the folder the run holds open, and closed
        # nothing: the first close is the probe's of the file it made there, open and held from
        # its creation.
        completed = self.run_shimmed("close_io", at=1)
        self.assertEqual(self.given().get("close"), 1)
        self.assertEqual(completed.returncode, 57, completed.stdout)
        self.assertEqual(completed.stdout, report("Device I/O error", place(JOINED_NAME, "close")))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KRZ": b""})


class AnotherProgramAtEveryWindow(ShimTestCase):
    """Another program acts once, right before one file call of the run, for every call in turn
    until a run ends before its window: nothing outside the run's folder is ever written, nothing
    with content is lost."""

    def sweep(self, lay_out, check, mode: str, *args: str, **settings) -> int:
        windows = 0
        for at in range(1, 500):
            for entry in self.dir.iterdir():
                if entry.is_dir() and not entry.is_symlink():
                    shutil.rmtree(entry)
                else:
                    entry.unlink()
            lay_out()
            completed = self.run_shimmed(mode, *args, at=at, **settings)
            if self.given().get("rename", 0) == 0:
                break
            with self.subTest(window=at):
                check(completed)
            windows += 1
        return windows

    def test_a_folder_swapped_for_a_link_never_leads_the_run_into_the_link(self):
        parts = [pattern(40_000, 1), pattern(20_000, 2)]

        def lay_out():
            (self.dir / "out").mkdir()
            self.write("sub/DEMO.KR1", parts[0])
            self.write("sub/DEMO.KR2", parts[1])

        def check(completed):
            self.assertEqual(list((self.dir / "out").iterdir()), [])
            if b"All finished" in completed.stdout:
                self.assertEqual((self.dir / "sub.real" / "DEMO.KRZ").read_bytes(),
                                 parts[0] + parts[1][32:])

        # Swapped before the run looked at it, the link is what the run found there.
        windows = self.sweep(lay_out, check, "folder_swap_at", "sub/demo", name="sub",
                             target="out")
        self.assertGreater(windows, 30)

    def test_a_file_saved_over_an_empty_name_is_never_deleted(self):
        saved = b"saved by another program"
        parts = {"DEMO.KR1": b"one", "DEMO.KR2": b"h" * 32 + b"two", "DEMO.KR3": b"h" * 32 + b"3"}
        for name in ("DEMO.KRZ", "DEMO.KR4"):
            def lay_out():
                for part, data in parts.items():
                    self.write(part, data)
                self.write("saved.tmp", saved)

            def check(completed):
                files = self.files()
                self.assertEqual(files.get(name), saved, completed.stdout)
                self.assertEqual([entry for entry in files if entry.startswith(".seamvol-")], [])

            with self.subTest(name=name):
                windows = self.sweep(lay_out, check, "saved_over_at", name=name,
                                     source=self.dir / "saved.tmp")
                self.assertGreater(windows, 30)

    def test_a_link_put_at_a_part_after_the_run_looked_at_it_is_never_followed(self):
        secret = tempfile.NamedTemporaryFile(prefix="seamvol-outside-", delete=False)
        secret.write(pattern(3_000, 9))
        secret.close()
        self.addCleanup(os.unlink, secret.name)
        parts = [pattern(20_000, 1), pattern(10_000, 2)]
        joins = {"part": parts[0] + parts[1][32:], "link": parts[0] + pattern(3_000, 9)[32:]}
        refused = report("Path/File access error", place(LATER_PART, "open"))
        outcomes = []

        def lay_out():
            self.write("DEMO.KR1", parts[0])
            self.write("DEMO.KR2", parts[1])
            os.symlink(secret.name, self.dir / "link.tmp")

        def check(completed):
            self.assertEqual(pathlib.Path(secret.name).read_bytes(), pattern(3_000, 9))
            joined = (self.dir / "DEMO.KRZ").read_bytes()
            if completed.returncode == 0:
                (outcome,) = [name for name, data in joins.items() if data == joined]
            else:
                self.assertEqual((completed.returncode, joined), (75, parts[0]), completed.stdout)
                self.assertTrue(completed.stdout.endswith(refused), completed.stdout)
                outcome = "refused"
            outcomes.append(outcome)

        self.sweep(lay_out, check, "saved_over_at", name="DEMO.KR2", source=self.dir / "link.tmp")
        # Put there before the run looked at the name, the link is what the run found; put
        # there after the look, it is refused; put there once the part is open, it changes
        # nothing.
        order = ["link", "refused", "part"]
        self.assertIn("refused", outcomes)
        self.assertEqual(outcomes, sorted(outcomes, key=order.index))


class LinkLoops(JoinTestCase):
    def test_a_loop_of_links_at_a_part_name_is_the_same_error_in_any_case(self):
        ends = {}
        for spelling in ("DEMO.KR2", "demo.kr2"):
            for name in self.files():
                (self.dir / name).unlink()
            self.write("DEMO.KR1", b"one")
            os.symlink(spelling, self.dir / spelling)
            run = self.seamvol("DEMO")
            self.assertTrue((self.dir / spelling).is_symlink())
            ends[spelling] = (run.status, run.stdout)
        self.assertEqual(ends["demo.kr2"], ends["DEMO.KR2"])
        # Wine finds no path through the loop already when the name is looked up.
        expected = (75, place(LATER_PART, "name lookup")) if ON_WINE else \
            (76, place(LATER_PART, "open"))
        status, stdout = ends["DEMO.KR2"]
        self.assertEqual(status, expected[0], stdout)
        self.assertTrue(stdout.endswith(report("Path/File access error" if ON_WINE
                                               else "Path not found", expected[1])))


class PartsCutWhileTheyAreRead(ShimTestCase):
    def test_a_part_cut_below_what_was_read_inside_a_chunk_is_an_illegal_function_call(self):
        part = pattern(40_000, 1)
        self.write("DEMO.KR1", part)
        # The second read is the second chunk, after the length promised 40,000 bytes.
        completed = self.run_shimmed("cut_at_read", at=2, size=100)
        self.assertEqual(self.given().get("pread"), 1)
        self.assertEqual(completed.returncode, 5, completed.stdout)
        self.assertEqual(completed.stdout,
                         b"\r\nNow processing DEMO.KR1\r\n"
                         + report("Illegal function call", place(COPYING_FIRST, "chunk size")))
        self.assertEqual(self.files(), {"DEMO.KR1": part[:100], "DEMO.KRZ": part[:16384]})

    def test_a_part_cut_to_what_was_read_ends_there(self):
        part = pattern(40_000, 1)
        self.write("DEMO.KR1", part)
        completed = self.run_shimmed("cut_at_read", at=2, size=16384)
        self.assertEqual(completed.returncode, 0, completed.stdout)
        self.assertEqual(self.files(), {"DEMO.KR1": part[:16384], "DEMO.KRZ": part[:16384]})


def run_files(files: dict) -> dict:
    """The files a user finds, without the join: every name but DEMO.KRZ."""
    return {name: data for name, data in files.items() if name != "DEMO.KRZ"}


class SystemsWithoutUnnamedFiles(ShimTestCase):
    def test_the_joined_file_is_made_at_its_name_where_unnamed_files_cannot_be_made_or_named(self):
        parts = [pattern(40_000, 1), pattern(20_000, 2)]
        # A file system without unnamed files says so with EOPNOTSUPP; a kernel older than
        # them with EISDIR (the flag's directory bit is all it knows); a driver with EINVAL.
        systems = [{"no_unnamed": 1, "unnamed_errno": error}
                   for error in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL)]
        for settings in [*systems, {"no_proc": 1}]:
            with self.subTest(system=settings):
                for entry in self.dir.iterdir():
                    entry.unlink()
                self.write("DEMO.KR1", parts[0])
                self.write("DEMO.KR2", parts[1])
                completed = self.run_shimmed("none", **settings)
                self.assertEqual(self.given().get("openat"), 2, "the probe's and the joined file")
                self.assertEqual(completed.returncode, 0, completed.stdout)
                self.assertEqual(self.files(), {"DEMO.KR1": parts[0], "DEMO.KR2": parts[1],
                                                "DEMO.KRZ": parts[0] + parts[1][32:]})


    def test_an_unnamed_creation_refused_for_another_reason_is_the_creations_error(self):
        # Refused at its making, and at its naming through /proc for another reason than
        # a missing /proc: neither is tried again at the name.
        cases = [({"no_unnamed": 1, "unnamed_errno": errno.EACCES}, 75, "Path/File access error"),
                 ({"no_proc": 1, "proc_errno": errno.EIO}, 57, "Device I/O error")]
        for settings, status, text in cases:
            with self.subTest(system=settings):
                for entry in self.dir.iterdir():
                    entry.unlink()
                self.write("DEMO.KR1", b"one")
                completed = self.run_shimmed("none", **settings)
                self.assertEqual((completed.returncode, completed.stdout),
                                 (status, report(text, place(JOINED_NAME, "create"))))
                self.assertEqual(self.files(), {"DEMO.KR1": b"one"})


class SignalsLeaveNothingOfTheRunsOwn(ShimTestCase):
    """SIGTERM right before every file call of the run in turn: no file the run made for a moment
    outlives it, and every file of the user's stays at its name."""

    PARTS = {"DEMO.KR1": pattern(300, 1), "DEMO.KR2": pattern(200, 2), "DEMO.KR3": pattern(100, 3)}
    JOINED = PARTS["DEMO.KR1"] + PARTS["DEMO.KR2"][32:] + PARTS["DEMO.KR3"][32:]

    def sweep(self, lay_out) -> dict:
        endings = {}
        for at in range(1, 500):
            for entry in self.dir.iterdir():
                entry.unlink()
            lay_out()
            completed = self.run_shimmed("signal_at", at=at, signal=int(signal.SIGTERM))
            if self.given().get("rename", 0) == 0:
                break
            with self.subTest(call=at):
                files = self.files()
                self.assertEqual([name for name in files if name.startswith(".seamvol-")], [],
                                 completed.stdout)
                # The probe of the missing part 4 made DEMO.KR4 for a moment.
                self.assertEqual(run_files(files), self.PARTS, completed.stdout)
                self.assertTrue(self.JOINED.startswith(files.get("DEMO.KRZ", b"")))
                self.assertIn(completed.returncode, (-signal.SIGTERM, 0))
            endings[completed.returncode] = endings.get(completed.returncode, 0) + 1
        return endings

    def test_a_signal_at_any_call_leaves_no_file_the_run_made_for_a_moment(self):
        def lay_out():
            for name, data in self.PARTS.items():
                self.write(name, data)

        endings = self.sweep(lay_out)
        print(endings)
        self.assertGreater(endings.get(-signal.SIGTERM, 0), 40)

    def test_a_signal_at_any_call_leaves_an_empty_joined_file_of_the_users_at_its_name(self):
        def lay_out():
            for name, data in self.PARTS.items():
                self.write(name, data)
            self.write("DEMO.KRZ", b"")

        endings = self.sweep(lay_out)
        print(endings)
        self.assertGreater(endings.get(-signal.SIGTERM, 0), 40)


class SecondRunAtEveryCallOfTheFirst(ShimTestCase):
    """The first run stops right before each of its file calls in turn while a second run on the
    same name runs to its end: neither deletes or takes the other's joined file, the one that
    comes second to the name ends before it copies anything, and one whole join is left."""

    PARTS = {"DEMO.KR1": pattern(40_000, 1), "DEMO.KR2": pattern(20_000, 2)}
    JOINED = PARTS["DEMO.KR1"] + PARTS["DEMO.KR2"][32:]
    # Where a run that comes second to the name may end, and how.
    SECOND = {
        (70, report("Permission denied", place(JOINED_NAME, "open"))),
        (75, report("Path/File access error", place(JOINED_NAME, "create"))),
        (75, b"\r\nNow processing DEMO.KR1\r\n"
             + report("Path/File access error", place(OPENING_JOINED, "create"))),
        (0, b"\r\nSorry, won't overwrite exising DEMO.KRZ file!\r\n\r\n"),
    }

    def sweep(self, **settings) -> dict:
        endings = {}
        for at in range(1, 500):
            for entry in self.dir.iterdir():
                entry.unlink()
            for name, data in self.PARTS.items():
                self.write(name, data)
            first = subprocess.Popen([PRELOADABLE, "DEMO"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=self.shim_env("stop_at", at=at, **settings))
            self.addCleanup(lambda first=first: first.poll() is None and first.kill())
            stopped = self.stopped_or_ended(first)
            second = subprocess.run([PRELOADABLE, "DEMO"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=TIMEOUT,
                                    env=self.shim_env("none", **settings))
            if stopped:
                first.send_signal(signal.SIGCONT)
            stdout, stderr = first.communicate(timeout=TIMEOUT)
            if not stopped:
                break
            with self.subTest(call=at):
                self.assertEqual((stderr, second.stderr), (b"", b""))
                runs = ((first.returncode, stdout), (second.returncode, second.stdout))
                finished = [run for run in runs if b"All finished with DEMO.KRZ !" in run[1]]
                self.assertEqual(len(finished), 1, runs)
                (other,) = [run for run in runs if run not in finished]
                self.assertIn(other, self.SECOND)
                self.assertEqual(self.files(), {**self.PARTS, "DEMO.KRZ": self.JOINED})
            # Which run joined, and how the other ended: its status and its last line.
            key = ("first" if finished[0] is runs[0] else "second", other[0],
                   [line for line in other[1].split(b"\r\n") if line][-1].decode())
            endings[key] = endings.get(key, 0) + 1
        return endings

    @staticmethod
    def stopped_or_ended(process: subprocess.Popen) -> bool:
        """Waits until the process has stopped itself (True) or ended (False)."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if process.poll() is not None:
                return False
            with open(f"/proc/{process.pid}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                    return True
            time.sleep(0.005)
        raise AssertionError("the first run neither stopped nor ended")

    def test_a_second_run_between_any_two_calls_of_the_first_takes_nothing_of_it(self):
        self.assert_every_way_of_coming_second(self.sweep())

    def assert_every_way_of_coming_second(self, endings: dict):
        def ending(status: int, text: str, call: str, step: str) -> tuple:
            return status, f"{text} in module SEAMVOL  at address {place(call, step)}"

        refusal = "Sorry, won't overwrite exising DEMO.KRZ file!"
        # Stopped before it looked at the name, the first finds the second's join; before its
        # probe made its file there, or between the probe's deletion and the joined file's
        # creation, it finds the name taken at that creation. Stopped while it holds the name,
        # the second ends at its probe; once it has closed its join, the second finds it.
        self.assertEqual(set(endings), {
            ("second", 0, refusal),
            ("second", *ending(75, "Path/File access error", JOINED_NAME, "create")),
            ("second", *ending(75, "Path/File access error", OPENING_JOINED, "create")),
            ("first", *ending(70, "Permission denied", JOINED_NAME, "open")),
            ("first", 0, refusal),
        }, endings)
        self.assertGreater(sum(endings.values()), 30)

    def test_where_the_file_system_keeps_no_unnamed_files_a_taken_name_is_seen_before_any_copy(self):
        self.assert_every_way_of_coming_second(self.sweep(no_unnamed=1))


class AsideNames(ShimTestCase):
    def test_an_aside_name_already_taken_gives_way_to_another(self):
        # A leftover of a killed run, or one copied with the folder, at the names the deletion of
        # the empty DEMO.KRZ would move it to: one of them, and every one of them.
        for taken in (1, 8):
            with self.subTest(taken=taken):
                for entry in self.dir.iterdir():
                    entry.unlink()
                self.write("DEMO.KR1", b"one")
                inode = self.write("DEMO.KRZ", b"").stat().st_ino
                leftovers = {f".seamvol-{inode}" + (f"-{n}" if n else ""): b"left over %d" % n
                             for n in range(taken)}
                for name, data in leftovers.items():
                    self.write(name, data)
                run = self.seamvol("DEMO")
                self.assertEqual(run.status, 0, run.stdout)
                self.assertIn(b"All finished with DEMO.KRZ !", run.stdout)
                self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KRZ": b"one", **leftovers})

    def test_a_failed_deletion_whose_move_back_fails_too_reports_the_deletions_failure(self):
        self.write("DEMO.KR1", b"one")
        inode = self.write("DEMO.KRZ", b"").stat().st_ino
        completed = self.run_shimmed("aside_delete_io", name="DEMO.KRZ", size=100)
        self.assertEqual(self.given().get("unlinkat"), 1)
        self.assertEqual(completed.returncode, 57, completed.stdout)
        self.assertEqual(completed.stdout, report("Device I/O error", place(JOINED_NAME, "delete")))
        # The user's empty file stays where the README says, beside what took its name.
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KRZ": b"x" * 100,
                                        f".seamvol-{inode}": b""})


class AFolderAboveSwappedForALink(ShimTestCase):
    def test_once_the_run_holds_a_folder_a_link_put_in_its_place_changes_nothing_below_it(self):
        real = [pattern(20_000, 1), pattern(10_000, 2)]
        other = [pattern(3_000, 7), pattern(2_000, 8), pattern(1_000, 9)]
        joins = {"real": real[0] + real[1][32:], "other": other[0] + other[1][32:] + other[2][32:]}
        outcomes = []

        def lay_out():
            for number, data in enumerate(real, 1):
                self.write(f"a/b/DEMO.KR{number}", data)
            for number, data in enumerate(other, 1):
                self.write(f"other/b/DEMO.KR{number}", data)

        def check(completed):
            files = self.files()
            parts = {f"DEMO.KR{number}": data for number, data in enumerate(real, 1)}
            others = {f"DEMO.KR{number}": data for number, data in enumerate(other, 1)}
            # Whichever tree the run took, the parts of both are as they were.
            for folder, expected in (("a.real/b", parts), ("other/b", others)):
                for name, data in expected.items():
                    self.assertEqual(files.get(f"{folder}/{name}"), data, completed.stdout)
            joined = {folder: files.get(f"{folder}/DEMO.KRZ") for folder in ("a.real/b", "other/b")}
            if completed.returncode == 0:
                (outcome,) = [name for name, data in joins.items() if data in joined.values()]
                self.assertEqual(list(joined.values()).count(None), 1, "one tree only is written")
            else:
                self.assertEqual((completed.returncode, joined), (76, {"a.real/b": None,
                                                                       "other/b": None}))
                outcome = "refused"
            outcomes.append(outcome)

        windows = AnotherProgramAtEveryWindow.sweep(self, lay_out, check, "folder_swap_at",
                                                    "a/b/DEMO", name="a", target="other")
        # Swapped before the run looked at it, the link is what the run found; between its look
        # and its open, the folder it looked at is gone; once it is held, every call below it is
        # made relative to it, the opening of the folder b included.
        self.assertGreater(windows, 30)
        self.assertIn("refused", outcomes)
        first_refused = outcomes.index("refused")
        self.assertEqual(outcomes, ["other"] * first_refused + ["refused"]
                         + ["real"] * (len(outcomes) - first_refused - 1))
