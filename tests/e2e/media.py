"""File systems made for a test: an image on a loop device, a FUSE driver, a local sshd. Each
medium is mounted under a temporary folder of its own and undone in the reverse order of its
making, also when the making fails half-way."""

import errno
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import time

MiB = 1 << 20
# How long a mount, an unmount or a driver's start may take on a loaded machine.
SETTLE = 30
# The python of the distribution, which has fusepy for the project's own FUSE file system.
SYSTEM_PYTHON = "/usr/bin/python3"
FAULT_FS = pathlib.Path(__file__).resolve().with_name("fault_fs.py")


class Unavailable(Exception):
    """This machine cannot make the medium; the text says what it lacks."""


def command(*args: str, **kwargs) -> subprocess.CompletedProcess:
    done = subprocess.run(args, capture_output=True, timeout=SETTLE * 2, check=False, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} ended with {done.returncode}: "
                             f"{done.stdout[-1000:]!r} {done.stderr[-1000:]!r}")
    return done


def require_tools(*tools: str):
    for tool in tools:
        if not shutil.which(tool):
            raise Unavailable(f"{tool} is not installed (bash .ci/install-tools)")


def require_root():
    if os.geteuid() != 0:
        raise Unavailable("mounting needs root")


def require_loop_devices():
    require_root()
    if not os.path.exists("/dev/loop-control"):
        raise Unavailable("no loop devices (/dev/loop-control)")


def require_fuse():
    require_root()
    if not os.path.exists("/dev/fuse"):
        raise Unavailable("no FUSE (/dev/fuse)")


def require_kernel_fs(name: str):
    with open("/proc/filesystems") as listed:
        if name not in (line.split()[-1] for line in listed if line.strip()):
            raise Unavailable(f"the kernel has no {name}")


def wait_for(condition, what: str):
    deadline = time.monotonic() + SETTLE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not happen within {SETTLE} s")
        time.sleep(0.02)


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Medium:
    """A mounted file system. `folder` is where a test lays out its files; `remount_read_only`
    turns the same medium read-only with what is on it kept."""

    def __init__(self, kind, base: pathlib.Path, size: int):
        self.kind = kind
        self.base = base
        self.size = size
        self.mount_point = base / "mnt"
        self.mount_point.mkdir()
        self._undo = []
        self.folder = self.mount_point

    def later(self, undo):
        self._undo.append(undo)

    def close(self):
        errors = []
        while self._undo:
            try:
                self._undo.pop()()
            except Exception as error:  # Every step is undone, whatever an earlier one met.
                errors.append(error)
        if errors:
            raise errors[0]

    def loop_device(self, image: pathlib.Path) -> str:
        # Other tests take loop devices too: one that is freed soon is waited for.
        deadline = time.monotonic() + SETTLE
        while True:
            done = subprocess.run(["losetup", "--find", "--show", str(image)],
                                  capture_output=True, timeout=SETTLE, check=False)
            if done.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        if done.returncode != 0:
            raise AssertionError(f"no loop device for {image}: {done.stderr.decode().strip()}")
        device = done.stdout.decode().strip()
        self.later(lambda: command("losetup", "--detach", device))
        return device

    def mount(self, *args: str, at: pathlib.Path | None = None):
        where = at or self.mount_point
        command("mount", *args, str(where))
        self.later(lambda: unmount(where))

    def image(self, name: str = "image") -> pathlib.Path:
        path = self.base / name
        with open(path, "wb") as image:
            image.truncate(self.size)
        return path

    def fuse_driver(self, *args: str, at: pathlib.Path | None = None, detaches=False):
        """Starts a FUSE driver in the foreground and waits until it has mounted."""
        where = at or self.mount_point
        if detaches:
            command(*args)
            self.later(lambda: unmount(where))
            self.driver = None
            return
        # What a driver says goes to a file: a pipe nobody reads would stop it once full.
        said = self.base / f"{pathlib.Path(args[0]).name}.said"
        with open(said, "ab") as output:
            process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=output)
        self.later(lambda: end_driver(process, where))
        wait_for(lambda: os.path.ismount(where) or process.poll() is not None,
                 f"the mount of {args[0]}")
        if not os.path.ismount(where):
            raise AssertionError(f"{args[0]} did not mount: {said.read_bytes()[-1000:]!r}")
        self.driver = process


def unmount(where: pathlib.Path):
    if os.path.ismount(where) or is_broken_mount(where):
        command("umount", str(where))


def is_broken_mount(where: pathlib.Path) -> bool:
    """A FUSE mount whose driver has ended answers every look with ENOTCONN."""
    try:
        os.stat(where)
    except OSError as error:
        return error.errno == 107
    return False


def end_driver(process: subprocess.Popen | None, where: pathlib.Path):
    unmount(where)
    if process is None:
        return
    try:
        process.wait(SETTLE)
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGKILL)
        process.wait(SETTLE)


def make(kind, size: int) -> Medium:
    """The medium of a kind, made and mounted; undone at once if any step fails."""
    kind.available()
    base = pathlib.Path(tempfile.mkdtemp(prefix=f"seamvol-media-{kind.name}-"))
    medium = Medium(kind, base, size)
    medium.later(lambda: shutil.rmtree(base, ignore_errors=True))
    try:
        kind.mount(medium)
        # A folder of its own, away from what the medium holds at its root (ext4's lost+found).
        medium.folder = medium.folder / "parts"
        medium.folder.mkdir()
    except BaseException:
        medium.close()
        raise
    return medium


class Kind:
    """How one file system is made; the test table says what the program does on it."""
    name = ""
    # Laid out in a folder first and then made read-only, as a CD image.
    read_only_by_nature = False

    @staticmethod
    def available():
        pass

    @staticmethod
    def mount(medium: Medium):
        raise NotImplementedError

    @staticmethod
    def remount_read_only(medium: Medium):
        command("mount", "-o", "remount,ro", str(medium.mount_point))


def on_loop(fs: str, *mkfs: str, options: str = ""):
    class OnLoop(Kind):
        name = fs

        @staticmethod
        def available():
            require_loop_devices()
            require_kernel_fs(fs)
            require_tools(mkfs[0])

        @staticmethod
        def mount(medium: Medium):
            image = medium.image()
            command(*mkfs, str(image))
            device = medium.loop_device(image)
            medium.mount("-t", fs, *(("-o", options) if options else ()), device)

    return OnLoop


class Ext4(on_loop("ext4", "mkfs.ext4", "-q", "-F")):
    name = "ext4"


class Ext4CaseFolding(Kind):
    """Case folding is a mark on a folder: the test works in one that has it."""
    name = "ext4-casefold"

    @staticmethod
    def available():
        Ext4.available()
        require_tools("chattr")

    @staticmethod
    def mount(medium: Medium):
        image = medium.image()
        command("mkfs.ext4", "-q", "-F", "-O", "casefold", str(image))
        device = medium.loop_device(image)
        done = subprocess.run(["mount", "-t", "ext4", device, str(medium.mount_point)],
                              capture_output=True, check=False)
        if done.returncode != 0:
            said = done.stderr.decode().strip().splitlines()
            raise Unavailable("the kernel does not mount ext4 with case folding (built without "
                              f"its Unicode tables?): {said[0] if said else done.returncode}")
        medium.later(lambda: unmount(medium.mount_point))
        folder = medium.mount_point / "folded"
        folder.mkdir()
        done = subprocess.run(["chattr", "+F", str(folder)], capture_output=True, check=False)
        if done.returncode != 0:
            raise Unavailable(f"the kernel refuses case folding: {done.stderr.decode().strip()}")
        medium.folder = folder


class Xfs(on_loop("xfs", "mkfs.xfs", "-q", "-f")):
    name = "xfs"


class Btrfs(on_loop("btrfs", "mkfs.btrfs", "-q", "-f", "--mixed")):
    name = "btrfs"


class Squashfs(Kind):
    """Read-only by its nature: made from a folder, whose files it then holds."""
    name = "squashfs"
    read_only_by_nature = True

    @staticmethod
    def available():
        require_loop_devices()
        require_kernel_fs("squashfs")
        require_tools("mksquashfs")

    @staticmethod
    def mount(medium: Medium):
        medium.folder = medium.base / "source"
        medium.folder.mkdir()

    @staticmethod
    def remount_read_only(medium: Medium):
        image = medium.base / "image.squashfs"
        command("mksquashfs", str(medium.base / "source"), str(image), "-noappend", "-quiet",
                "-no-progress")
        medium.mount("-t", "squashfs", "-o", "ro", medium.loop_device(image))
        medium.folder = medium.mount_point / medium.folder.name


class Tmpfs(Kind):
    name = "tmpfs"

    @staticmethod
    def available():
        require_root()

    @staticmethod
    def mount(medium: Medium):
        medium.mount("-t", "tmpfs", "-o", f"size={medium.size}", "seamvol-media")


class Overlay(Kind):
    """A container's root: a lower layer that holds a part, and an upper one the writes go to."""
    name = "overlay"

    @staticmethod
    def available():
        require_root()
        require_kernel_fs("overlay")

    @staticmethod
    def mount(medium: Medium):
        layers = medium.base / "layers"
        layers.mkdir()
        medium.mount("-t", "tmpfs", "-o", f"size={medium.size}", "seamvol-layers", at=layers)
        for layer in ("lower", "upper", "work"):
            (layers / layer).mkdir()
        medium.mount("-t", "overlay", "-o", f"lowerdir={layers}/lower,upperdir={layers}/upper,"
                      f"workdir={layers}/work", "seamvol-overlay")


class FuseOnImage(Kind):
    """A FUSE driver of a disk format, on an image (through a loop device where it needs a block
    device); read-only by mounting it again with its own read-only option."""
    mkfs = ()
    driver = ()
    read_write = ()
    read_only = ()
    block_device = False
    # A driver without a foreground option: its start returns once it has mounted.
    detaches = False

    @classmethod
    def available(cls):
        require_fuse()
        if cls.block_device:
            require_loop_devices()
        require_tools(cls.mkfs[0], cls.driver[0])

    @classmethod
    def mount(cls, medium: Medium):
        image = medium.image()
        command(*cls.mkfs, str(image))
        medium.device = medium.loop_device(image) if cls.block_device else str(image)
        cls.start(medium, cls.read_write)

    @classmethod
    def start(cls, medium: Medium, options: tuple):
        medium.fuse_driver(*cls.driver, medium.device, str(medium.mount_point), *options,
                           detaches=cls.detaches)

    @classmethod
    def remount_read_only(cls, medium: Medium):
        end_driver(medium.driver, medium.mount_point)
        cls.start(medium, cls.read_only)


# Drivers on libfuse's high-level interface number a file afresh once the kernel has forgotten
# it (under memory pressure): a file the probe closed could then look like another one at its
# deletion, and be kept. The tests keep every number for as long as the mount lives, so that
# what they compare does not hang on the machine's load.
KEEP_NUMBERS = "noforget"


class Fat(FuseOnImage):
    name = "vfat"
    mkfs = ("mkfs.vfat",)
    driver = ("fusefat", "-f")
    read_write = ("-o", f"rw+,{KEEP_NUMBERS}")
    read_only = ("-o", f"ro,{KEEP_NUMBERS}")


class ExFat(FuseOnImage):
    name = "exfat"
    mkfs = ("mkfs.exfat",)
    driver = ("mount.exfat-fuse",)
    read_write = ("-o", KEEP_NUMBERS)
    read_only = ("-o", f"ro,{KEEP_NUMBERS}")
    block_device = True
    detaches = True


class Ntfs(FuseOnImage):
    name = "ntfs"
    mkfs = ("mkntfs", "-F", "-Q", "-q")
    driver = ("ntfs-3g", "-o", "no_detach")
    read_only = ("-o", "ro")


class Sshfs(Kind):
    """A network share: sshfs through a sshd started here on the loopback, with a host key and
    an authorized key of its own, onto a small tmpfs on the far side."""
    name = "sshfs"

    @staticmethod
    def available():
        require_fuse()
        require_tools("sshfs", "ssh-keygen", "/usr/sbin/sshd")

    @staticmethod
    def mount(medium: Medium):
        far = medium.base / "far"
        far.mkdir()
        medium.mount("-t", "tmpfs", "-o", f"size={medium.size}", "seamvol-far", at=far)
        keys = medium.base / "keys"
        keys.mkdir(mode=0o700)
        for key in ("host", "user"):
            command("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(keys / key))
        shutil.copy(keys / "user.pub", keys / "authorized")
        port = free_port()
        config = keys / "sshd_config"
        config.write_text(f"Port {port}\nListenAddress 127.0.0.1\nHostKey {keys}/host\n"
                          f"AuthorizedKeysFile {keys}/authorized\nPermitRootLogin yes\n"
                          f"PasswordAuthentication no\nUsePAM no\nStrictModes no\n"
                          f"PidFile none\nSubsystem sftp internal-sftp\n")
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", str(config)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        medium.later(lambda: (sshd.terminate(), sshd.wait(SETTLE)))
        wait_for(lambda: listening(port) or sshd.poll() is not None, "the start of sshd")
        if sshd.poll() is not None:
            raise AssertionError(f"sshd ended with {sshd.returncode} at its start")
        medium.ssh = ("-p", str(port), "-o", f"IdentityFile={keys}/user", "-o", "BatchMode=yes",
                      "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                      "-o", "LogLevel=ERROR")
        medium.far = far
        Sshfs.start(medium, ())

    @staticmethod
    def start(medium: Medium, options: tuple):
        medium.fuse_driver("sshfs", "-f", "-o", KEEP_NUMBERS, *medium.ssh, *options,
                           f"root@127.0.0.1:{medium.far}",
                           str(medium.mount_point))

    @staticmethod
    def remount_read_only(medium: Medium):
        end_driver(medium.driver, medium.mount_point)
        Sshfs.start(medium, ("-o", "ro"))


def listening(port: int) -> bool:
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class FaultFs(Kind):
    """The project's own FUSE file system: a folder passed through, with one call made to fail
    (set `medium.kind_settings` before mounting through `make_faulty`)."""
    name = "faultfs"

    @staticmethod
    def available():
        require_fuse()
        if not os.access(SYSTEM_PYTHON, os.X_OK) or subprocess.run(
                [SYSTEM_PYTHON, "-c", "import fusepy"], capture_output=True).returncode != 0:
            raise Unavailable(f"{SYSTEM_PYTHON} has no fusepy (python3-fusepy)")

    @staticmethod
    def mount(medium: Medium):
        medium.backing = medium.base / "backing"
        medium.backing.mkdir()
        medium.mount("-t", "tmpfs", "-o", f"size={medium.size}", "seamvol-backing",
                     at=medium.backing)
        FaultFs.start(medium, ())

    @staticmethod
    def start(medium: Medium, faults: tuple, read_only: bool = False):
        medium.fuse_driver(SYSTEM_PYTHON, str(FAULT_FS), str(medium.backing),
                           str(medium.mount_point), *(("--read-only",) if read_only else ()),
                           *faults)

    @staticmethod
    def remount_read_only(medium: Medium):
        end_driver(medium.driver, medium.mount_point)
        FaultFs.start(medium, (), read_only=True)

    @staticmethod
    def fail(medium: Medium, *faults: str):
        """Mounts the folder again, with each `CALL:ERRNO:NAME` failing."""
        end_driver(medium.driver, medium.mount_point)
        FaultFs.start(medium, faults)


def fill(folder: pathlib.Path, full_errors=(errno.ENOSPC,)):
    """Takes every byte the medium has left, in one file. `full_errors` are how the medium says
    it is full (sshfs says EIO for whatever the far side refused)."""
    filler = os.open(folder / "FILLER", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        take_most_at_once(filler, folder)
        for chunk in (MiB, 65536, 4096, 512, 1):
            block = b"\xee" * chunk
            while written_whole(filler, block, full_errors):
                pass
        os.fsync(filler)
    except OSError as error:
        if error.errno not in full_errors:
            raise
    finally:
        try:
            os.close(filler)
        except OSError as error:
            if error.errno not in full_errors:
                raise


def take_most_at_once(fd: int, folder: pathlib.Path):
    """Sets aside all but a little of the free room where the medium can, so that the writes
    that fill the rest are few."""
    status = os.statvfs(folder)
    most = status.f_bavail * status.f_frsize - 4 * MiB
    if most <= 0:
        return
    try:
        os.posix_fallocate(fd, 0, most)
    except OSError as error:
        if error.errno not in (errno.EOPNOTSUPP, errno.ENOSYS, errno.ENOSPC):
            raise
    os.lseek(fd, 0, os.SEEK_END)


def written_whole(fd: int, block: bytes, full_errors) -> bool:
    try:
        return os.write(fd, block) == len(block)
    except OSError as error:
        if error.errno not in full_errors:
            raise
        return False
