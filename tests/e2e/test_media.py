"""The join on the file systems users keep their parts on, each made and mounted for the test:
random layouts against the model, the refusal, an empty joined file replaced, the probe's
deletion with and without the atomic move, a full and a read-only medium, and two runs on one
name. What differs from one file system to the next is the table below; the README's table of
media says the same to the user."""

import ctypes
import errno
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import time
import unittest

import media
from harness import (BANNER_AND_CREDIT, EMULATOR, FAULT_SHIM, ON_WINE, PRELOADABLE, SEAMVOL,
                     TIMEOUT, JoinTestCase, pattern, place, report, with_faults)
from test_model import (UTF8_CHARACTERS, Layout, expected_outcome, model_outcomes, on_a_pipe,
                        outcome)

LAYOUTS = 8
PARTS = [pattern(40_000, 1), pattern(20_000, 2)]
JOINED = PARTS[0] + PARTS[1][32:]
NOW_PROCESSING = b"\r\nNow processing DEMO.KR1\r\nNow processing DEMO.KR2\r\n"
FINISHED = NOW_PROCESSING + b"All finished with DEMO.KRZ !\r\n\r\n" + BANNER_AND_CREDIT
REFUSAL = b"\r\nSorry, won't overwrite exising DEMO.KRZ file!\r\n\r\n"
JOINED_NAME = "probe of DEMO.KRZ"
COPYING_FIRST = "copying part 1"
COPYING_LATER = "copying a later part"
RENAME_NOREPLACE = 1


class Expect:
    """What the program does on a medium: the error of a full one (and the call and step it
    names), of a read-only one, and whether the medium has the atomic move without replacing.
    `full_errors` are what the medium answers the writes that fill it with."""

    def __init__(self, full, read_only, atomic_move=True, size=32 * media.MiB,
                 full_errors=(errno.ENOSPC,), listings=1):
        self.full = full
        self.read_only = read_only
        self.atomic_move = atomic_move
        self.size = size
        self.full_errors = full_errors
        # How often a join that ends on a missing part reads its folder: never where the
        # folder finds every case of a name by itself, else once.
        self.listings = listings


# The write of the first chunk finds no room.
DISK_FULL = (61, "Disk full", COPYING_FIRST, "chunk write")
# The probe's creation of DEMO.KRZ finds no room: xfs and btrfs need blocks for a new file.
NO_ROOM_FOR_A_FILE = (67, "Too many files", JOINED_NAME, "create")
# The medium refuses the probe's creation.
WRITE_PROTECTED = (70, "Permission denied", JOINED_NAME, "create")
SMALL = 16 * media.MiB

MATRIX = {
    media.Ext4: Expect(DISK_FULL, WRITE_PROTECTED),
    media.Ext4CaseFolding: Expect(DISK_FULL, WRITE_PROTECTED, listings=0),
    # mkfs.xfs makes nothing smaller than 300 MiB; the image is sparse.
    media.Xfs: Expect(NO_ROOM_FOR_A_FILE, WRITE_PROTECTED, size=300 * media.MiB),
    media.Btrfs: Expect(NO_ROOM_FOR_A_FILE, WRITE_PROTECTED, size=128 * media.MiB),
    media.Tmpfs: Expect(DISK_FULL, WRITE_PROTECTED, size=SMALL),
    media.Overlay: Expect(DISK_FULL, WRITE_PROTECTED, size=SMALL),
    media.Squashfs: Expect(None, WRITE_PROTECTED),
    # fusefat answers a write that finds no room with EPERM.
    media.Fat: Expect((75, "Path/File access error", COPYING_FIRST, "chunk write"),
                      WRITE_PROTECTED, atomic_move=False, size=SMALL, full_errors=(errno.EPERM,),
                      listings=0),
    # exfat-fuse folds case too, but its mount says only "fuseblk": the folder is read.
    media.ExFat: Expect(DISK_FULL, WRITE_PROTECTED, atomic_move=False, size=SMALL),
    # ntfs-3g needs room to delete a file: the probe's deletion of the DEMO.KRZ it created is
    # refused, which the program reports as a deletion refused: File not found.
    media.Ntfs: Expect((53, "File not found", JOINED_NAME, "delete"), WRITE_PROTECTED,
                       atomic_move=False, size=SMALL),
    # sftp tells no full disk from any other failure: sshfs answers EIO, to the write and
    # again to the close of the joined file, which is reported too.
    media.Sshfs: Expect((57, "Device I/O error", COPYING_FIRST, "chunk write", 2),
                        WRITE_PROTECTED, atomic_move=False, size=SMALL, full_errors=(errno.EIO,)),
    media.FaultFs: Expect(DISK_FULL, WRITE_PROTECTED, atomic_move=False, size=SMALL),
}


def moves_without_replacing(folder: pathlib.Path) -> bool:
    """Whether the file system takes renameat2 with RENAME_NOREPLACE (EINVAL: it has no such
    move)."""
    libc = ctypes.CDLL(None, use_errno=True)
    source, target = folder / "move-probe", folder / "move-probe.moved"
    source.write_bytes(b"")
    if libc.renameat2(-100, bytes(source), -100, bytes(target), RENAME_NOREPLACE) == 0:
        os.unlink(target)
        return True
    error = ctypes.get_errno()
    os.unlink(source)
    if error != errno.EINVAL:
        raise OSError(error, os.strerror(error), "renameat2")
    return False


def holds(folder: pathlib.Path) -> dict:
    """What a folder of the medium can hold of what the random layouts lay out."""
    probe = folder / "holds-probe"
    found = {}
    try:
        os.mkfifo(probe)
        found["fifos"] = probe.is_fifo()
    except OSError:
        found["fifos"] = False
    if os.path.lexists(probe):
        os.unlink(probe)
    probe.write_bytes(b"")
    try:
        probe.chmod(0o444)
        found["read-only files"] = not probe.stat().st_mode & 0o200
    except OSError:
        found["read-only files"] = False
    found["one spelling"] = (folder / "HOLDS-PROBE").exists()
    os.unlink(probe)
    # Long names with characters of more than one byte, as the layouts make them.
    wide = folder / ("holds-" + "".join(UTF8_CHARACTERS) * 8)
    try:
        wide.mkdir()
        found["characters of several bytes"] = True
        wide.rmdir()
    except OSError:
        found["characters of several bytes"] = False
    return found


def fits(layout: Layout, medium_holds: dict) -> bool:
    """Whether the medium can hold the layout as the model has it: no FIFOs where the medium
    makes none, no read-only file where it keeps no modes, and on a case-insensitive medium one
    spelling only, since there two spellings name one file."""
    kinds = layout.files.values()
    if not medium_holds["fifos"] and "fifo" in kinds:
        return False
    if not medium_holds["read-only files"] and any(
            what != "fifo" and what[2] for what in kinds):
        return False
    if not medium_holds["characters of several bytes"] and not all(
            path.isascii() for path in list(layout.files) + list(layout.directories) +
            [layout.command]):
        return False
    if medium_holds["one spelling"]:
        names = [name.rsplit("/", 1)[-1][:-1] for name in layout.files]
        if len(set(names)) > 1 or any(d.lower() != d and d.upper() != d
                                                     for d in layout.directories):
            return False
    return True


class MediumCases:
    """The cases, made a test class for each medium of the table."""
    kind = None

    @classmethod
    def setUpClass(cls):
        if ON_WINE:
            raise unittest.SkipTest("under wine: the media are made on this machine's Linux")

    def setUp(self):
        super().setUp()
        self.expect = MATRIX[self.kind]
        try:
            self.medium = media.make(self.kind, self.expect.size)
        except media.Unavailable as lacking:
            self.skipTest(f"{self.kind.name}: {lacking}")
        self.addCleanup(self.medium.close)
        self.dir = self.medium.folder

    def tearDown(self):
        # The folder is on the medium, which is undone with all it holds.
        self._tmp.cleanup()

    def lay_out_parts(self, *extra: tuple):
        self.write("DEMO.KR1", PARTS[0])
        self.write("DEMO.KR2", PARTS[1])
        for name, data in extra:
            self.write(name, data)

    def writable(self):
        if self.kind.read_only_by_nature:
            self.skipTest(f"{self.kind.name} is read-only: the run can change nothing on it")

    def test_random_layouts_end_as_the_model_says(self):
        self.writable()
        medium_holds = holds(self.dir)
        rng = random.Random(self.kind.name)
        layouts = []
        while len(layouts) < LAYOUTS:
            layout = Layout(rng, self.dir / f"layout-{len(layouts)}", on_medium=True)
            if fits(layout, medium_holds):
                layouts.append(layout)
        places = [self.dir / f"layout-{n}" for n in range(LAYOUTS)]
        for layout, where in zip(layouts, places):
            layout.lay_out(where)
        expected = model_outcomes([layout.model_text(where, False)
                                   for layout, where in zip(layouts, places)])
        for n, (layout, where) in enumerate(zip(layouts, places)):
            with self.subTest(layout=n, command=layout.command):
                status, console = on_a_pipe(where, layout)
                self.assertEqual(outcome(where, status, console, layout, set()),
                                 expected_outcome(expected[n], layout, False),
                                 layout.model_text(where, False))

    def test_on_a_case_insensitive_medium_every_spelling_names_the_one_set(self):
        self.writable()
        if not holds(self.dir)["one spelling"]:
            self.skipTest(f"{self.kind.name} tells the case of names apart")
        self.write("Demo.Kr1", PARTS[0])
        self.write("DEMO.KR2", PARTS[1])
        # A second spelling of a part is the same file, not a second set.
        self.assertEqual((self.dir / "demo.kr2").read_bytes(), PARTS[1])
        run = self.seamvol("demo.kr1")
        self.assertEqual((run.status, run.stdout), (0, FINISHED))
        self.assertEqual(self.files(), {"Demo.Kr1": PARTS[0], "DEMO.KR2": PARTS[1],
                                        "DEMO.KRZ": JOINED})

    def test_a_join_that_ends_on_a_missing_part_reads_its_folder_once_or_never_where_it_folds_case(self):
        self.writable()
        if EMULATOR or shutil.which("strace") is None:
            self.skipTest("counted with strace, of the program run as itself")
        self.write("Demo.Kr1", PARTS[0])
        self.write("DEMO.KR2", PARTS[1])
        trace = self.medium.base / "listings.strace"
        # The leak checker refuses to run under a tracer.
        env = {**os.environ, "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=getdents64", "-o", str(trace),
                              SEAMVOL, "demo.kr1"], cwd=self.dir, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=TIMEOUT, env=env)
        self.assertEqual((run.returncode, run.stdout), (0, FINISHED))
        # A listing reads the folder until the read that gives nothing more.
        calls = trace.read_text()
        self.assertEqual(len(re.findall(r"getdents64\(.*\) = 0$", calls, re.M)),
                         self.expect.listings, calls)

    def test_a_joined_file_with_content_is_refused_and_nothing_is_touched(self):
        self.lay_out_parts(("DEMO.KRZ", b"precious"))
        if self.kind.read_only_by_nature:
            self.kind.remount_read_only(self.medium)
            self.dir = self.medium.folder
        run = self.seamvol("DEMO")
        self.assertEqual((run.status, run.stdout), (0, REFUSAL))
        self.assertEqual(self.files(), {"DEMO.KR1": PARTS[0], "DEMO.KR2": PARTS[1],
                                        "DEMO.KRZ": b"precious"})

    def test_an_empty_joined_file_is_replaced_by_the_join(self):
        self.writable()
        self.lay_out_parts(("DEMO.KRZ", b""))
        run = self.seamvol("DEMO")
        self.assertEqual((run.status, run.stdout), (0, FINISHED))
        self.assertEqual(self.files(), {"DEMO.KR1": PARTS[0], "DEMO.KR2": PARTS[1],
                                        "DEMO.KRZ": JOINED})

    def test_the_probe_deletes_an_empty_part_with_the_move_the_medium_has(self):
        self.writable()
        self.assertEqual(moves_without_replacing(self.dir), self.expect.atomic_move,
                         "the medium's answer to renameat2 with RENAME_NOREPLACE")
        self.lay_out_parts(("DEMO.KR3", b""))
        run = self.seamvol("demo")
        self.assertEqual((run.status, run.stdout), (0, FINISHED))
        # Nothing stays set aside at a .seamvol- name, and the empty part is gone.
        self.assertEqual(self.files(), {"DEMO.KR1": PARTS[0], "DEMO.KR2": PARTS[1],
                                        "DEMO.KRZ": JOINED})

    def test_a_full_medium_ends_with_its_error_and_keeps_what_was_written(self):
        self.writable()
        self.lay_out_parts()
        media.fill(self.dir, self.expect.full_errors)
        filler = (self.dir / "FILLER").read_bytes()
        run = self.seamvol("DEMO")
        status, text, call, step, *reports = self.expect.full
        shown = b"\r\nNow processing DEMO.KR1\r\n" if call == COPYING_FIRST else b""
        self.assertEqual((run.status, run.stdout),
                         (status, shown + report(text, place(call, step)) * (reports or [1])[0]))
        left = self.files()
        self.assertEqual((left.pop("DEMO.KR1"), left.pop("DEMO.KR2"), left.pop("FILLER")),
                         (PARTS[0], PARTS[1], filler))
        # Where the probe could create DEMO.KRZ it stays, with what it got.
        self.assertLessEqual(set(left), {"DEMO.KRZ"})
        self.assertTrue(JOINED.startswith(left.get("DEMO.KRZ", b"")), "the joined file keeps "
                        "what it got")

    def test_a_read_only_medium_refuses_the_probes_creation_and_nothing_is_touched(self):
        self.lay_out_parts()
        self.kind.remount_read_only(self.medium)
        self.dir = self.medium.folder
        run = self.seamvol("DEMO")
        status, text, call, step = self.expect.read_only
        self.assertEqual((run.status, run.stdout), (status, report(text, place(call, step))))
        self.assertEqual(self.files(), {"DEMO.KR1": PARTS[0], "DEMO.KR2": PARTS[1]})

    def test_a_second_run_on_a_name_being_joined_ends_at_its_probe_and_touches_nothing(self):
        self.writable()
        if not (FAULT_SHIM and PRELOADABLE):
            self.skipTest("the first run is held mid-join by the host-fault shim, which only a "
                          "native Linux build takes")
        self.lay_out_parts()
        faults = self.medium.base / "faults"
        first = subprocess.Popen([PRELOADABLE, "DEMO"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=dict(with_faults("stop_at_write", faults),
                                          SEAMVOL_FAULTS_AT="1"))
        self.addCleanup(lambda: first.poll() is None and (first.kill(), first.communicate()))
        wait_until_stopped(first)
        second = self.seamvol("DEMO")
        self.assertEqual((second.status, second.stdout),
                         (70, report("Permission denied", place(JOINED_NAME, "open"))))
        first.send_signal(signal.SIGCONT)
        stdout, stderr = first.communicate(timeout=TIMEOUT)
        self.assertEqual((first.returncode, stdout, stderr), (0, FINISHED, b""))
        self.assertEqual(self.files(), {"DEMO.KR1": PARTS[0], "DEMO.KR2": PARTS[1],
                                        "DEMO.KRZ": JOINED})


class AMediumThatFails(JoinTestCase):
    """The project's own FUSE file system, failing one call as a failing medium does."""

    def setUp(self):
        super().setUp()
        if ON_WINE:
            self.skipTest("under wine: the media are made on this machine's Linux")
        try:
            self.medium = media.make(media.FaultFs, SMALL)
        except media.Unavailable as lacking:
            self.skipTest(f"faultfs: {lacking}")
        self.addCleanup(self.medium.close)
        self.dir = self.medium.folder
        self.write("DEMO.KR1", PARTS[0])
        self.write("DEMO.KR2", PARTS[1])

    def tearDown(self):
        self._tmp.cleanup()

    def in_backing(self) -> dict:
        """What the medium holds, seen past the driver."""
        folder = self.medium.backing / self.dir.name
        return {path.name: path.read_bytes() for path in sorted(folder.iterdir())}

    def test_a_part_the_medium_cannot_read_is_a_device_io_error(self):
        media.FaultFs.fail(self.medium, "read:EIO:DEMO.KR2")
        run = self.seamvol("DEMO")
        self.assertEqual((run.status, run.stdout),
                         (57, NOW_PROCESSING + report("Device I/O error",
                                                      place(COPYING_LATER, "header read"))))
        self.assertEqual(self.in_backing(), {"DEMO.KR1": PARTS[0], "DEMO.KR2": PARTS[1],
                                             "DEMO.KRZ": PARTS[0]})

    def test_a_medium_that_has_no_room_for_a_write_is_disk_full(self):
        media.FaultFs.fail(self.medium, "write:ENOSPC:DEMO.KRZ")
        run = self.seamvol("DEMO")
        self.assertEqual((run.status, run.stdout),
                         (61, b"\r\nNow processing DEMO.KR1\r\n"
                          + report("Disk full", place(COPYING_FIRST, "chunk write"))))
        self.assertEqual(self.in_backing(), {"DEMO.KR1": PARTS[0], "DEMO.KR2": PARTS[1],
                                             "DEMO.KRZ": b""})

    @unittest.skipUnless(FAULT_SHIM and PRELOADABLE, "the run is held mid-join by the host-fault "
                         "shim, which only a native Linux build takes")
    def test_a_driver_that_ends_mid_join_is_a_device_io_error_at_the_write_and_each_close(self):
        faults = self.medium.base / "faults"
        run = subprocess.Popen([PRELOADABLE, "DEMO"], cwd=self.dir, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=dict(with_faults("stop_at_write", faults),
                                        SEAMVOL_FAULTS_AT="2"))
        self.addCleanup(lambda: run.poll() is None and (run.kill(), run.communicate()))
        wait_until_stopped(run)
        # The driver ends as one that crashed: every later call on the medium finds no
        # connection (ENOTCONN).
        self.medium.driver.send_signal(signal.SIGKILL)
        self.medium.driver.wait(TIMEOUT)
        run.send_signal(signal.SIGCONT)
        stdout, stderr = run.communicate(timeout=TIMEOUT)
        # The write finds the medium gone, and so do the closes of the joined file and of part
        # 1 after it: each is reported, at the place of the failure before it.
        self.assertEqual((run.returncode, stdout, stderr),
                         (57, b"\r\nNow processing DEMO.KR1\r\n"
                          + report("Device I/O error", place(COPYING_FIRST, "chunk write")) * 3,
                          b""))
        # The first chunk reached the medium before its driver ended.
        self.assertEqual(self.in_backing(), {"DEMO.KR1": PARTS[0], "DEMO.KR2": PARTS[1],
                                             "DEMO.KRZ": PARTS[0][:16384]})


def wait_until_stopped(process: subprocess.Popen):
    """Until the run held by the shim has stopped itself; a run that ended instead is told with
    what it wrote."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if process.poll() is not None:
            stdout, stderr = process.communicate()
            raise AssertionError(f"the held run ended with {process.returncode} instead of "
                                 f"stopping: {stdout!r} {stderr!r}")
        with open(f"/proc/{process.pid}/stat") as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        time.sleep(0.01)
    raise AssertionError("the held run never stopped")


def class_name(kind) -> str:
    return "On" + "".join(word.capitalize() for word in kind.name.split("-"))


for _kind in MATRIX:
    globals()[class_name(_kind)] = type(class_name(_kind), (MediumCases, JoinTestCase), {"kind": _kind})
del _kind


if __name__ == "__main__":
    unittest.main()
