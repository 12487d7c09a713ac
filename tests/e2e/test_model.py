"""The built program on real files against the model of what it must do: a fixed, seeded set of
random layouts (parts present, missing, empty, in three spellings, read-only, directories and
FIFOs at part names, long and dotted folders, typed case and extensions), each run on a pipe and
on a terminal, every output compared whole: the console bytes, the exit status, the error and its
place, and every file left with its bytes."""

import concurrent.futures
import os
import pathlib
import pty
import random
import re
import select
import subprocess
import termios
import time
import unittest

from harness import EMULATOR, ON_WINE, SEAMVOL, TIMEOUT, JoinTestCase, host_path, pattern

MODEL = os.environ.get("SEAMVOL_MODEL", "")
RUN_EACH = os.environ.get("SEAMVOL_RUN_EACH", "")
LAYOUTS = 300
PROMPT = b"Hit any key to return to system"
REPORT = re.compile(rb"\r\n[^\r\n]* in module SEAMVOL  at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n")

SPELLINGS = ["DEMO.KR", "demo.kr", "Demo.Kr"]
LENGTHS = [0, 1, 31, 32, 33, 100, 16383, 16384, 16385, 16416, 40000]
# Where "Now processing", the finish, the refusal and the missing first part meet column 80.
FOLDER_LENGTHS = [34, 35, 44, 45, 50, 51, 52, 56, 57, 58, 76, 100, 116, 117, 118]
FOLDERS = ["", "", "", "Photos 2023.05.01", "a+b [1]", "Documents.old", "sub"]
TYPED = ["demo", "DEMO", "Demo.Kr1", "demo.kr1", "DEMO.KR1", "demo.txt", "  demo  ", "demo.krz"]
# Characters of more than one byte: one that takes a column, a wide one, a letter and its
# combining mark. Their bytes and their columns differ.
UTF8_CHARACTERS = ["\u00e9", "\u30c7", "e\u0301"]
SPECIAL = ["ABCDEFGHI", ".KR1", "de*o", "Q:demo", "Missing.Old.Folder/demo", "nosuch/demo",
           "sub/../demo", "--help", "--version"]
# Own names of characters of more than one byte, which a host of UTF-8 names counts by
# character: 8 characters in 9 bytes, and 9; three wide characters, and five (10 columns); a
# letter and its combining accent among 8 characters in 10 bytes.
UTF8_NAMES = ["donn\u00e9es1", "donn\u00e9es12", "\u30c7\u30fc\u30bf",
              "\u30c7\u30fc\u30bf\u30c7\u30fc", "de\u0301mo1234"]


def encoded(data: bytes) -> str:
    """Bytes as the model's texts write them: blanks, controls, % and non-ASCII as %XX."""
    return "".join(chr(b) if 0x20 < b < 0x7F and b != 0x25 else f"%{b:02X}" for b in data) or "-"


def fnv1a(data: bytes) -> str:
    value = 14695981039346656037
    for byte in data:
        value = ((value ^ byte) * 1099511628211) % (1 << 64)
    return f"{value:x}"


class Layout:
    """One random layout: its files, relative to the folder it is run in, and the command."""

    def __init__(self, rng: random.Random):
        self.files = {}  # relative path: (length, seed, read-only) or "directory" or "fifo"
        self.directories = []
        if rng.random() < 0.12:
            self.command = rng.choice(SPECIAL + ([] if ON_WINE else UTF8_NAMES))
            folder = ""
        else:
            folder = rng.choice(FOLDERS)
            if rng.random() < 0.3:
                # One letter has an 8.3 form, which the full name's 129 characters count; with
                # two dots it has none and counts whole.
                length = rng.choice(FOLDER_LENGTHS)
                folder = rng.choice(["f" * length, "f" * (length - 4) + ".d.d"])
                if not ON_WINE and rng.random() < 0.4:
                    # Where the name meets column 80 on the screen, or before the dots.
                    at = min(rng.choice([77, 78, 79, 80]), len(folder) - 5)
                    folder = folder[:at] + rng.choice(UTF8_CHARACTERS) + folder[at:]
            separator = rng.choice(["/", "\\"])
            self.command = (folder + separator if folder else "") + rng.choice(TYPED)
        if folder:
            self.directories.append(folder)
        prefix = folder + "/" if folder else ""
        for number in range(1, rng.randrange(13)):
            name = prefix + rng.choice(SPELLINGS) + str(number)
            kind = rng.random()
            if kind < 0.04:
                self.directories.append(name)
            elif kind < 0.07 and not ON_WINE:
                self.files[name] = "fifo"
            else:
                self.files[name] = (rng.choice(LENGTHS), number, kind > 0.93)
        joined = rng.random()
        if joined < 0.06:
            self.files[prefix + "DEMO.KRZ"] = (15, 77, False)
        elif joined < 0.12:
            self.files[prefix + "DEMO.KRZ"] = (0, 0, joined < 0.09)
        elif joined < 0.18:
            self.files[prefix + "demo.krz"] = (0, 0, False)
        # The locale a terminal is set up for, which tells the program whether it shows UTF-8.
        self.locale = rng.choice(["C.UTF-8", "C"])

    def lay_out(self, where: pathlib.Path):
        where.mkdir()
        for directory in self.directories:
            (where / directory).mkdir(parents=True, exist_ok=True)
        for name, what in self.files.items():
            if what == "fifo":
                os.mkfifo(where / name)
                continue
            length, seed, read_only = what
            (where / name).write_bytes(pattern(length, seed))
            if read_only:
                (where / name).chmod(0o444)

    def model_text(self, where: pathlib.Path, on_terminal: bool) -> str:
        working = "/".join(encoded(part.encode()) for part in where.parts[1:])
        console = "console" if on_terminal else "redirected"
        lines = [f"working-directory {working}", f"command {encoded(self.command.encode())}",
                 f"stdout {console}", f"stdin {console}"]
        if not ON_WINE:
            lines.append("names utf-8")
        if on_terminal and self.locale.endswith("UTF-8"):
            lines.append("console utf-8")
        for directory in self.directories:
            lines.append(f"directory {working}/{encoded(directory.encode())}")
        for name, what in self.files.items():
            path = f"{working}/{encoded(name.encode())}"
            if what == "fifo":
                lines.append(f"device {path}")
            else:
                length, seed, read_only = what
                lines.append(f"file {path} {length} {seed}" + (" read-only" if read_only else ""))
        return "\n".join(lines) + "\nend\n"


def outcome(where: pathlib.Path, status: int, console: bytes) -> str:
    """What the real run left, in the model's words (without the room a file takes)."""
    reports = REPORT.findall(console)
    lines = [f"status {status}",
             f"error {status} at {reports[-1].decode()}" if status and reports else
             ("error none" if not status else f"error {status} at ?"),
             f"console {encoded(console)}"]
    working = "/".join(encoded(part.encode()) for part in where.parts[1:])
    for path in sorted(where.rglob("*"), key=lambda p: encoded(str(p.relative_to(where)).encode())):
        name = f"{working}/{encoded(str(path.relative_to(where)).encode())}"
        if path.is_fifo():
            lines.append(f"device {name}")
        elif path.is_dir():
            lines.append(f"directory {name}")
        else:
            data = path.read_bytes()
            read_only = "" if path.stat().st_mode & 0o200 else " read-only"
            lines.append(f"file {name} length={len(data)} fnv={fnv1a(data)}{read_only}")
    return "\n".join(lines)


def model_outcomes(texts: list) -> list:
    """The model's outcome of each layout, from one run of its command."""
    done = subprocess.run([*EMULATOR, MODEL], input="".join(texts).encode(), capture_output=True,
                          timeout=TIMEOUT * 4, check=False)
    if done.returncode != 0 or done.stderr:
        raise AssertionError(f"the model's command {started_by()}failed with {done.returncode}: "
                             f"{done.stdout[-2000:]!r} {done.stderr[-2000:]!r}")
    lines = done.stdout.decode().splitlines()
    outcomes, current = [], []
    for line in lines:
        if line == "end":
            outcomes.append("\n".join(current))
            current = []
        else:
            current.append(re.sub(r" room=\d+", "", line))
    return outcomes


def started_by() -> str:
    """Who started a program whose standard error has bytes: the emulator may have failed to."""
    return f"(started by {EMULATOR[0]}, which may itself have failed) " if EMULATOR else ""


def on_a_pipe(where: pathlib.Path, command: str) -> tuple:
    done = subprocess.run([*EMULATOR, SEAMVOL, command], cwd=where, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=TIMEOUT * 4, check=False)
    if done.stderr:
        raise AssertionError(f"the program {started_by()}wrote to the standard error, which it "
                             f"never does: {done.stderr!r}")
    return done.returncode, done.stdout


def on_pipes_in_one_start(directory: pathlib.Path, runs: list) -> list:
    """Every run (a folder and a command) made by one program that wine starts once, each with
    its output on a file: under wine every start of a program is a start of wine, which a loaded
    machine now and then fails at."""
    outputs = [directory / f"run-{n:03}.out" for n in range(len(runs))]
    listing = directory / "runs.txt"
    listing.write_text("".join(f"{host_path(where)}\t{host_path(output)}\t{command}\n"
                               for (where, command), output in zip(runs, outputs)),
                       encoding="utf-8")
    done = subprocess.run([*EMULATOR, RUN_EACH, host_path(listing), host_path(SEAMVOL)],
                          stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=TIMEOUT * len(runs), check=False)
    if done.returncode != 0 or done.stderr:
        raise AssertionError(f"wine did not make the runs ({RUN_EACH} ended with status "
                             f"{done.returncode}): {done.stderr[-500:]!r}")
    return [(int(output.with_name(output.name + ".status").read_text()), output.read_bytes())
            for output in outputs]


def on_a_terminal(where: pathlib.Path, command: str, locale: str) -> tuple:
    """Runs the program with both standard streams on a terminal set up for the locale,
    answering a key pause."""
    master, slave = pty.openpty()
    settings = termios.tcgetattr(slave)
    settings[1] &= ~termios.OPOST
    settings[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, settings)
    process = subprocess.Popen([*EMULATOR, SEAMVOL, command], cwd=where, stdin=slave, stdout=slave,
                               stderr=subprocess.PIPE, start_new_session=True,
                               env=dict(os.environ, LC_ALL=locale))
    output, last_key = b"", 0.0
    deadline = time.monotonic() + TIMEOUT * 4
    try:
        while time.monotonic() < deadline:
            if select.select([master], [], [], 0.02)[0]:
                output += os.read(master, 65536)
            # The pause discards keys typed before it waits: a key is typed until one ends it.
            if PROMPT in output and time.monotonic() - last_key > 0.2:
                os.write(master, b"x")
                last_key = time.monotonic()
            if process.poll() is not None and not select.select([master], [], [], 0)[0]:
                break
        status = process.wait(TIMEOUT)
        if errors := process.stderr.read():
            raise AssertionError(f"the program {started_by()}wrote to the standard error, which "
                                 f"it never does: {errors!r}")
        return status, output
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stderr.close()
        os.close(master)
        os.close(slave)


class RandomLayoutsAgainstTheModel(JoinTestCase):
    def setUp(self):
        super().setUp()
        self.assertTrue(MODEL, "set SEAMVOL_MODEL to the model's command")

    def compare(self, seed: int, on_terminal: bool):
        rng = random.Random(seed)
        layouts = [Layout(rng) for _ in range(LAYOUTS)]
        places = [self.dir / f"layout-{n:03}" for n in range(LAYOUTS)]
        for layout, where in zip(layouts, places):
            layout.lay_out(where)
        expected = model_outcomes([layout.model_text(where, on_terminal)
                                   for layout, where in zip(layouts, places)])
        self.assertEqual(len(expected), LAYOUTS)
        def run(where: pathlib.Path, layout: Layout) -> tuple:
            if on_terminal:
                return on_a_terminal(where, layout.command, layout.locale)
            return on_a_pipe(where, layout.command)

        if ON_WINE and not on_terminal:
            results = on_pipes_in_one_start(self.dir, [(where, layout.command)
                                                       for layout, where in zip(layouts, places)])
        else:
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                results = list(pool.map(lambda pair: run(pair[1], pair[0]),
                                        zip(layouts, places)))
        for n, (layout, where, (status, console)) in enumerate(zip(layouts, places, results)):
            with self.subTest(layout=n, command=layout.command):
                # No end of seamvol has status 1; with no output it is wine's own failure.
                self.assertFalse(ON_WINE and status == 1 and not console,
                                 "wine failed to start the program (status 1, nothing written)")
                self.assertEqual(outcome(where, status, console), expected[n],
                                 layout.model_text(where, on_terminal))

    def test_random_layouts_on_a_pipe_end_as_the_model_says(self):
        self.compare(2026, on_terminal=False)

    @unittest.skipIf(ON_WINE, "under wine: on a terminal wine draws a console of its own, with "
                              "escape sequences around every piece")
    def test_random_layouts_on_a_terminal_end_as_the_model_says(self):
        self.compare(1225, on_terminal=True)


if __name__ == "__main__":
    unittest.main()
