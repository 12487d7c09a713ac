"""The fatal error report, the exit statuses, the key pause on a terminal and the program end."""

import os
import pathlib
import pty
import select
import signal
import subprocess
import termios
import time
import unittest

from harness import (BANNER_AND_CREDIT, only_on_wine, EMULATOR, FEED_KEYS, ON_WINE, ONE_CONSOLE_STREAM,
                     PRELOADABLE, SEAMVOL, TIMEOUT,
                     UNDER_QEMU,
                     JoinTestCase, faults_given, limit_file_size, needs_fault_shim, not_on_wine,
                     pattern, place, report, with_faults)

PROMPT = b"\r\nHit any key to return to system"
# What runs a Windows program here, without the settings the harness puts before it.
EMULATOR_PROGRAM = next((word for word in EMULATOR if "wine" in word), "")
BAD_NAME = report("Bad file name", place("probe of DEMO.KRZ", "name check"))


class ReportOnRedirectedOutput(JoinTestCase):
    @not_on_wine("a file-size limit is no full disk there: the write fails as a device failure")
    def test_the_report_follows_the_output_before_it(self):
        self.write("DEMO.KR1", pattern(100, 1))
        self.write("DEMO.KR2", pattern(100_000, 2))
        run = self.seamvol("DEMO", preexec_fn=limit_file_size(50_000))
        self.assertEqual(run.stdout,
                         b"\r\nNow processing DEMO.KR1\r\nNow processing DEMO.KR2\r\n"
                         + report("Disk full", place("copying a later part", "chunk write")))
        self.assertEqual(run.status, 61)

    def test_exit_status_of_every_kind_of_end(self):
        def missing_first_part():
            pass

        def joined_exists():
            self.write("DEMO.KRZ", b"x")

        def parts():
            self.write("DEMO.KR1", b"x")

        cases = [("usage", (), None, 0), ("refusal", ("DEMO",), joined_exists, 0),
                 ("first part missing", ("DEMO",), missing_first_part, 0),
                 ("finished", ("DEMO",), parts, 0), ("bad file name", ("ABCDEFGHI",), None, 64),
                 ("path not found", ("NOPE\\DEMO",), None, 76)]
        for what, args, prepare, status in cases:
            with self.subTest(what):
                for path in self.dir.iterdir():
                    path.unlink()
                if prepare:
                    prepare()
                self.assertEqual(self.seamvol(*args).status, status)

    def test_standard_output_on_a_device_that_refuses_every_write(self):
        self.write("DEMO.KR1", b"one")
        with open("/dev/full", "wb") as full:
            self.assertEqual(self.seamvol("DEMO", stdout=full).status, 0)
            self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), b"one")
            self.assertEqual(self.seamvol("ABCDEFGHI", stdout=full).status, 64)

    def test_a_pipe_whose_reader_has_gone_leaves_the_join_complete(self):
        parts = [pattern(100, 1), pattern(100, 2)]
        self.write("DEMO.KR1", parts[0])
        self.write("DEMO.KR2", parts[1])
        reader, writer = os.pipe()
        os.close(reader)
        try:
            run = self.seamvol("DEMO", stdout=writer)
        finally:
            os.close(writer)
        self.assertEqual(run.status, 0)
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), parts[0] + parts[1][32:])

    def test_a_pipe_whose_reader_has_gone_before_any_file_is_touched_ends_the_run_as_usual(self):
        # The usage text and a refused name are the run's first writes of all.
        for words, status in (((), 0), (("ABCDEFGHI",), 64)):
            with self.subTest(words=words):
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    run = self.seamvol(*words, stdout=writer)
                finally:
                    os.close(writer)
                self.assertEqual(run.status, status)
                self.assertEqual(self.files(), {})

    @not_on_wine("wine itself needs the standard streams to start a program")
    def test_started_without_standard_streams_no_message_reaches_a_file(self):
        self.write("DEMO.KR1", pattern(100, 1))
        self.write("DEMO.KR2", pattern(100, 2))

        def close_standard_streams():
            for fd in (0, 1):
                os.close(fd)

        run = self.seamvol("DEMO", stdin=None, stdout=None, preexec_fn=close_standard_streams)
        self.assertEqual(run.status, 0)
        self.assertEqual(self.files(), {"DEMO.KR1": pattern(100, 1), "DEMO.KR2": pattern(100, 2),
                                        "DEMO.KRZ": pattern(100, 1) + pattern(100, 2)[32:]})

    def test_long_names_start_a_line_of_their_own_and_are_never_wrapped(self):
        directories = "\\".join(["AAAAAAAA"] * 8)
        (self.dir / directories.replace("\\", "/")).mkdir(parents=True)
        name = directories + "\\DEMOXYZW.KR1"
        run = self.seamvol(name.removesuffix(".KR1"))
        self.assertEqual(run.stdout, b"\r\nSorry, couldn't find \r\n" + name.encode() + b"\r\n\r\n")


def skip_real_time_signals_under_qemu(test: unittest.TestCase, sent: int):
    if UNDER_QEMU and sent >= signal.SIGRTMIN:
        test.skipTest("under qemu: the emulator keeps the first real-time signals of the host for "
                      "itself and hands the program others")


class Terminal:
    """seamvol on a pseudo-terminal, as a person at a console would run it."""

    def __init__(self, test: JoinTestCase, *args: str, stdin_on_terminal=True, typed_ahead=b"",
                 non_blocking=False, program=None, env=None, echo=False,
                 typing_in_the_program=False):
        self.master, self.slave = pty.openpty()
        # The flag belongs to the open terminal, which the program shares.
        os.set_blocking(self.slave, not non_blocking)
        settings = termios.tcgetattr(self.slave)
        settings[1] &= ~termios.OPOST  # let the bytes through as the program writes them
        if not echo:
            settings[3] &= ~termios.ECHO  # keys typed ahead must not show in the output
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        self.settings = termios.tcgetattr(self.slave)
        os.write(self.master, typed_ahead)
        self.output = b""
        # The far end of the terminal, for the host-fault shim to type on from inside the program.
        pass_fds = (self.master,) if typing_in_the_program else ()
        if typing_in_the_program:
            env = {**env, "SEAMVOL_FAULTS_TERMINAL": str(self.master)}
        self.process = subprocess.Popen(
            [*([] if program else EMULATOR), program or SEAMVOL, *args], cwd=test.dir, stdout=self.slave,
            stderr=subprocess.PIPE, stdin=self.slave if stdin_on_terminal else subprocess.DEVNULL,
            start_new_session=True, env=env, pass_fds=pass_fds)

    def read_until(self, wanted: bytes, seconds: float = TIMEOUT) -> bool:
        deadline = time.monotonic() + seconds
        while wanted not in self.output and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                self.output += os.read(self.master, 4096)
            elif self.process.poll() is not None:
                break
        return wanted in self.output

    def finish(self) -> int:
        status = self.process.wait(TIMEOUT)
        while select.select([self.master], [], [], 0.05)[0]:
            self.output += os.read(self.master, 4096)
        return status

    def left_for_the_shell(self) -> bytes:
        """What the shell would read next from the terminal, once the program has ended."""
        settings = termios.tcgetattr(self.slave)
        settings[3] &= ~termios.ICANON
        settings[6][termios.VMIN], settings[6][termios.VTIME] = 0, 0
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        return os.read(self.slave, 64)

    def hang_up(self):
        """Closes the terminal's far end, as a closed terminal window does."""
        os.close(self.master)
        self.master = None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        if self.master is not None:
            os.close(self.master)
        os.close(self.slave)


@not_on_wine("on a terminal wine draws a console of its own, with escape sequences around every "
              "piece, and keeps the keys typed ahead")
class KeyPause(JoinTestCase):
    def terminal(self, *args, **options) -> Terminal:
        terminal = Terminal(self, *args, **options)
        self.addCleanup(terminal.close)
        return terminal

    def assert_waits_for_a_key(self, terminal: Terminal):
        self.assertTrue(terminal.read_until(PROMPT), terminal.output)
        time.sleep(0.3)
        self.assertIsNone(terminal.process.poll(), "the program waits for a key")

    def test_after_a_failure_one_key_ends_the_run_and_what_follows_it_stays_for_the_shell(self):
        terminal = self.terminal("ABCDEFGHI", typed_ahead=b"typed before")
        self.assert_waits_for_a_key(terminal)
        os.write(terminal.master, b"kl")
        self.assertEqual(terminal.finish(), 64)
        self.assertEqual(terminal.output, BAD_NAME + PROMPT + b"\r\n")
        self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)
        self.assertEqual(terminal.process.stderr.read(), b"")
        # The keys typed before the pause are gone; the one after the key is the shell's.
        self.assertEqual(terminal.left_for_the_shell(), b"l")

    @not_on_wine("the descriptors listed are those of a Linux process")
    def test_waiting_for_a_key_the_run_holds_nothing_but_its_standard_streams(self):
        if UNDER_QEMU:
            self.skipTest("under qemu: the emulator's own descriptors stand beside the program's")
        # The folders of an absolute name, each of which the run worked in, all let go of.
        (self.dir / "media" / "parts").mkdir(parents=True)
        self.write("media/parts/DEMO.KR1", pattern(100, 1))
        self.write("media/parts/DEMO.KRZ", b"", mode=0o444)
        terminal = self.terminal(str(self.dir / "media" / "parts" / "DEMO"))
        self.assert_waits_for_a_key(terminal)
        descriptors = pathlib.Path(f"/proc/{terminal.process.pid}/fd")
        held = {int(fd.name): os.readlink(fd) for fd in descriptors.iterdir()}
        self.assertEqual(sorted(held), [0, 1, 2], held)
        self.assertEqual(held[0], os.ttyname(terminal.slave))
        self.assertEqual(held[1], os.ttyname(terminal.slave))
        os.write(terminal.master, b"x")
        self.assertEqual(terminal.finish(), 75)

    @needs_fault_shim
    def test_keys_typed_during_the_busy_pause_are_neither_echoed_nor_taken(self):
        faults = self.dir.parent / f"{self.dir.name}.faults"
        self.addCleanup(faults.unlink, missing_ok=True)
        # The terminal echoes, as a shell leaves it; the shim types right after the prompt.
        terminal = self.terminal("ABCDEFGHI", program=PRELOADABLE, echo=True,
                                 typing_in_the_program=True,
                                 env={**with_faults("type_at_prompt", faults),
                                      "SEAMVOL_FAULTS_TYPED": "typed in the pause"})
        self.assert_waits_for_a_key(terminal)
        os.write(terminal.master, b"x")
        self.assertEqual(terminal.finish(), 64)
        self.assertEqual(terminal.output, BAD_NAME + PROMPT + b"\r\n")
        self.assertEqual(terminal.left_for_the_shell(), b"")
        self.assertEqual(faults_given(faults)["write"], 1)

    def test_ctrl_c_counts_as_a_key(self):
        terminal = self.terminal("ABCDEFGHI")
        self.assert_waits_for_a_key(terminal)
        os.write(terminal.master, b"\x03")
        self.assertEqual(terminal.finish(), 64)
        self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)

    def test_a_signal_that_ends_the_wait_puts_the_terminal_back(self):
        for sent in (signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                     signal.SIGVTALRM, signal.SIGPROF, signal.SIGRTMIN):
            with self.subTest(signal=signal.Signals(sent).name if sent != signal.SIGRTMIN
                              else "SIGRTMIN"):
                skip_real_time_signals_under_qemu(self, sent)
                terminal = self.terminal("ABCDEFGHI")
                self.assert_waits_for_a_key(terminal)
                terminal.process.send_signal(sent)
                self.assertEqual(terminal.finish(), -sent)
                self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)

    def test_a_signal_ignored_where_the_run_started_stays_ignored_at_the_wait(self):
        if UNDER_QEMU:
            self.skipTest("under qemu: the emulator's own handlers are the process's")
        # As nohup or a shell's trap leaves them; exec keeps what is ignored.
        terminal = self.terminal("-c", 'trap "" HUP USR1; exec "$0" "$@"', str(SEAMVOL), "ABCDEFGHI",
                                 program="/bin/sh")
        self.assert_waits_for_a_key(terminal)
        status = pathlib.Path(f"/proc/{terminal.process.pid}/status").read_text()
        masks = dict(line.split(":\t") for line in status.splitlines() if line.startswith("Sig"))
        ignored, caught = int(masks["SigIgn"], 16), int(masks["SigCgt"], 16)
        for sent, stays_ignored in ((signal.SIGHUP, True), (signal.SIGUSR1, True),
                                    (signal.SIGTERM, False), (signal.SIGUSR2, False)):
            with self.subTest(signal=signal.Signals(sent).name):
                bit = 1 << (sent - 1)
                self.assertEqual(bool(ignored & bit), stays_ignored)
                self.assertEqual(bool(caught & bit), not stays_ignored, "puts the terminal back")
        # Sent before the key, an ignored signal ends nothing.
        terminal.process.send_signal(signal.SIGUSR1)
        os.write(terminal.master, b"x")
        self.assertEqual(terminal.finish(), 64)
        self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)

    def test_a_terminal_that_hangs_up_during_the_pause_ends_the_run(self):
        # A terminal opened non-blocking is waited on; the hang-up ends that wait too.
        for non_blocking in (False, True):
            with self.subTest(non_blocking=non_blocking):
                terminal = self.terminal("ABCDEFGHI", non_blocking=non_blocking)
                self.assert_waits_for_a_key(terminal)
                terminal.hang_up()
                self.assertEqual(terminal.process.wait(TIMEOUT), 64,
                                 "the run ends, it does not wait on")

    @needs_fault_shim
    def test_a_key_that_cannot_be_read_ends_the_pause(self):
        faults = self.dir.parent / f"{self.dir.name}.faults"
        self.addCleanup(faults.unlink, missing_ok=True)
        terminal = self.terminal("ABCDEFGHI", program=PRELOADABLE,
                                 env=with_faults("key_read_io", faults))
        self.assertEqual(terminal.finish(), 64, "the run ends, it does not wait on")
        self.assertEqual(terminal.output, BAD_NAME + PROMPT + b"\r\n")
        self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)
        self.assertGreater(faults_given(faults)["read"], 0)

    def test_two_signals_in_a_row_at_the_wait_put_the_terminal_back(self):
        for sent in (signal.SIGRTMIN, signal.SIGTERM):
            with self.subTest(signal=sent):
                skip_real_time_signals_under_qemu(self, sent)
                terminal = self.terminal("ABCDEFGHI")
                self.assert_waits_for_a_key(terminal)
                # Real-time signals queue: the second is there while the first is handled.
                os.kill(terminal.process.pid, sent)
                os.kill(terminal.process.pid, sent)
                self.assertEqual(terminal.finish(), -sent)
                self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)

    def test_a_key_of_several_bytes_is_one_key_and_what_follows_it_stays_for_the_shell(self):
        # A slow line (ssh, a serial terminal) brings a key's bytes some milliseconds apart.
        for key, apart in ((b"\x1b[A", 0), (b"\x1bOP", 0), (b"\x1b[15~", 0), ("é".encode(), 0),
                           ("€".encode(), 0), (b"\x1b[A", 0.01), (b"\x1b[5~", 0.02),
                           ("é".encode(), 0.01)):
            with self.subTest(key=key, seconds_apart=apart):
                terminal = self.terminal("ABCDEFGHI")
                self.assert_waits_for_a_key(terminal)
                for byte in ([key] if not apart else [key[i:i + 1] for i in range(len(key))]):
                    os.write(terminal.master, byte)
                    time.sleep(apart)
                os.write(terminal.master, b"l")
                self.assertEqual(terminal.finish(), 64)
                self.assertEqual(terminal.output, BAD_NAME + PROMPT + b"\r\n")
                # Nothing of the key reaches the shell, the key typed after it does.
                self.assertEqual(terminal.left_for_the_shell(), b"l")

    def test_escape_alone_is_a_key_of_its_own(self):
        terminal = self.terminal("ABCDEFGHI")
        self.assert_waits_for_a_key(terminal)
        os.write(terminal.master, b"\x1b")
        self.assertEqual(terminal.finish(), 64, "no byte after it is waited for")
        self.assertEqual(terminal.output, BAD_NAME + PROMPT + b"\r\n")
        self.assertEqual(terminal.left_for_the_shell(), b"")

    @needs_fault_shim
    def test_terminal_calls_a_signal_interrupts_are_made_again(self):
        faults = self.dir.parent / f"{self.dir.name}.faults"
        self.addCleanup(faults.unlink, missing_ok=True)
        terminal = self.terminal("ABCDEFGHI", typed_ahead=b"typed before", program=PRELOADABLE,
                                 env=with_faults("interrupt", faults))
        self.assert_waits_for_a_key(terminal)
        os.write(terminal.master, b"x")
        self.assertEqual(terminal.finish(), 64)
        # One key, read raw: the keys typed before were discarded, no Enter was needed.
        self.assertEqual(terminal.output, BAD_NAME + PROMPT + b"\r\n")
        self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)
        given = faults_given(faults)
        for function in ("tcgetattr", "tcsetattr", "tcflush"):
            self.assertGreater(given[function], 0, f"{function} was interrupted")

    def test_a_terminal_opened_non_blocking_still_waits_for_a_key(self):
        terminal = self.terminal("ABCDEFGHI", non_blocking=True)
        self.assert_waits_for_a_key(terminal)
        os.write(terminal.master, b"x")
        self.assertEqual(terminal.finish(), 64)
        self.assertEqual(terminal.output, BAD_NAME + PROMPT + b"\r\n")
        self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)

    def test_no_pause_when_standard_input_is_redirected(self):
        terminal = self.terminal("ABCDEFGHI", stdin_on_terminal=False)
        self.assertEqual(terminal.finish(), 64)
        self.assertEqual(terminal.output, BAD_NAME)

    def test_no_pause_on_a_normal_end(self):
        terminal = self.terminal()
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.output, b"\r\nSyntax = SEAMVOL [filename]\r\n\r\n" + BANNER_AND_CREDIT)

    def test_the_screen_wraps_a_character_past_column_80(self):
        directories = "\\".join(["AAAAAAAA"] * 8)
        (self.dir / directories.replace("\\", "/")).mkdir(parents=True)
        name = (directories + "\\DEMOXYZW.KR1").encode()
        terminal = self.terminal(directories + "\\DEMOXYZW")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.output,
                         b"\r\nSorry, couldn't find \r\n" + name[:80] + b"\r\n" + name[80:] + b"\r\n\r\n")

    def test_on_a_utf8_terminal_a_character_at_column_80_goes_whole_to_the_next_line(self):
        directories = "\\".join(["AAAAAAAA"] * 8)
        (self.dir / directories.replace("\\", "/")).mkdir(parents=True)
        # "Sorry, couldn't find " leaves the name a line of its own: its e acute is at column 80.
        name = (directories + "\\DEMOXYZ\u00e9.KR1").encode()
        whole = b"\r\nSorry, couldn't find \r\n" + name[:81] + b"\r\n" + name[81:] + b"\r\n\r\n"
        split = b"\r\nSorry, couldn't find \r\n" + name[:80] + b"\r\n" + name[80:] + b"\r\n\r\n"
        # The first of LC_ALL, LC_CTYPE and LANG that is set says what the terminal shows.
        cases = [({"LC_ALL": "en_US.UTF-8"}, whole), ({"LC_CTYPE": "C.utf8"}, whole),
                 ({"LC_ALL": "", "LC_CTYPE": "", "LANG": "de_DE.utf-8@euro"}, whole),
                 ({"LC_ALL": "C", "LANG": "C.UTF-8"}, split), ({"LANG": "de_DE.ISO-8859-1"}, split),
                 ({}, split)]
        for variables, shown in cases:
            with self.subTest(variables=variables):
                env = {key: value for key, value in os.environ.items()
                       if key not in ("LC_ALL", "LC_CTYPE", "LANG")}
                # With the input elsewhere a name refused shows its report without a pause.
                terminal = self.terminal(directories + "\\DEMOXYZ\u00e9", stdin_on_terminal=False,
                                         env=dict(env, **variables))
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(terminal.output, shown)


def wine_path(path: str) -> str:
    """A Linux path as a Windows program under wine names it."""
    return "Z:" + path.replace("/", "\\")


@only_on_wine("the console of the Windows build")
class KeyPauseInWineConsole(JoinTestCase):
    """The key pause of seamvol.exe run from `wine cmd` on a terminal, as at a Windows prompt.
    Wine draws the console on the terminal with escape sequences of its own, so only the
    prompt's words, the wait, the status and the terminal's settings are compared. Keys typed
    before the start are not tested: wine's console takes them in from the terminal after the
    pause has flushed its input, so they end the pause."""

    def terminal(self, *args, **options) -> Terminal:
        terminal = Terminal(self, *args, **options)
        self.addCleanup(terminal.close)
        return terminal

    def cmd(self, *args: str, **options) -> Terminal:
        command = ("cmd", "/c", wine_path(SEAMVOL), *args)
        return self.terminal(*command, program=EMULATOR_PROGRAM,
                             env=dict(os.environ, WINEDEBUG="-all"), **options)

    def test_one_key_ends_the_pause_with_the_errors_status(self):
        terminal = self.cmd("ABCDEFGHI")
        self.assertTrue(terminal.read_until(b"Hit any key to return to system"), terminal.output)
        time.sleep(0.5)
        self.assertIsNone(terminal.process.poll(), "the program waits for a key")
        os.write(terminal.master, b"x")
        self.assertEqual(terminal.finish(), 64)
        self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)

    def test_only_a_key_pressed_ends_the_pause(self):
        # Keys let go, and modifiers alone, left and right, are written into the console's input
        # first: the helper tells with 124 that one of them ended the pause.
        command = ("cmd", "/c", wine_path(FEED_KEYS), wine_path(SEAMVOL), "ABCDEFGHI")
        terminal = self.terminal(*command, program=EMULATOR_PROGRAM,
                                 env=dict(os.environ, WINEDEBUG="-all"))
        self.assertEqual(terminal.finish(), 64, terminal.output)
        self.assertIn(b"Hit any key to return to system", terminal.output)

    def test_a_key_press_after_the_key_stays_in_the_console_input(self):
        # The key is a character in two halves, both its own; the helper tells with 121 that
        # the key press after it was not left for the prompt.
        command = ("cmd", "/c", wine_path(FEED_KEYS), "--key-after", wine_path(SEAMVOL),
                   "ABCDEFGHI")
        terminal = self.terminal(*command, program=EMULATOR_PROGRAM,
                                 env=dict(os.environ, WINEDEBUG="-all"))
        self.assertEqual(terminal.finish(), 64, terminal.output)

    def test_the_folders_of_the_run_can_be_renamed_during_the_pause(self):
        # Every folder of an absolute name was worked in; the helper tells with 127 that the
        # one the parts stand in could not be renamed while the key was awaited.
        (self.dir / "parts").mkdir()
        self.write("parts/DEMO.KR1", pattern(100, 1))
        self.write("parts/DEMO.KRZ", b"", mode=0o444)
        command = ("cmd", "/c", wine_path(FEED_KEYS), "--rename", wine_path(str(self.dir / "parts")),
                   wine_path(str(self.dir / "moved")), wine_path(SEAMVOL),
                   wine_path(str(self.dir / "parts" / "DEMO")))
        terminal = self.terminal(*command, program=EMULATOR_PROGRAM,
                                 env=dict(os.environ, WINEDEBUG="-all"))
        self.assertEqual(terminal.finish(), 75, terminal.output)
        self.assertTrue((self.dir / "moved" / "DEMO.KR1").exists())

    def test_no_pause_when_standard_input_is_redirected(self):
        terminal = self.cmd("ABCDEFGHI", stdin_on_terminal=False)
        self.assertEqual(terminal.finish(), 64)
        self.assertNotIn(b"Hit any key", terminal.output)


@only_on_wine("the console of the Windows build")
class OneStreamOnTheWineConsole(JoinTestCase):
    """seamvol.exe with only one of its standard streams on wine's console: the screen's rules
    apply only where the output is the console, whichever stream the other is."""

    def test_a_line_wraps_at_column_80_only_where_the_output_is_the_console(self):
        directories = "\\".join(["AAAAAAAA"] * 8)
        (self.dir / directories.replace("\\", "/")).mkdir(parents=True)
        name = directories + "\\DEMOXYZW.KR1"
        for stream, expected in (
                ("output", f"\nSorry, couldn't find\n{name[:80]}\n{name[80:]}\n".encode()),
                ("input", f"\r\nSorry, couldn't find \r\n{name}\r\n\r\n".encode())):
            with self.subTest(on_the_console=stream):
                # The output as the console shows it, or as the file took it.
                kept = self.dir / f"{stream}.txt"
                command = ("cmd", "/c", wine_path(ONE_CONSOLE_STREAM), stream, wine_path(str(kept)),
                           wine_path(SEAMVOL), directories + "\\DEMOXYZW")
                terminal = Terminal(self, *command, program=EMULATOR_PROGRAM,
                                    env=dict(os.environ, WINEDEBUG="-all"))
                self.addCleanup(terminal.close)
                self.assertEqual(terminal.finish(), 0, terminal.output)
                self.assertEqual(kept.read_bytes(), expected)


if __name__ == "__main__":
    unittest.main()
