"""Real faults of the host: each ends the run with its numbered error, and nothing is lost."""

import errno
import os
import signal
import subprocess
import unittest
import unittest.mock

from harness import (BANNER_AND_CREDIT, EMULATOR, HOLD_FILE, ON_WINE, PRELOADABLE, SANITIZED,
                     SEAMVOL, UNPRIVILEGED, JoinTestCase, faults_given, limit_file_size,
                     needs_fault_shim, not_on_wine, only_on_wine, pattern, place, report,
                     with_faults, UNDER_QEMU)

JOINED_NAME = "probe of DEMO.KRZ"
FIRST_PART = "probe of part 1"
LATER_PART = "probe of a later part"
COPYING_LATER = "copying a later part"


# A wineserver outside the namespace would not see its mounts: the server opens the files its
# programs ask for. So every folder wine may keep this prefix's server in is hidden from the
# program (the user's runtime folder, which a login makes and wine takes first, and those in
# /tmp), which then has a server of its own; one that cannot be started means a server outside is
# still in sight, and the script stops there rather than end it and every program it serves.
OWN_WINE_SERVER = """
for server in /run/user/$(id -u) /tmp/.wine-$(id -u) "${TMPDIR:-/tmp}"/wine-* /tmp/wine-*; do
    [ -d "$server" ] && mount -t tmpfs -o mode=0700 tmpfs "$server"
done
if [ -n "$SEAMVOL_WINE" ] && ! WINEDEBUG=-all wineserver -p5; then
    echo "no wine server of its own in the namespace: one outside it is still in sight" >&2
    exit 98
fi
"""


# Mounts a small file system on the test's directory, in a mount namespace of its own, and runs
# the program there, on a wine server of its own.
SMALL_FILE_SYSTEM = """
set -e
mount -t tmpfs -o "$1" tmpfs "$2"
""" + OWN_WINE_SERVER + """
cd "$2"
cp "$3"/* .
[ -z "$READ_ONLY" ] || mount -o remount,ro "$2"
shift 3
"$@" > "$OLDPWD/stdout" || echo $? > "$OLDPWD/status"
cp -p ./* "$OLDPWD/left/"
WINEDEBUG=-all wineserver -k 2>/dev/null || true
"""


# As above, on a small ext4 file system in an image of its own, mounted through a loop device,
# where ext4 sets room aside and keeps what a reservation that found too little got. Ends with 99
# where the machine gives no loop device. Leaves the joined file's length and the room it takes,
# and whether its bytes begin the file "expected".
EXT4_FILE_SYSTEM = """
set -e
truncate -s "$1" "$2.img"
mkfs.ext4 -q -F "$2.img"
mount -o loop "$2.img" "$2" 2>/dev/null || exit 99
""" + OWN_WINE_SERVER + """
cd "$2"
cp -P "$3"/* .
shift 3
"$@" > "$OLDPWD/stdout" || echo $? > "$OLDPWD/status"
stat -c '%s %b' DEMO.KRZ > "$OLDPWD/room"
cmp -n "$(stat -c %s DEMO.KRZ)" DEMO.KRZ "$OLDPWD/expected" && echo same > "$OLDPWD/bytes"
WINEDEBUG=-all wineserver -k 2>/dev/null || true
"""


# Runs the command beside other wine programs, on one server that starts cold, kept (as after a
# login) in the user's runtime folder, where wine looks first: a join in the folder "beside",
# started just before the command, whose output and exit status are left in "stdout" and "status"
# there; and a helper that holds the file CANARY until the command and the join have ended, and
# then says it let go, whose words are left in "canary", and its exit status in "canary-status"
# where that is not 0.
BESIDE_OTHER_WINE_PROGRAMS = """
set -e
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p -m 0700 "/run/user/$(id -u)"
WINEDEBUG=-all wineserver -p60
mkfifo hold
$SEAMVOL_CANARY CANARY < hold > canary &
canary=$!
exec 3> hold
until grep -q held canary || ! kill -0 "$canary" 2>/dev/null; do sleep 0.1; done
(cd beside && { $SEAMVOL_BESIDE DEMO > stdout && echo 0 > status || echo $? > status; }) &
join=$!
"$@"
wait "$join"
exec 3>&-
wait "$canary" || echo $? > canary-status
WINEDEBUG=-all wineserver -k
"""


def own_file_system_env(**extra: str) -> dict:
    """The environment of a run on a file system of its own: under wine, with a server of its own."""
    return dict(os.environ, SEAMVOL_WINE="1" if ON_WINE else "", **extra)


class FullDisk(JoinTestCase):
    @unittest.skipUnless(os.geteuid() == 0, "needs root for a mount namespace")
    def test_a_full_file_system_is_a_full_disk_and_the_joined_file_keeps_what_was_accepted(self):
        part1, part2 = pattern(40_000, 1), pattern(20_000, 2)
        self.write("parts/DEMO.KR1", part1)
        self.write("parts/DEMO.KR2", part2)
        (self.dir / "mnt").mkdir()
        (self.dir / "left").mkdir()
        completed = subprocess.run(
            ["unshare", "--mount", "sh", "-c", SMALL_FILE_SYSTEM, "sh", "size=64k", str(self.dir / "mnt"),
             str(self.dir / "parts"), *EMULATOR, SEAMVOL, "DEMO"],
            cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
            env=own_file_system_env())
        self.assertEqual(completed.stderr, b"")
        self.assertEqual((self.dir / "status").read_text().strip(), "61")
        self.assertEqual((self.dir / "stdout").read_bytes(),
                         b"\r\nNow processing DEMO.KR1\r\n"
                         + report("Disk full", place("copying part 1", "chunk write")))
        joined = (self.dir / "left/DEMO.KRZ").read_bytes()
        self.assertGreater(len(joined), 0)
        self.assertEqual(joined, (part1 + part2[32:])[:len(joined)])
        self.assertLessEqual((self.dir / "left/DEMO.KRZ").stat().st_blocks * 512,
                             blocks_of(len(joined)))
        self.assertEqual((self.dir / "left/DEMO.KR1").read_bytes(), part1)

    def run_on_own_file_system(self, options: str, parts: dict, read_only=False, around=()):
        """Runs seamvol DEMO on a tmpfs of its own that holds the parts, in the command `around`
        if one is given; gives the exit status, the standard output and the files left."""
        for name, data in parts.items():
            self.write(f"parts/{name}", data)
        (self.dir / "mnt").mkdir()
        (self.dir / "left").mkdir()
        env = own_file_system_env(READ_ONLY="1" if read_only else "")
        completed = subprocess.run(
            [*around, "unshare", "--mount", "sh", "-c", SMALL_FILE_SYSTEM, "sh", options,
             str(self.dir / "mnt"), str(self.dir / "parts"), *EMULATOR, SEAMVOL, "DEMO"],
            cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=60, env=env)
        self.assertEqual(completed.stderr, b"")
        status_file = self.dir / "status"
        status = int(status_file.read_text()) if status_file.exists() else 0
        left = {path.name: path.read_bytes() for path in (self.dir / "left").iterdir()}
        return status, (self.dir / "stdout").read_bytes(), left

    @unittest.skipUnless(os.geteuid() == 0, "needs root for a mount namespace")
    @not_on_wine("a file-size limit is no full disk there: the write fails as a device failure")
    def test_room_a_reservation_found_too_little_of_is_given_back_at_a_failure(self):
        # Part 1, a link to a file elsewhere, asks for more room than the file system has: ext4
        # keeps the blocks the reservation found. The writes stop well before they are used up,
        # at a file-size limit.
        part = os.urandom(100 << 20)
        self.write("big", part)
        (self.dir / "parts").mkdir()
        os.symlink(self.dir / "big", self.dir / "parts/DEMO.KR1")
        self.write("expected", part)
        (self.dir / "mnt").mkdir()
        limit = 10 << 20
        completed = subprocess.run(
            ["unshare", "--mount", "sh", "-c", EXT4_FILE_SYSTEM, "sh", "64M", str(self.dir / "mnt"),
             str(self.dir / "parts"), "prlimit", f"--fsize={limit}", *EMULATOR, SEAMVOL, "DEMO"],
            cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
            env=own_file_system_env())
        if completed.returncode == 99:
            self.skipTest("no loop device on this machine")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual((self.dir / "status").read_text().strip(), "61")
        self.assertTrue((self.dir / "stdout").read_bytes().endswith(
            report("Disk full", place("copying part 1", "chunk write"))))
        self.assertTrue((self.dir / "bytes").exists(), "the joined file holds the part's bytes")
        length, blocks = map(int, (self.dir / "room").read_text().split())
        self.assertEqual(length, limit)
        # Its bytes, and the few blocks that map them.
        self.assertLessEqual(blocks * 512, blocks_of(length) + (64 << 10))

    @unittest.skipUnless(os.geteuid() == 0, "needs root for a mount namespace")
    def test_a_directory_that_can_take_no_further_entry_is_too_many_files(self):
        # The root directory and part 1 take the only two entries the file system has.
        status, stdout, left = self.run_on_own_file_system("size=64k,nr_inodes=2",
                                                           {"DEMO.KR1": b"one"})
        self.assertEqual(status, 67)
        self.assertEqual(stdout, report("Too many files", place(JOINED_NAME, "create")))
        self.assertEqual(left, {"DEMO.KR1": b"one"})

    @unittest.skipUnless(os.geteuid() == 0, "needs root for a mount namespace")
    @only_on_wine("the program runs on a wine server that other programs share")
    def test_a_run_on_a_file_system_of_its_own_ends_no_other_program_of_a_cold_wine_server(self):
        self.write("CANARY", b"")
        self.write("beside/DEMO.KR2", pattern(32 + 5000, 2))
        big = 1 << 29
        with open(self.dir / "beside/DEMO.KR1", "wb") as part:
            part.seek(big - 100)  # sparse: the part takes no room but its last bytes
            part.write(pattern(100, 1))
        around = ["unshare", "--mount", "sh", "-c", BESIDE_OTHER_WINE_PROGRAMS, "sh"]
        others = {"SEAMVOL_CANARY": " ".join([*EMULATOR, HOLD_FILE]),
                  "SEAMVOL_BESIDE": " ".join([*EMULATOR, SEAMVOL])}
        with unittest.mock.patch.dict(os.environ, others):
            status, stdout, left = self.run_on_own_file_system("size=64k,nr_inodes=2",
                                                               {"DEMO.KR1": b"one"}, around=around)
        self.assertEqual(status, 67)
        self.assertEqual(stdout, report("Too many files", place(JOINED_NAME, "create")))
        self.assertEqual(left, {"DEMO.KR1": b"one"})
        # The server the others share outlived the run: the join ended whole, having said so,
        # and the helper let go of its own accord.
        self.assertEqual((self.dir / "beside/status").read_text().strip(), "0")
        self.assertEqual((self.dir / "beside/stdout").read_bytes(),
                         b"\r\nNow processing DEMO.KR1\r\nNow processing DEMO.KR2\r\n"
                         b"All finished with DEMO.KRZ !\r\n\r\n" + BANNER_AND_CREDIT)
        joined = self.dir / "beside/DEMO.KRZ"
        self.assertEqual(joined.stat().st_size, big + 5000)
        with open(joined, "rb") as read_back:
            read_back.seek(big - 101)
            self.assertEqual(read_back.read(), b"\0" + pattern(100, 1) + pattern(32 + 5000, 2)[32:])
        self.assertEqual((self.dir / "canary").read_bytes().split(), [b"held", b"released"])
        self.assertFalse((self.dir / "canary-status").exists())

    @unittest.skipUnless(os.geteuid() == 0, "needs root for a mount namespace")
    @not_on_wine("wine reports a read-only file system as access denied")
    def test_a_read_only_file_system_is_permission_denied_at_the_creation(self):
        status, stdout, left = self.run_on_own_file_system("size=64k", {"DEMO.KR1": b"one"},
                                                           read_only=True)
        self.assertEqual(status, 70)
        self.assertEqual(stdout, report("Permission denied", place(JOINED_NAME, "create")))
        self.assertEqual(left, {"DEMO.KR1": b"one"})

    @not_on_wine("a file-size limit is no full disk there: the write fails as a device failure")
    def test_a_file_size_limit_is_a_full_disk_and_the_joined_file_keeps_what_was_accepted(self):
        # As after `ulimit -f` in a plain shell: SIGXFSZ has its default action.
        part1, part2 = pattern(30_000, 1), pattern(100_000, 2)
        self.write("DEMO.KR1", part1)
        self.write("DEMO.KR2", part2)
        limit = 50_000
        run = self.seamvol("DEMO", preexec_fn=limit_file_size(limit))
        self.assertEqual(run.status, 61)
        self.assertTrue(run.stdout.endswith(report("Disk full", place(COPYING_LATER, "chunk write"))),
                        run.stdout)
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), (part1 + part2[32:])[:limit])
        self.assertEqual((self.dir / "DEMO.KR2").read_bytes(), part2)


class BadNames(JoinTestCase):
    def test_names_the_rules_refuse_create_no_file(self):
        # Refused by the rules at the name's check, or by the host at the open.
        check = place(JOINED_NAME, "name check")
        cases = {
            "ABCDEFGHI.KR1": ("Bad file name", 64, check),
            ".KR1": ("Bad file name", 64, check),
            "DE+MO": ("Bad file name", 64, check),
            "DE\tMO": ("Bad file name", 64, check),
            "DEMO*": ("Bad file name", 64, check),
            "C:\\..\\DEMO": ("Bad file name", 64, check),
            "Q:DEMO": ("Device unavailable", 68, check),
            "Q:\\DEMO": ("Path not found", 76, place(JOINED_NAME, "name lookup")),
            # A wildcard names no directory on any host: it is never looked up.
            "C:\\W*\\DEMO": ("Path not found", 76, place(JOINED_NAME, "name lookup")),
            "NOPE\\DEMO": ("Path not found", 76, place(JOINED_NAME, "open")),
        }
        for name, (text, status, at) in cases.items():
            with self.subTest(name=name):
                run = self.seamvol(name)
                self.assertEqual(run.status, status)
                self.assertEqual(run.stdout, report(text, at))
                self.assertEqual(self.files(), {})

    def test_a_name_through_a_file_is_a_missing_path(self):
        self.write("FILE", b"not a directory")
        run = self.seamvol("FILE\\DEMO")
        self.assertEqual(run.status, 76)
        # The lookup takes it for a name that is not there; the open then finds no such path.
        self.assertEqual(run.stdout, report("Path not found", place(JOINED_NAME, "open")))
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
        self.assertTrue(run.stdout.endswith(report("Path/File access error", place(LATER_PART, "delete"))))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KR2": b"", "DEMO.KRZ": b"one"})


@not_on_wine("the umask is a Linux matter, which wine turns into the read-only attribute")
class CreationMask(JoinTestCase):
    def test_files_the_program_creates_are_writable_whatever_the_umask(self):
        # Normal attributes: what the mask lets through of rw-rw-rw-, and always rw for the owner.
        for mask, mode in ((0o222, 0o644), (0o277, 0o600), (0o027, 0o640)):
            with self.subTest(umask=oct(mask)):
                for path in self.dir.iterdir():
                    path.unlink()
                self.write("DEMO.KR1", b"one")

                def with_mask(mask=mask):
                    os.umask(mask)

                run = self.seamvol("DEMO", preexec_fn=with_mask)
                self.assertEqual(run.status, 0, run.stdout)
                joined = self.dir / "DEMO.KRZ"
                self.assertEqual(joined.read_bytes(), b"one")
                self.assertEqual(joined.stat().st_mode & 0o7777, mode)
                # The probe's own empty file was deleted again, and a second run refuses.
                self.assertEqual(sorted(self.files()), ["DEMO.KR1", "DEMO.KRZ"])
                self.assertEqual(self.seamvol("DEMO", preexec_fn=with_mask).status, 0)
                joined.unlink()
                (self.dir / "DEMO.KR1").unlink()
                run = self.seamvol("DEMO", preexec_fn=with_mask)
                self.assertEqual(run.stdout, b"\r\nSorry, couldn't find DEMO.KR1\r\n\r\n")
                self.assertEqual(self.files(), {})


class FilesThatAreNotRegular(JoinTestCase):
    def test_a_directory_at_the_joined_name(self):
        (self.dir / "DEMO.KRZ").mkdir()
        self.write("DEMO.KR1", b"one")
        run = self.seamvol("DEMO")
        self.assertEqual(run.status, 75)
        self.assertEqual(run.stdout, report("Path/File access error", place(JOINED_NAME, "open")))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KRZ": None})

    @not_on_wine("a FIFO is no Windows file; the devices of that host are tested by name")
    def test_a_fifo_at_a_part_name_neither_hangs_nor_is_deleted(self):
        self.write("DEMO.KR1", b"one")
        os.mkfifo(self.dir / "DEMO.KR2")
        run = self.seamvol("DEMO")
        self.assertEqual(run.status, 57)
        self.assertTrue(run.stdout.endswith(report("Device I/O error", place(LATER_PART, "open"))))
        self.assertTrue((self.dir / "DEMO.KR2").is_fifo())
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), b"one")

    def test_a_part_linked_to_the_joined_file_is_refused_before_it_is_read(self):
        self.write("DEMO.KR1", pattern(1000))
        os.symlink("DEMO.KRZ", self.dir / "DEMO.KR2")
        run = self.seamvol("DEMO")
        self.assertEqual(run.status, 70)
        at = place(COPYING_LATER, "comparing part and joined file")
        self.assertTrue(run.stdout.endswith(report("Permission denied", at)))
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), pattern(1000))


@unittest.skipUnless(os.geteuid() == 0, "needs root to drop to another user")
@not_on_wine("wine runs only in a prefix that its own user owns")
class Unprivileged(JoinTestCase):
    def test_a_directory_where_files_cannot_be_created(self):
        self.dir.chmod(0o755)
        locked = self.dir / "LOCKED"
        locked.mkdir()
        (locked / "DEMO.KR1").write_bytes(b"one")
        locked.chmod(0o555)
        run = self.seamvol("DEMO", prefix=UNPRIVILEGED, cwd=locked)
        self.assertEqual(run.status, 75)
        self.assertEqual(run.stdout, report("Path/File access error", place(JOINED_NAME, "create")))
        self.assertEqual(sorted(p.name for p in locked.iterdir()), ["DEMO.KR1"])

    def test_a_part_the_user_may_not_read(self):
        self.dir.chmod(0o777)
        self.write("DEMO.KR1", b"secret", mode=0o600)
        run = self.seamvol("DEMO", prefix=UNPRIVILEGED)
        self.assertEqual(run.status, 75)
        self.assertEqual(run.stdout, report("Path/File access error", place(FIRST_PART, "open")))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["DEMO.KR1"])

    def test_an_empty_part_the_user_may_write_but_not_read_is_deleted_all_the_same(self):
        # The probe opens it for writing only; its deletion cannot hold it for reading first,
        # and no other run can have held a file this one may not read.
        self.dir.chmod(0o777)
        self.write("DEMO.KR1", b"one", mode=0o666)
        self.write("DEMO.KR2", b"", mode=0o222)
        run = self.seamvol("DEMO", prefix=UNPRIVILEGED)
        self.assertEqual((run.status, run.stdout),
                         (0, b"\r\nNow processing DEMO.KR1\r\nAll finished with DEMO.KRZ !\r\n\r\n"
                          + BANNER_AND_CREDIT))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KRZ": b"one"})

    def test_a_directory_that_may_be_searched_but_not_listed_is_no_missing_part(self):
        # The parts are spelled in lower case, so finding them needs the listing.
        self.dir.chmod(0o755)
        hidden = self.dir / "HIDDEN"
        hidden.mkdir()
        (hidden / "demo.kr1").write_bytes(b"one")
        (hidden / "demo.kr2").write_bytes(b"h" * 32 + b"two")
        hidden.chmod(0o333)
        run = self.seamvol("DEMO", prefix=UNPRIVILEGED, cwd=hidden)
        hidden.chmod(0o755)
        self.assertEqual(run.status, 75)
        self.assertEqual(run.stdout,
                         report("Path/File access error", place(JOINED_NAME, "name lookup")))
        self.assertEqual(sorted(p.name for p in hidden.iterdir()), ["demo.kr1", "demo.kr2"])


@not_on_wine("the host-fault shim is preloaded into Linux programs only")
@needs_fault_shim
class MisbehavingHost(JoinTestCase):
    def test_every_interrupted_call_is_retried(self):
        parts = [pattern(40_000, 1), pattern(20_000, 2)]
        self.write("demo.kr1", parts[0])
        self.write("DEMO.KR2", parts[1])
        self.write("DEMO.KR3", b"")
        faults = self.dir.parent / f"{self.dir.name}.faults"
        self.addCleanup(faults.unlink, missing_ok=True)
        # A mask that takes the owner's write bit makes the creation set the mode too.
        run = self.seamvol("demo", env=with_faults("interrupt", faults),
                           preexec_fn=lambda: os.umask(0o222))
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(self.files(), {"demo.kr1": parts[0], "DEMO.KR2": parts[1],
                                        "DEMO.KRZ": parts[0] + parts[1][32:]})
        given = faults_given(faults)
        for function in ("lseek", "fstatat", "fstat", "unlinkat", "getcwd", "getdents64", "fchmod",
                         "pread", "pwrite", "fstatfs", "ioctl"):
            self.assertGreater(given[function], 0, f"{function} was interrupted")

    def test_a_read_failure_leaves_no_room_set_aside_past_the_joined_files_end(self):
        parts = [pattern(40_000, 1), pattern(400_000, 2)]
        self.write("DEMO.KR1", parts[0])
        self.write("DEMO.KR2", parts[1])
        faults = self.dir.parent / f"{self.dir.name}.faults"
        self.addCleanup(faults.unlink, missing_ok=True)
        env = with_faults("read_io", faults)
        # Part 1 takes three chunk reads and the end probe, part 2 its header: the 6th read is
        # the first chunk of part 2, after the room for all of it was set aside.
        env["SEAMVOL_FAULTS_AT"] = "6"
        run = self.seamvol("DEMO", env=env)
        self.assertEqual(run.status, 57)
        self.assertTrue(run.stdout.endswith(report("Device I/O error",
                                                   place(COPYING_LATER, "chunk read"))))
        joined = self.dir / "DEMO.KRZ"
        self.assertEqual(joined.read_bytes(), parts[0])
        self.assertLessEqual(joined.stat().st_blocks * 512, blocks_of(len(parts[0])))

    def test_a_medium_that_fails_at_a_read_is_a_device_io_error(self):
        parts = [pattern(40_000, 1), pattern(400_000, 2)]
        self.write("DEMO.KR1", parts[0])
        self.write("DEMO.KR2", parts[1])
        faults = self.dir.parent / f"{self.dir.name}.faults"
        self.addCleanup(faults.unlink, missing_ok=True)
        # A corrupt disk, a network file that went stale, a share whose connection dropped.
        for error in (errno.EIO, errno.EUCLEAN, errno.EBADMSG, errno.ESTALE, errno.ENOTCONN,
                      errno.EHOSTDOWN, errno.EREMOTEIO):
            with self.subTest(error=errno.errorcode[error]):
                (self.dir / "DEMO.KRZ").unlink(missing_ok=True)
                env = with_faults("read_io", faults)
                env["SEAMVOL_FAULTS_AT"] = "6"
                env["SEAMVOL_FAULTS_ERRNO"] = str(error)
                run = self.seamvol("DEMO", env=env)
                self.assertEqual(faults_given(faults)["pread"], 1)
                self.assertEqual(run.status, 57, run.stdout)
                self.assertTrue(run.stdout.endswith(report("Device I/O error",
                                                           place(COPYING_LATER, "chunk read"))),
                                run.stdout)
                self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), parts[0])

    def run_with_faults(self, mode: str, at: int | None = None, args=("DEMO",), env=None):
        faults = self.dir.parent / f"{self.dir.name}.faults"
        self.addCleanup(faults.unlink, missing_ok=True)
        env = {**with_faults(mode, faults), **(env or {})}
        if at is not None:
            env["SEAMVOL_FAULTS_AT"] = str(at)
        completed = subprocess.run([PRELOADABLE, *args], cwd=self.dir, env=env,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(completed.stderr, b"", "nothing ever goes to the standard error")
        return completed, faults_given(faults) if faults.exists() else {}

    def test_a_creation_the_driver_does_not_support_is_a_medium_that_takes_no_writes(self):
        self.write("DEMO.KR1", b"one")
        completed, given = self.run_with_faults("create_unsupported")
        self.assertGreater(given["openat"], 0)
        self.assertEqual(completed.returncode, 70, completed.stdout)
        self.assertEqual(completed.stdout, report("Permission denied", place(JOINED_NAME, "create")))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one"})

    def test_a_directory_gone_while_it_is_listed_is_a_missing_path_not_a_missing_part(self):
        self.write("DEMO.KR1", b"one")
        self.write("demo.kr2", b"h" * 32 + b"two")
        # With an empty DEMO.KRZ found as typed, the folder's one listing looks for part 2 in
        # another case.
        self.write("DEMO.KRZ", b"")
        completed, given = self.run_with_faults("listing_gone", at=1)
        self.assertEqual(given["getdents64"], 1)
        self.assertEqual(completed.returncode, 76, completed.stdout)
        self.assertTrue(completed.stdout.endswith(report("Path not found",
                                                         place(LATER_PART, "name lookup"))))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "demo.kr2": b"h" * 32 + b"two",
                                        "DEMO.KRZ": b"one"})

    def test_a_signal_that_ends_the_run_gives_back_the_room_set_aside(self):
        part = pattern(4 << 20, 1)
        self.write("DEMO.KR1", part)
        # The room for all of part 1 is set aside before its first write; the third one is
        # met by SIGTERM.
        completed, given = self.run_with_faults("term_at_write", at=3)
        self.assertEqual(given.get("pwrite", 1), 1)
        self.assertEqual(completed.returncode, -signal.SIGTERM)
        joined = self.dir / "DEMO.KRZ"
        self.assertEqual(joined.read_bytes(), part[:2 * 16384])
        self.assertLessEqual(joined.stat().st_blocks * 512, blocks_of(2 * 16384))

    @unittest.skipIf(SANITIZED, "the sanitizers bring an allocator of their own")
    def test_no_memory_from_the_start_of_main_is_out_of_string_space(self):
        self.write("DEMO.KR1", b"one")
        completed, given = self.run_with_faults("no_memory")
        self.assertGreater(given.get("malloc", 0), 0)
        self.assertEqual(completed.returncode, 14)
        self.assertEqual(completed.stdout,
                         report("Out of string space", place(JOINED_NAME, "name check")))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one"})

    @unittest.skipIf(SANITIZED, "the sanitizers bring an allocator of their own")
    def test_a_listing_the_memory_cannot_hold_is_out_of_memory_not_a_missing_part(self):
        self.write("demo.kr1", b"one")
        # The parts are spelled in lower case, so the probe of DEMO.KRZ lists the folder.
        completed, given = self.run_with_faults("listing_no_memory")
        self.assertEqual(given["malloc"], 1)
        self.assertEqual(completed.returncode, 7, completed.stdout)
        self.assertEqual(completed.stdout, report("Out of memory", place(JOINED_NAME, "name lookup")))
        self.assertEqual(self.files(), {"demo.kr1": b"one"})

    def test_a_listing_that_fails_is_a_device_error_not_a_missing_part(self):
        self.write("DEMO.KR1", b"one")
        self.write("demo.kr2", b"h" * 32 + b"two")
        faults = self.dir.parent / f"{self.dir.name}.faults"
        self.addCleanup(faults.unlink, missing_ok=True)
        run = self.seamvol("DEMO", env=with_faults("listing_io", faults))
        self.assertEqual(run.status, 57)
        # DEMO.KRZ needs the listing first, so the failure comes at its lookup.
        self.assertEqual(run.stdout, report("Device I/O error", place(JOINED_NAME, "name lookup")))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "demo.kr2": b"h" * 32 + b"two"})


    def test_a_folder_is_listed_only_where_its_file_system_may_keep_the_cases_of_names_apart(self):
        # The medium is tmpfs, which keeps cases apart, told to be another: where the program
        # takes it to fold case it never reads the folder, and the part in another case, which
        # only a listing finds here, is not looked for.
        part_1, part_2 = b"one", b"h" * 32 + b"two"
        end = b"All finished with DEMO.KRZ !\r\n\r\n" + BANNER_AND_CREDIT
        one = b"\r\nNow processing DEMO.KR1\r\n" + end
        both = b"\r\nNow processing DEMO.KR1\r\nNow processing DEMO.KR2\r\n" + end
        msdos, exfat, ntfs3, ntfs, iso9660 = 0x4D44, 0x2011BAB0, 0x7366746E, 0x5346544E, 0x9660
        ext4, f2fs, fuse, casefold = 0xEF53, 0xF2F52010, 0x65735546, 0x40000000
        # Flags "none": the file system keeps no flags on its folders; its type tells.
        cases = [(msdos, "none", one), (exfat, "none", one), (ntfs3, "none", one),
                 (ntfs, "none", one), (ext4, casefold, one), (f2fs, casefold, one),
                 (ext4, 0, both), (f2fs, casefold >> 1, both), (ext4, "none", both),
                 (iso9660, "none", both), (fuse, "none", both)]
        for file_system, flags, said in cases:
            with self.subTest(file_system=hex(file_system), flags=flags):
                (self.dir / "DEMO.KRZ").unlink(missing_ok=True)
                self.write("DEMO.KR1", part_1)
                self.write("demo.kr2", part_2)
                settings = {"SEAMVOL_FAULTS_FILE_SYSTEM": str(file_system),
                            "SEAMVOL_FAULTS_FOLDER_FLAGS": str(flags)}
                completed, _ = self.run_with_faults("none", env=settings)
                self.assertEqual((completed.returncode, completed.stdout), (0, said))
                joined = part_1 + (part_2[32:] if said == both else b"")
                self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), joined)

    def test_a_file_system_that_cannot_say_whether_it_folds_case_fails_the_lookup(self):
        self.write("DEMO.KR1", b"one")
        # The folder's flags, and the type of a file system that keeps none.
        for mode, flags, call in (("folder_flags_error", None, "ioctl"),
                                  ("file_system_error", "none", "fstatfs")):
            with self.subTest(call=call):
                settings = {"SEAMVOL_FAULTS_ERRNO": str(errno.EIO)}
                if flags is not None:
                    settings["SEAMVOL_FAULTS_FOLDER_FLAGS"] = flags
                completed, given = self.run_with_faults(mode, env=settings)
                self.assertEqual(given[call], 1, given)
                self.assertEqual((completed.returncode, completed.stdout),
                                 (57, report("Device I/O error", place(JOINED_NAME, "name lookup"))))
                self.assertEqual(self.files(), {"DEMO.KR1": b"one"})


@unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than any small limit")
@not_on_wine("wine reserves more address space than any small limit")
@unittest.skipIf(UNDER_QEMU, "under qemu: the address-space limit binds the emulator, not the program")
class OutOfMemory(JoinTestCase):
    def test_a_command_text_too_long_for_memory_is_out_of_string_space(self):
        import resource

        words = ["A" * 100_000] * 12

        def limit_address_space(limit):
            def apply():
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            return apply

        statuses = set()
        mib = 1 << 20
        # The names formed of the text belong to the calls of the first two probes.
        name_checks = {place(JOINED_NAME, "name check"), place(FIRST_PART, "name check")}
        for limit in range(2 * mib, 24 * mib, mib):
            completed = subprocess.run([SEAMVOL, *words], cwd=self.dir,
                                       stdin=subprocess.DEVNULL, capture_output=True,
                                       preexec_fn=limit_address_space(limit), timeout=30)
            never_started = completed.returncode < 0 or b"error while loading" in completed.stderr
            if never_started and not statuses:
                continue  # too little for the loader to start the program at all
            with self.subTest(limit=limit):
                self.assertEqual(completed.stderr, b"")
                self.assertIn(completed.returncode, (14, 64))
                text = "Out of string space" if completed.returncode == 14 else "Bad file name"
                self.assertIn(completed.stdout, {report(text, at) for at in name_checks})
                self.assertEqual(self.files(), {})
            statuses.add(completed.returncode)
        self.assertEqual(statuses, {14, 64}, "some limits run out of memory, larger ones do not")

def blocks_of(size: int) -> int:
    """The bytes a file of this size takes on a file system of 4 KiB blocks, nothing set aside."""
    return -(-size // 4096) * 4096


@only_on_wine("devices by name and sharing violations")
class WindowsHost(JoinTestCase):
    def test_a_device_name_is_never_read_written_or_deleted(self):
        # Blanks or dots after the device's name, as the host reads them, still name it.
        for device in ("NUL", "AUX", "COM1", "CON .txt", "NUL..x", "prn  "):
            with self.subTest(device=device):
                run = self.seamvol(device)
                self.assertEqual(run.status, 57)
                self.assertEqual(run.stdout, report("Device I/O error", place(JOINED_NAME, "open")))
                self.assertEqual(self.files(), {})

    def test_an_empty_hidden_part_is_not_matched_by_the_deletion_and_is_kept(self):
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KR2", b"")
        wine = next(word for word in EMULATOR if "wine" in word)
        subprocess.run([wine, "cmd", "/c", "attrib +h DEMO.KR2"], cwd=self.dir, check=True,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT_SECONDS,
                       env=dict(os.environ, WINEDEBUG="-all"))
        run = self.seamvol("DEMO")
        self.assertEqual(run.status, 53)
        self.assertTrue(run.stdout.endswith(report("File not found", place(LATER_PART, "delete"))))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KR2": b"", "DEMO.KRZ": b"one"})

    def seamvol_while_held(self, name: str, *sharing: str):
        """Runs `seamvol DEMO` while the helper holds the file, sharing it as told."""
        holder = subprocess.Popen([*EMULATOR, HOLD_FILE, name, *sharing], cwd=self.dir,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            return self.seamvol("DEMO")
        finally:
            holder.stdin.close()
            holder.wait(TIMEOUT_SECONDS)
            holder.stdout.close()

    def test_a_joined_file_another_run_holds_is_permission_denied_and_kept(self):
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KRZ", b"")
        run = self.seamvol_while_held("DEMO.KRZ", "read")
        self.assertEqual(run.status, 70)
        self.assertEqual(run.stdout, report("Permission denied", place(JOINED_NAME, "open")))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KRZ": b""})

    def test_an_empty_joined_file_another_program_holds_sharing_its_deletion_is_joined_anew(self):
        # As an indexer or a virus scanner holds a file that has just been made: the deletion of
        # the probe leaves the name free at once, for the creation that follows.
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KRZ", b"")
        run = self.seamvol_while_held("DEMO.KRZ", "delete")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.stdout, b"\r\nNow processing DEMO.KR1\r\nAll finished with DEMO.KRZ !"
                                     b"\r\n\r\n" + BANNER_AND_CREDIT)
        # Once the other program has let go, nothing of the deleted file is left, under any name.
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KRZ": b"one"})

    def test_a_joined_file_with_content_another_program_holds_is_refused_if_it_can_be_read(self):
        # A program writing the file lets others read it: the probe sees its content.
        refusal = b"\r\nSorry, won't overwrite exising DEMO.KRZ file!\r\n\r\n"
        denied = report("Permission denied", place(JOINED_NAME, "open"))
        for sharing, status, stdout in (("read", 0, refusal), ("", 70, denied)):
            with self.subTest(sharing=sharing or "none"):
                self.write("DEMO.KR1", b"one")
                self.write("DEMO.KRZ", b"precious")
                run = self.seamvol_while_held("DEMO.KRZ", *([sharing] if sharing else []))
                self.assertEqual((run.status, run.stdout), (status, stdout))
                self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KRZ": b"precious"})

    def test_a_part_another_program_holds_without_sharing_is_permission_denied(self):
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KR2", b"h" * 32 + b"two")
        run = self.seamvol_while_held("DEMO.KR2")
        self.assertEqual(run.status, 70)
        self.assertTrue(run.stdout.endswith(report("Permission denied", place(LATER_PART, "open"))))
        self.assertEqual(self.files(), {"DEMO.KR1": b"one", "DEMO.KR2": b"h" * 32 + b"two",
                                        "DEMO.KRZ": b"one"})


TIMEOUT_SECONDS = 30


if __name__ == "__main__":
    unittest.main()
