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

from harness import (EMULATOR, FAULT_SHIM, ON_WINE, PRELOADABLE, SEAMVOL, TIMEOUT, JoinTestCase,
                     host_path, pattern, wine_in_locale)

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
SPECIAL = ["ABCDEFGHI", ".KR1", "de*o", "Q:demo", "C:demo", "Missing.Old.Folder/demo",
           "nosuch/demo",
           "sub/../demo", "--help", "--version"]
# Names of devices on Windows, with an extension and in any case too; on Linux plain names.
DEVICE_NAMES = ["CON", "nul.kr1", "Aux.txt", "prn", "COM1", "lpt1.txt", "COM9.KR1", "LPT3"]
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


# The forms that ask for help or the version, and no name at all (None: no word).
HELP_FORMS = ["-h", "/?", "-?", "--help", "--version"]
# A control character in the name, typed and in a folder that is there.
CONTROL_NAMES = ["de\tmo", "demo\x01", "ctl\x07dir/demo"]
# A folder many levels down, which every level's lookup and the 129 characters meet.
DEEP = "/".join(f"level{n}" for n in range(1, 9))
BIG_LENGTHS = [70000, 100000]
# What the real runs are started under, on a pipe and on a terminal: created files get the
# owner's read and write whatever the umask takes away, the rest as it leaves it.
UMASKS = {False: 0o277, True: 0o027}
ERRNO_FAULTS = {"EIO": (5, "data-error"), "EACCES": (13, "access-refused"),
                "ENOSPC": (28, "disk-full")}


def reads_of(length: int, later: bool) -> list:
    """The host's reads of a part of this length, each by the copier's read it belongs to in the
    model's words: the header of a later part, each chunk sized to what is left, and the one-byte
    end probe when a chunk came short of 16384 bytes. A header that comes short is read on for
    the rest until the host gives nothing: two reads of the host."""
    reads, position, chunk, chunks = [], 0, 16384, 0
    if later:
        reads += [("header-read", 0)] * (2 if length < 32 else 1)
        position = min(length, 32)
    while True:
        chunk = min(chunk, length - position)
        if chunk > 0:
            chunks += 1
            reads.append(("chunk-read", chunks))
            position += chunk
        if chunk < 16384:
            reads.append(("end-probe", 0))
            return reads


def writes_of(length: int, later: bool) -> int:
    """The chunk writes a part of this length makes into the joined file."""
    return sum(1 for operation, _ in reads_of(length, later) if operation == "chunk-read")


class Layout:
    """One random layout: its files, relative to the folder it is run in, and the command."""

    def __init__(self, rng: random.Random, where: pathlib.Path, on_medium: bool = False,
                 utf8_page: bool = False):
        self.files = {}  # relative path: (length, seed, read-only) or "directory" or "fifo"
        self.directories = []
        # Links, relative path to the name they lead to in a folder beside the layout's own,
        # where the file of the layout's entry stands, if any ("nowhere": a link that leads
        # nowhere); and a folder of the command that is a link to one laid out there.
        self.links = {}
        self.folder_link = ""
        self.fault = None  # (call, file name, number, errno name), with the model's event
        self.event = ""
        self.console_refuses = False
        self.stdout_terminal = self.stdin_terminal = True
        # On a medium made in the test, only what every medium can hold and tell: no links, no
        # control characters, no faults, and neither the room nor the mode compared.
        self.on_medium = on_medium
        linux = not ON_WINE
        extras = linux and not on_medium
        # Names of characters of more than one byte: every one on Linux, under wine only in the
        # UTF-8 code page, which holds them all.
        self.utf8_page = utf8_page
        non_ascii = linux or utf8_page
        # The command's words; none at all is the no-name run.
        self.words = None
        choice = rng.random()
        folder = ""
        if choice < 0.12:
            self.words = [rng.choice(SPECIAL + DEVICE_NAMES + (UTF8_NAMES if non_ascii else []))]
        elif choice < 0.16:
            self.words = rng.choice([[form] for form in HELP_FORMS] + ([[], [""]] if linux else []))
        elif choice < 0.18 and extras:
            self.words = [rng.choice(CONTROL_NAMES)]
            if "/" in self.words[0]:
                folder = self.words[0].rsplit("/", 1)[0]
        else:
            folder = rng.choice(FOLDERS + ([DEEP] if linux else [])
                                + (["r\u00e9sum\u00e9", "\u30c7\u30fc\u30bf"] if non_ascii else []))
            if rng.random() < 0.3:
                # One letter has an 8.3 form, which the full name's 129 characters count; with
                # two dots it has none and counts whole.
                length = rng.choice(FOLDER_LENGTHS)
                folder = rng.choice(["f" * length, "f" * (length - 4) + ".d.d"])
                if non_ascii and rng.random() < 0.4:
                    # Where the name meets column 80 on the screen, or before the dots.
                    at = min(rng.choice([77, 78, 79, 80]), len(folder) - 5)
                    folder = folder[:at] + rng.choice(UTF8_CHARACTERS) + folder[at:]
            separator = rng.choice(["/", "\\"])
            typed = (folder + separator if folder else "") + rng.choice(TYPED)
            # An absolute name, from the root of the current drive: the working directory's own
            # components then count in the 129 characters.
            if rng.random() < 0.08:
                typed = (rng.choice(["", "Z:"]) + str(where).replace("/", "\\") + "\\"
                         if ON_WINE else str(where) + "/") + typed
            self.words = [typed]
            if folder and extras and rng.random() < 0.08:
                self.folder_link = folder.split("/")[0]
        if folder:
            self.directories.append(folder)
        prefix = folder + "/" if folder else ""
        for number in range(1, rng.randrange(13)):
            if rng.random() < 0.06:
                continue  # a gap: no file at all at this number
            spellings = [rng.choice(SPELLINGS)]
            if linux and rng.random() < 0.06:
                # Two spellings of one number: the run keeps to the one set part 1 began.
                spellings.append(rng.choice([s for s in SPELLINGS if s != spellings[0]]))
            for spelling in spellings:
                name = prefix + spelling + str(number)
                kind = rng.random()
                if kind < 0.04:
                    self.directories.append(name)
                elif kind < 0.07 and linux:
                    self.files[name] = "fifo"
                else:
                    length = rng.choice(BIG_LENGTHS if rng.random() < 0.03 else LENGTHS)
                    self.files[name] = (length, number, kind > 0.93)
                    # A link to the part's file, empty or not, or one that leads nowhere.
                    if extras and rng.random() < 0.05:
                        self.links[name] = f"part-{number}-{spelling}"
                        if rng.random() < 0.2:
                            self.files[name] = "nowhere"
        joined = rng.random()
        if joined < 0.06:
            self.files[prefix + "DEMO.KRZ"] = (15, 77, False)
        elif joined < 0.12:
            self.files[prefix + "DEMO.KRZ"] = (0, 0, joined < 0.09)
        elif joined < 0.18:
            self.files[prefix + "demo.krz"] = (0, 0, False)
        elif joined < 0.21:
            self.directories.append(prefix + "DEMO.KRZ")
        elif joined < 0.23 and linux:
            self.files[prefix + "DEMO.KRZ"] = "fifo"
        elif joined < 0.27 and extras:
            # A link at the joined file's name to a file with content, to an empty one, or one
            # that leads nowhere.
            self.files[prefix + "DEMO.KRZ"] = rng.choice([(40, 78, False), (0, 0, False),
                                                          "nowhere"])
            self.links[prefix + "DEMO.KRZ"] = "joined"
        # The locale a terminal is set up for, which tells the program whether it shows UTF-8.
        self.locale = rng.choice(["C.UTF-8", "C"])
        # The console: a pipe whose writes are all refused, or one stream alone on a terminal.
        streams = rng.random()
        if extras and streams < 0.08:
            self.console_refuses = True
        elif streams < 0.14:
            self.stdin_terminal = False
        elif streams < 0.2:
            self.stdout_terminal = False
        if FAULT_SHIM and PRELOADABLE and not on_medium and rng.random() < 0.2:
            self.choose_fault(rng, prefix)

    @property
    def command(self) -> str:
        return " ".join(self.words)

    def choose_fault(self, rng: random.Random, prefix: str):
        """A host fault at a call of a part the run may copy, the model's event with it: only a
        part alone at its number, read as a file of its own (not through a link)."""
        numbers = {}
        for name, what in self.files.items():
            if name.startswith(prefix) and "/" not in name[len(prefix):] and \
                    name[len(prefix):-1].upper() == "DEMO.KR" and name[-1].isdigit():
                numbers.setdefault(int(name[-1]), []).append(name)
        for name in self.directories:
            if name.startswith(prefix) and name[len(prefix):-1].upper() == "DEMO.KR" and \
                    name[-1].isdigit():
                numbers.setdefault(int(name[-1]), []).append(name)
        candidates = [names[0] for names in numbers.values()
                      if len(names) == 1 and isinstance(self.files.get(names[0]), tuple)
                      and names[0] not in self.links and self.files[names[0]][0] > 0
                      and not self.folder_link]
        call = rng.choice(["read", "write", "close", "open", "listing"])
        # A link that leads nowhere at a name the run looks at has the folder listed: the
        # listing's fault is given there more often.
        if "nowhere" in self.files.values() and rng.random() < 0.5:
            call = "listing"
        errno_name = rng.choice(list(ERRNO_FAULTS))
        errno, fault = ERRNO_FAULTS[errno_name]
        if call == "listing":
            self.fault = ("listing", "", 0, "EIO")
            self.event = "event listing part=1 fault=data-error"
            return
        if not candidates:
            return
        name = rng.choice(candidates)
        length, _, read_only = self.files[name]
        number = int(name[-1])
        later = number > 1
        own = name[len(prefix):]
        if call == "read":
            at = rng.randrange(len(reads_of(length, later))) + 1
            operation, chunk = reads_of(length, later)[at - 1]
            chunk_word = f" chunk={chunk}" if chunk else ""
            self.event = f"event {operation} part={number}{chunk_word} fault={fault}"
        elif call == "write":
            if writes_of(length, later) == 0:
                return
            at = rng.randrange(writes_of(length, later)) + 1
            self.event = f"event chunk-write part={number} chunk={at} fault={fault}"
        elif call == "close":
            at, errno_name, errno = 1, "EIO", 5
            self.event = f"event part-close part={number} fault=data-error"
        else:
            if read_only:
                return
            at, errno_name, errno = 1, "EIO", 5
            self.event = f"event open part={number} fault=data-error"
        self.fault = (call, own, at, errno)

    def fault_environment(self) -> dict:
        """The environment that has the shim give the layout's fault."""
        call, name, at, errno = self.fault
        if call == "listing":
            faults = {"SEAMVOL_FAULTS": "listing_io"}
        else:
            faults = {"SEAMVOL_FAULTS": "call_error", "SEAMVOL_FAULTS_CALL": call,
                      "SEAMVOL_FAULTS_NAME": name, "SEAMVOL_FAULTS_AT": str(at),
                      "SEAMVOL_FAULTS_ERRNO": str(errno)}
        environment = dict(os.environ, LD_PRELOAD=FAULT_SHIM, **faults)
        environment.pop("SEAMVOL_FAULTS_REPORT", None)
        # The shim is not instrumented; the sanitizers' runtime need not come first.
        environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + \
            ":verify_asan_link_order=0"
        return environment

    def lay_out(self, where: pathlib.Path):
        where.mkdir()
        outside = where.with_name(where.name + "-targets")
        outside.mkdir()
        if self.folder_link:
            # The folder named in the command is a link to one laid out elsewhere.
            (outside / "folder").mkdir()
            (where / self.folder_link).symlink_to(outside / "folder")
        for directory in self.directories:
            (where / directory).mkdir(parents=True, exist_ok=True)
        for name, what in self.files.items():
            if what == "fifo":
                os.mkfifo(where / name)
                continue
            path = where / name
            if name in self.links:
                path = outside / self.links[name]
                (where / name).symlink_to(path)
            if what == "nowhere":
                continue
            length, seed, read_only = what
            path.write_bytes(pattern(length, seed))
            if read_only:
                path.chmod(0o444)

    def model_text(self, where: pathlib.Path, on_terminal: bool) -> str:
        working = working_of(where)
        stdout = "console" if on_terminal and self.stdout_terminal else "redirected"
        stdin = "console" if on_terminal and self.stdin_terminal else "redirected"
        command = windows_quoted(self.command) if ON_WINE else self.command
        lines = [f"working-directory {'/'.join(encoded(p.encode()) for p in where.parts[1:])}",
                 f"command {encoded(command.encode())}", f"stdout {stdout}", f"stdin {stdin}"]
        if ON_WINE:
            # Wine's drives: the Linux root is Z:, where the run is; C: is the prefix's own,
            # its current directory the root, as for a drive the process never went to.
            lines += ["host windows", "working-drive Z", "drive C"]
            if self.utf8_page:
                lines.append("code-page 65001")
        else:
            lines.append("names utf-8")
        if stdout == "console" and self.locale.endswith("UTF-8"):
            lines.append("console utf-8")
        if self.console_refuses and not on_terminal:
            lines.append("console refuses")
        if not ON_WINE and not self.on_medium:
            lines.append(f"umask {UMASKS[on_terminal]:o}")
        if self.fault and not on_terminal:
            lines.append(self.event)
        targets = working_of(where.with_name(where.name + "-targets"))
        lines.append(f"directory {targets}")

        def place(name: str) -> str:
            """Where the entry at the name stands: through the folder link, beside the layout."""
            if self.folder_link and (name + "/").startswith(self.folder_link + "/"):
                return f"{targets}/folder" + encoded_path(name[len(self.folder_link):])
            return f"{working}/{encoded_path(name)}"

        if self.folder_link:
            lines += [f"directory {targets}/folder",
                      f"link {working}/{encoded_path(self.folder_link)} {targets}/folder"]
        # Every folder a name passes through is there, each level of a deep one too.
        folders = {"/".join(path.split("/")[:depth]) for path in [*self.directories, *self.files]
                   for depth in range(1, path.count("/") + 1)}
        for directory in sorted(folders | set(self.directories)):
            if directory != self.folder_link:
                lines.append(f"directory {place(directory)}")
        for name, what in self.files.items():
            path = place(name)
            if name in self.links:
                lines.append(f"link {path} {targets}/{encoded_path(self.links[name])}")
                path = f"{targets}/{encoded_path(self.links[name])}"
            if what == "fifo":
                lines.append(f"device {path}")
            elif what != "nowhere":
                length, seed, read_only = what
                lines.append(f"file {path} {length} {seed}" + (" read-only" if read_only else ""))
        return "\n".join(lines) + "\nend\n"

    def described(self) -> str:
        """What the layout's text leaves out: the links, the host fault, the console."""
        return "".join([f"link {name} -> {target}\n" for name, target in self.links.items()] +
                       ([f"folder link {self.folder_link}\n"] if self.folder_link else []) +
                       ([f"fault {self.fault}\n"] if self.fault else []) +
                       ([f"words {self.words}\n"]))


def entries(where: pathlib.Path):
    """Every entry below the folder; a link is an entry of its own, not followed."""
    for path in sorted(where.iterdir()):
        yield path
        if path.is_dir() and not path.is_symlink():
            yield from entries(path)


def encoded_path(path: str) -> str:
    return "/".join(encoded(part.encode()) if part else "" for part in path.split("/"))


def model_path(path: pathlib.Path) -> str:
    """A path on this machine in the model's words, from the root of its drive."""
    return working_of(path)


def working_of(where: pathlib.Path) -> str:
    """The folder's path in the model's words, on its drive: under wine Z:, the Linux root."""
    return ("Z:/" if ON_WINE else "") + "/".join(encoded(part.encode()) for part in where.parts[1:])


def windows_quoted(word: str) -> str:
    """The word as the command line a Windows program gets has it, quoted where it must be, as
    the helper that runs each quotes it."""
    if word and not any(c in word for c in " \t\n\v\""):
        return word
    text, backslashes = '"', 0
    for c in word:
        if c == "\\":
            backslashes += 1
            continue
        text += "\\" * (backslashes * 2 + 1 if c == '"' else backslashes) + c
        backslashes = 0
    return text + "\\" * (backslashes * 2) + '"'



def outcome(where: pathlib.Path, status: int, console: bytes, layout: Layout,
            created: set) -> str:
    """What the real run left, in the model's words: the room a file takes is its length where
    the medium holds no more than the blocks that length needs (and one of the medium's own),
    and the files the model says the run created have their mode told."""
    reports = REPORT.findall(console)
    lines = [f"status {status}",
             f"error {status} at {reports[-1].decode()}" if status and reports else
             ("error none" if not status else f"error {status} at ?"),
             f"console {encoded(console)}"]
    beside = where.with_name(where.name + "-targets")
    found = [*entries(where), beside, *entries(beside)]
    for path in sorted(found, key=model_path):
        name = model_path(path)
        if path.is_symlink():
            lines.append(f"link {name} -> {model_path(pathlib.Path(os.readlink(path)))}")
        elif path.is_fifo():
            lines.append(f"device {name}")
        elif path.is_dir():
            lines.append(f"directory {name}")
        else:
            data = path.read_bytes()
            status_of = path.stat()
            read_only = "" if status_of.st_mode & 0o200 else " read-only"
            # ext4 counts a block of the file's extent tree in its blocks too.
            blocks = (-(-len(data) // status_of.st_blksize) + 1) * status_of.st_blksize
            room = len(data) if status_of.st_blocks * 512 <= blocks else status_of.st_blocks * 512
            room_text = "" if layout.on_medium else f" room={room}"
            mode = f" mode={status_of.st_mode & 0o7777:o}" if name in created else ""
            lines.append(f"file {name} length={len(data)} fnv={fnv1a(data)}{room_text}"
                         f"{read_only}{mode}")
    return "\n".join(lines)


def created_files(model: str) -> set:
    """The files the model's outcome says the run created, which it gives with their mode."""
    return {line.split(" ")[1] for line in model.splitlines()
            if line.startswith("file ") and " mode=" in line}


def expected_outcome(model: str, layout: Layout, on_terminal: bool) -> str:
    """The model's outcome with what the run shows of it: no failure place where the console
    took nothing, and on a medium made in the test no room."""
    lines = []
    for line in model.splitlines():
        if layout.on_medium:
            line = re.sub(r" room=\d+", "", line)
        if layout.console_refuses and not on_terminal and line.startswith("error "):
            line = re.sub(r" at .*", " at ?", line)
        lines.append(line)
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
            current.append(line)
    return outcomes


def started_by() -> str:
    """Who started a program whose standard error has bytes: the emulator may have failed to."""
    return f"(started by {EMULATOR[0]}, which may itself have failed) " if EMULATOR else ""


def on_a_pipe(where: pathlib.Path, layout: Layout) -> tuple:
    """Runs the program with its output on a pipe, or on /dev/full, which refuses every write,
    and the layout's host fault given by the preloaded shim."""
    program, environment = (PRELOADABLE, layout.fault_environment()) if layout.fault else \
        (SEAMVOL, None)
    with open(os.devnull if not layout.console_refuses else "/dev/full", "wb") as full:
        done = subprocess.run([*EMULATOR, program, *layout.words], cwd=where,
                              stdin=subprocess.DEVNULL,
                              stdout=full if layout.console_refuses else subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT * 4, check=False,
                              env=environment)
    if done.stderr:
        raise AssertionError(f"the program {started_by()}wrote to the standard error, which it "
                             f"never does: {done.stderr!r}")
    return done.returncode, done.stdout or b""


def on_pipes_in_one_start(directory: pathlib.Path, runs: list, env: dict | None = None) -> list:
    """Every run (a folder and a command) made by one program that wine starts once, each with
    its output on a file: under wine every start of a program is a start of wine, which a loaded
    machine now and then fails at."""
    outputs = [directory / f"run-{n:03}.out" for n in range(len(runs))]
    listing = directory / "runs.txt"
    listing.write_text("".join(f"{host_path(where)}\t{host_path(output)}\t{command}\n"
                               for (where, command), output in zip(runs, outputs)),
                       encoding="utf-8")
    done = subprocess.run([*EMULATOR, RUN_EACH, host_path(listing), host_path(SEAMVOL)],
                          stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=TIMEOUT * len(runs), check=False)
    if done.returncode != 0 or done.stderr:
        raise AssertionError(f"wine did not make the runs ({RUN_EACH} ended with status "
                             f"{done.returncode}): {done.stderr[-500:]!r}")
    return [(int(output.with_name(output.name + ".status").read_text()), output.read_bytes())
            for output in outputs]


def type_ahead(master: int):
    """Keys typed before the program starts, as a user types while the shell is still busy; their
    echo is the shell's time, and is read off before the program's output."""
    os.write(master, b"ab")
    echoed = b""
    deadline = time.monotonic() + TIMEOUT
    while echoed != b"ab" and time.monotonic() < deadline:
        if select.select([master], [], [], 0.1)[0]:
            echoed += os.read(master, 2 - len(echoed))


def on_a_terminal(where: pathlib.Path, layout: Layout) -> tuple:
    """Runs the program with its standard streams on a terminal set up for the locale, or one
    of them alone there and the other on a pipe or the null device, answering a key pause."""
    master, slave = pty.openpty()
    # Echo on, as a shell leaves the terminal; its output taken as the program writes it.
    settings = termios.tcgetattr(slave)
    settings[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, settings)
    type_ahead(master)
    process = subprocess.Popen([*EMULATOR, SEAMVOL, *layout.words], cwd=where,
                               stdin=slave if layout.stdin_terminal else subprocess.DEVNULL,
                               stdout=slave if layout.stdout_terminal else subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True,
                               env=dict(os.environ, LC_ALL=layout.locale))
    output, last_key = b"", 0.0
    deadline = time.monotonic() + TIMEOUT * 4
    try:
        while time.monotonic() < deadline:
            if select.select([master], [], [], 0.02)[0]:
                output += os.read(master, 65536)
            # The pause discards keys typed before it waits: a key is typed until one ends it,
            # which the line end after the prompt shows. None of them may be echoed.
            waiting = PROMPT in output and b"\r\n" not in output.split(PROMPT)[-1]
            if waiting and time.monotonic() - last_key > 0.3:
                os.write(master, b"x")
                last_key = time.monotonic()
            if process.poll() is not None and not select.select([master], [], [], 0)[0]:
                break
        status = process.wait(TIMEOUT)
        if not layout.stdout_terminal:
            output = process.stdout.read()
        if errors := process.stderr.read():
            raise AssertionError(f"the program {started_by()}wrote to the standard error, which "
                                 f"it never does: {errors!r}")
        return status, output
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stderr.close()
        if process.stdout:
            process.stdout.close()
        os.close(master)
        os.close(slave)


class RandomLayoutsAgainstTheModel(JoinTestCase):
    def setUp(self):
        super().setUp()
        self.assertTrue(MODEL, "set SEAMVOL_MODEL to the model's command")

    def compare(self, seed: int, on_terminal: bool, utf8_page: bool = False,
                count: int = LAYOUTS):
        rng = random.Random(seed)
        places = [self.dir / f"layout-{n:03}" for n in range(count)]
        layouts = [Layout(rng, where, utf8_page=utf8_page) for where in places]
        for layout, where in zip(layouts, places):
            layout.lay_out(where)
        expected = model_outcomes([layout.model_text(where, on_terminal)
                                   for layout, where in zip(layouts, places)])
        self.assertEqual(len(expected), count)

        def run(where: pathlib.Path, layout: Layout) -> tuple:
            if on_terminal:
                return on_a_terminal(where, layout)
            return on_a_pipe(where, layout)

        umask = os.umask(UMASKS[on_terminal])
        try:
            if ON_WINE and not on_terminal:
                results = on_pipes_in_one_start(
                    self.dir, [(where, layout.command) for layout, where in zip(layouts, places)],
                    wine_in_locale("hi_IN") if utf8_page else None)
            else:
                with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                    results = list(pool.map(lambda pair: run(pair[1], pair[0]),
                                            zip(layouts, places)))
        finally:
            os.umask(umask)
        for n, (layout, where, (status, console)) in enumerate(zip(layouts, places, results)):
            with self.subTest(layout=n, command=layout.command):
                # No end of seamvol has status 1; with no output it is wine's own failure.
                self.assertFalse(ON_WINE and status == 1 and not console,
                                 "wine failed to start the program (status 1, nothing written)")
                self.assertEqual(outcome(where, status, console, layout,
                                         created_files(expected[n])),
                                 expected_outcome(expected[n], layout, on_terminal),
                                 layout.model_text(where, on_terminal) + layout.described())

    def test_random_layouts_on_a_pipe_end_as_the_model_says(self):
        self.compare(2026, on_terminal=False)

    @unittest.skipUnless(ON_WINE, "the code pages of Windows")
    def test_random_layouts_in_the_utf8_code_page_on_a_pipe_end_as_the_model_says(self):
        # Fewer: every start of wine is slow, and the pipe's runs above take the rest.
        self.compare(65001, on_terminal=False, utf8_page=True, count=LAYOUTS // 3)

    @unittest.skipIf(ON_WINE, "under wine: on a terminal wine draws a console of its own, with "
                              "escape sequences around every piece")
    def test_random_layouts_on_a_terminal_end_as_the_model_says(self):
        self.compare(1225, on_terminal=True)


if __name__ == "__main__":
    unittest.main()
