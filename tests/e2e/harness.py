"""Runs the built seamvol on real files in fresh temporary directories."""

import atexit
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import unittest

SEAMVOL = os.environ.get("SEAMVOL", "")
# What runs the built program here, if it is not built for this machine: wine for the Windows
# build, qemu for a Linux build of another architecture.
EMULATOR = os.environ.get("SEAMVOL_EMULATOR", "").split()
# The host the program is built for, whatever runs it: "linux" or "windows".
TARGET = os.environ.get("SEAMVOL_TARGET", "linux")
ON_WINE = TARGET == "windows"
UNDER_QEMU = bool(EMULATOR) and not ON_WINE
HOLD_FILE = os.environ.get("SEAMVOL_HOLD_FILE", "")
# Runs a Windows program in a working directory no prompt can give it.
IN_DIRECTORY = os.environ.get("SEAMVOL_IN_DIRECTORY", "")
# Runs a Windows program with a command line exactly as given, its own name first.
WITH_COMMAND_LINE = os.environ.get("SEAMVOL_WITH_COMMAND_LINE", "")
FEED_KEYS = os.environ.get("SEAMVOL_FEED_KEYS", "")
ONE_CONSOLE_STREAM = os.environ.get("SEAMVOL_ONE_CONSOLE_STREAM", "")
FAULT_SHIM = os.environ.get("SEAMVOL_FAULT_SHIM", "")
# The program linked against the shared C library, for the shim to stand in front of.
PRELOADABLE = os.environ.get("SEAMVOL_PRELOADABLE", "")
SANITIZED = os.environ.get("SEAMVOL_SANITIZED", "") == "1"
# A program under an emulator starts slower, the more so on a loaded machine.
TIMEOUT = 90 if EMULATOR else 30
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"

BANNER_AND_CREDIT = (
    b" -SEAMVOL.EXE 1.0\r\n"
    b"  Joins numbered part files back into one, by the seamvol developers\r\n"
    b"\r\n"
)


def places_from_readme() -> dict:
    """The failure places of the README's table, by call and step: "1000:0" + CC + S."""
    calls, steps = {}, {}
    in_table = False
    for line in README.read_text().splitlines():
        if line.startswith("| `CC` | Call | `S` | Step |"):
            in_table = True
            continue
        if in_table and not line.startswith("|"):
            break
        cells = [cell.strip().replace("`", "") for cell in line.strip("|").split("|")]
        if not in_table or cells[0].startswith("---"):
            continue
        if cells[0]:
            calls[cells[1]] = cells[0]
        steps[cells[3]] = cells[2]
    return {(call, step): f"1000:0{cc}{s}" for call, cc in calls.items() for step, s in steps.items()}


# Every failure place the end-to-end tests name, from the one table users read.
PLACES = places_from_readme()


def place(call: str, step: str) -> str:
    """The place of a step of a call, in the README's words (without backticks)."""
    return PLACES[(call, step)]


def report(text: str, at: str) -> bytes:
    """The fatal error report for an error text and a failure place."""
    return f"\r\n{text} in module SEAMVOL  at address {at}\r\n".encode()


def pattern(size: int, seed: int = 0) -> bytes:
    """Bytes that differ from one position to the next, so a misplaced byte shows."""
    return bytes((i * 7 + seed * 13 + i // 251) % 256 for i in range(size))


class Run:
    def __init__(self, completed: subprocess.CompletedProcess):
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.status = completed.returncode


class JoinTestCase(unittest.TestCase):
    """Each test gets a fresh directory to run seamvol in."""

    def setUp(self):
        self.assertTrue(SEAMVOL and os.access(SEAMVOL, os.X_OK), "set SEAMVOL to the built program")
        self._tmp = tempfile.TemporaryDirectory(prefix="seamvol-e2e-")
        self.dir = pathlib.Path(self._tmp.name)

    def tearDown(self):
        for path in self.dir.rglob("*"):
            if path.is_dir() and not path.is_symlink():
                path.chmod(0o755)
        self._tmp.cleanup()

    def write(self, name: str, data: bytes, mode: int | None = None) -> pathlib.Path:
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        if mode is not None:
            path.chmod(mode)
        return path

    def files(self) -> dict:
        """Every entry of the directory tree, with its bytes (None for what is not a file)."""
        found = {}
        for path in sorted(self.dir.rglob("*")):
            key = str(path.relative_to(self.dir))
            found[key] = path.read_bytes() if path.is_file() and not path.is_fifo() else None
        return found

    def seamvol(self, *args: str, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                preexec_fn=None, prefix=(), cwd=None, env=None) -> Run:
        program = program_for_anyone() if prefix else SEAMVOL
        if env is not None and "LD_PRELOAD" in env:
            program = PRELOADABLE
        for _ in range(WINE_STARTS):
            completed = subprocess.run(
                [*prefix, *EMULATOR, program, *args], cwd=cwd or self.dir, stdin=stdin,
                stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec_fn, timeout=TIMEOUT,
                check=False, env=env)
            run = Run(completed)
            if not wine_failed_to_start(run):
                break
        self.assertFalse(wine_failed_to_start(run),
                         f"wine failed to start the program {WINE_STARTS} times in a row "
                         "(status 1, nothing written): no result of the program")
        self.assertEqual(run.stderr, b"", emulator_said(run.stderr))
        return run


# A loaded machine now and then has wine fail to start a program. The program never started,
# so nothing was touched, and it is started again.
WINE_STARTS = 3


def wine_failed_to_start(run: Run) -> bool:
    """No end of seamvol has status 1, and every end writes: status 1 with nothing written is
    wine's own failure to start it."""
    return ON_WINE and run.status == 1 and not run.stdout and not run.stderr


def emulator_said(stderr: bytes) -> str:
    """Why bytes on the standard error are no output of the program, which never writes there:
    under an emulator they are most likely its own, a failure to start the program among them."""
    if EMULATOR and stderr:
        return (f"{pathlib.Path(EMULATOR[-1]).name} wrote to the standard error, so the run "
                f"may be its failure rather than the program's: {stderr[-500:]!r}")
    return "nothing ever goes to the standard error"


def wine_in_locale(locale: str) -> dict:
    """The environment under which wine takes the code pages of a Unix locale ("ja_JP" gives 932,
    "hi_IN" UTF-8), made here with localedef, since a fresh machine has none but C."""
    global _LOCALES
    if _LOCALES is None:
        _LOCALES = tempfile.mkdtemp(prefix="seamvol-locales-")
        atexit.register(shutil.rmtree, _LOCALES, True)
    made = os.path.join(_LOCALES, f"{locale}.UTF-8")
    if not os.path.isdir(made):
        subprocess.run(["localedef", "-i", locale, "-f", "UTF-8", made], check=True,
                       capture_output=True, timeout=120)
    return {**os.environ, "LOCPATH": _LOCALES, "LANG": f"{locale}.UTF-8", "LC_ALL": ""}


_LOCALES = None


def host_path(path) -> str:
    """A path on this machine as the program under test names it: under wine, on drive Z:."""
    return "Z:" + str(path).replace("/", "\\") if ON_WINE else str(path)


def needs_fault_shim(test):
    """A test that preloads the host-fault shim into the program, which only a native Linux build
    can take."""
    if ON_WINE:
        reason = "Windows build: the host-fault shim is a Linux library"
    elif UNDER_QEMU:
        reason = "under qemu: the host-fault shim is not preloaded into an emulated program"
    else:
        reason = "set SEAMVOL_FAULT_SHIM and SEAMVOL_PRELOADABLE for the host-fault shim"
    return unittest.skipUnless(FAULT_SHIM and PRELOADABLE, reason)(test)


def not_on_wine(reason: str):
    """Skips a test of the Windows build under wine, saying why."""
    return unittest.skipIf(ON_WINE, f"under wine: {reason}")


def only_on_wine(reason: str):
    """A test of what only the Windows build can show."""
    return unittest.skipUnless(ON_WINE, f"Windows build only: {reason}")


def limit_file_size(limit: int):
    """For the child, as `ulimit -f` in a shell: files may grow to `limit` bytes. SIGXFSZ keeps
    its default action, which ends the process unless the program sees to it."""
    import resource

    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return apply


def with_faults(mode: str, report_path: pathlib.Path) -> dict:
    """The environment that loads the host-fault shim into the program."""
    env = dict(os.environ, LD_PRELOAD=FAULT_SHIM, SEAMVOL_FAULTS=mode,
               SEAMVOL_FAULTS_REPORT=str(report_path))
    # The shim is not instrumented; the sanitizers' runtime need not come first.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def faults_given(report_path: pathlib.Path) -> dict:
    """How many faults the shim gave each function, from its report."""
    counts = {}
    for line in report_path.read_text().splitlines():
        name, count = line.split()
        counts[name] = int(count)
    return counts


UNPRIVILEGED = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--")


def program_for_anyone() -> str:
    """A copy of the program that any user can run, wherever the build tree lies."""
    global _SHARED_COPY
    if _SHARED_COPY is None:
        directory = tempfile.mkdtemp(prefix="seamvol-bin-")
        os.chmod(directory, 0o755)
        _SHARED_COPY = os.path.join(directory, "seamvol")
        shutil.copy2(SEAMVOL, _SHARED_COPY)
        os.chmod(_SHARED_COPY, 0o755)
        atexit.register(shutil.rmtree, directory, True)
    return _SHARED_COPY


_SHARED_COPY = None
