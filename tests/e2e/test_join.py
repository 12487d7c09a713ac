"""Joining parts: the messages of every normal end, the bytes joined and the files left."""

import unittest

import os
import pathlib
import shutil
import subprocess

from harness import (BANNER_AND_CREDIT, EMULATOR, IN_DIRECTORY, ON_WINE, JoinTestCase, host_path,
                     not_on_wine, only_on_wine, pattern, place, report, SANITIZED, SEAMVOL,
                     WITH_COMMAND_LINE, wine_in_locale)

USAGE = b"\r\nSyntax = SEAMVOL [filename]\r\n\r\n" + BANNER_AND_CREDIT
HELP = (b"\r\nSyntax = SEAMVOL [filename]\r\n\r\n"
        b"Joins numbered part files back into one file.\r\n"
        b"  seamvol demo   reads DEMO.KR1, then DEMO.KR2 ... up to DEMO.KR9, and writes\r\n"
        b"                 them into DEMO.KRZ: part 1 whole, every later part without\r\n"
        b"                 its first 32 bytes. It stops at the first part that is\r\n"
        b"                 missing or empty, and never overwrites a DEMO.KRZ that has\r\n"
        b"                 content.\r\n"
        b"The manual: man seamvol, or man ./seamvol.1 in the tarball's folder;\r\n"
        b"on Windows, README.txt beside seamvol.exe.\r\n\r\n"
        + BANNER_AND_CREDIT)


def redirected_line(*pieces: str) -> bytes:
    """A line as the program writes it to a file or pipe: a piece longer than
    the room left on the 80-column line starts a new one, unless the line is
    empty, and is written as it stands; the column counts its bytes."""
    line, column = b"", 1
    for piece in map(str.encode, pieces):
        if len(piece) > 80 - column + 1 and column > 1:
            line, column = line + b"\r\n", 1
        line, column = line + piece, column + len(piece)
    return line + b"\r\n"


def progress(*names: str) -> bytes:
    return b"".join(redirected_line("Now processing ", name) for name in names)


def finished(base: str) -> bytes:
    return redirected_line("All finished with ", base, ".KRZ !") + b"\r\n" + BANNER_AND_CREDIT


class NormalRuns(JoinTestCase):
    def test_usage_without_a_name(self):
        for args in ((), ("",), ("   ",)):
            with self.subTest(args=args):
                run = self.seamvol(*args)
                self.assertEqual(run.stdout, USAGE)
                self.assertEqual(run.status, 0)
                self.assertEqual(self.files(), {})

    def test_three_parts(self):
        parts = [pattern(100_000, 1), pattern(40_000, 2), pattern(16_416, 3)]
        for number, data in enumerate(parts, 1):
            self.write(f"DEMO.KR{number}", data)
        run = self.seamvol("demo")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stdout,
                         b"\r\n" + progress("DEMO.KR1", "DEMO.KR2", "DEMO.KR3") + finished("DEMO"))
        files = self.files()
        self.assertEqual(files.pop("DEMO.KRZ"), parts[0] + parts[1][32:] + parts[2][32:])
        self.assertEqual(files, {f"DEMO.KR{n}": d for n, d in enumerate(parts, 1)})

    def system_calls(self, *args: str) -> dict:
        """How many times the run made each system call, as `strace -f -c` counts them."""
        if EMULATOR or shutil.which("strace") is None:
            self.skipTest("counted with strace, of the program run as itself")
        if subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True).returncode:
            self.skipTest("strace may not trace here")
        summary = self.dir.parent / f"{self.dir.name}.strace"
        self.addCleanup(summary.unlink, missing_ok=True)
        # The leak checker refuses to run under a tracer.
        env = {**os.environ, "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        run = subprocess.run(["strace", "-f", "-c", "-o", str(summary), str(SEAMVOL), *args],
                             cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, env=env)
        self.assertEqual(run.returncode, 0, run.stdout)
        rows = [line.split() for line in summary.read_text().splitlines()]
        return {row[-1]: int(row[3]) for row in rows if len(row) >= 5 and row[3].isdigit()}

    def test_parts_that_set_room_aside_ask_the_joined_files_medium_once_and_set_each_handler_once(self):
        # Each part past one chunk has room set aside for it.
        for number in (1, 2, 3):
            self.write(f"DEMO.KR{number}", pattern(100_000, number))
        calls = self.system_calls("DEMO")
        self.assertEqual(calls.get("fstatfs", 0), 1)
        if not SANITIZED:  # the sanitizers install handlers of their own
            # Where room is set aside, each ending signal gives it back: one call sets the
            # handler and gives the old one.
            self.assertLessEqual(calls.get("rt_sigaction", 0), 51)

    @unittest.skipIf(SANITIZED, "the sanitizers add nothing to 2 GiB of copying but its time")
    def test_a_part_past_two_gibibytes_joins_whole_past_every_32_bit_position(self):
        big = (1 << 31) + 4096
        with open(self.dir / "DEMO.KR1", "wb") as part:
            part.seek(big - 100)  # sparse: the part takes no room but its last bytes
            part.write(pattern(100, 1))
        self.write("DEMO.KR2", pattern(32 + 5000, 2))
        run = self.seamvol("DEMO")
        self.assertEqual(run.status, 0, run.stdout)
        joined = self.dir / "DEMO.KRZ"
        self.assertEqual(joined.stat().st_size, big + 5000)
        with open(joined, "rb") as read_back:
            read_back.seek(big - 101)
            self.assertEqual(read_back.read(), b"\0" + pattern(100, 1) + pattern(32 + 5000, 2)[32:])

    @not_on_wine("wine sets no room aside (it answers error 120), so none is left to give back")
    def test_the_joined_file_takes_no_room_past_its_end(self):
        parts = [pattern(100_000, 1), pattern(300_000, 2), pattern(40, 3)]
        for number, data in enumerate(parts, 1):
            self.write(f"DEMO.KR{number}", data)
        self.assertEqual(self.seamvol("DEMO").status, 0)
        joined = self.dir / "DEMO.KRZ"
        size = len(parts[0]) + len(parts[1]) - 32 + len(parts[2]) - 32
        self.assertEqual(joined.stat().st_size, size)
        self.assertLessEqual(joined.stat().st_blocks * 512, -(-size // 4096) * 4096)

    def test_sizes_100_132_64_give_232(self):
        for number, size in ((1, 100), (2, 132), (3, 64)):
            self.write(f"DEMO.KR{number}", pattern(size, number))
        self.assertEqual(self.seamvol("DEMO").status, 0)
        self.assertEqual(len((self.dir / "DEMO.KRZ").read_bytes()), 232)

    def test_any_extension_gives_the_same_base_name(self):
        for argument in ("DEMO", "DEMO.KR1", "DEMO.KRZ", "DEMO.TXT", "demo.whatever", "demo.tar.gz"):
            with self.subTest(argument=argument):
                self.write("DEMO.KR1", b"one")
                (self.dir / "DEMO.KRZ").unlink(missing_ok=True)
                run = self.seamvol(argument)
                self.assertEqual(run.stdout, b"\r\n" + progress("DEMO.KR1") + finished("DEMO"))
                self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), b"one")

    def test_words_are_joined_with_single_blanks(self):
        self.write("MY DEMO.KR1", b"words")
        run = self.seamvol("my", "demo")
        self.assertEqual(run.stdout, b"\r\n" + progress("MY DEMO.KR1") + finished("MY DEMO"))
        self.assertEqual((self.dir / "MY DEMO.KRZ").read_bytes(), b"words")

    def test_a_name_with_a_directory(self):
        self.write("SUB/DEMO.KR1", b"in a directory")
        run = self.seamvol("sub\\demo")
        self.assertEqual(run.stdout, b"\r\n" + progress("SUB\\DEMO.KR1") + finished("SUB\\DEMO"))
        self.assertEqual((self.dir / "SUB/DEMO.KRZ").read_bytes(), b"in a directory")

    def test_lower_case_part_files_are_found(self):
        self.write("demo.kr1", b"first")
        self.write("Demo.Kr2", b"h" * 32 + b"second")
        run = self.seamvol("demo")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stdout, b"\r\n" + progress("DEMO.KR1", "DEMO.KR2") + finished("DEMO"))
        self.assertEqual(self.files(), {"DEMO.KRZ": b"firstsecond", "Demo.Kr2": b"h" * 32 + b"second",
                                        "demo.kr1": b"first"})

    def test_the_exact_spelling_wins_then_the_first_in_byte_order(self):
        self.write("demo.kr1", b"lower")
        self.write("DEMO.KR1", b"exact")
        self.write("demo.kr2", b"h" * 32 + b"-lower")
        self.write("Demo.kr2", b"h" * 32 + b"-mixed")
        self.seamvol("DEMO")
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), b"exact-mixed")

    def test_parts_one_to_nine_and_a_part_ten(self):
        parts = {n: pattern(50, n) for n in range(1, 10)}
        for number, data in parts.items():
            self.write(f"DEMO.KR{number}", data)
        self.write("DEMO.KR10", b"never touched")
        run = self.seamvol("DEMO")
        names = [f"DEMO.KR{n}" for n in parts]
        self.assertEqual(run.stdout, b"\r\n" + progress(*names) + finished("DEMO"))
        joined = parts[1] + b"".join(parts[n][32:] for n in range(2, 10))
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), joined)
        self.assertEqual((self.dir / "DEMO.KR10").read_bytes(), b"never touched")


class NamesAsUsersHaveThem(JoinTestCase):
    """Names as people type them, with the directories their systems made."""

    def assert_joins(self, argument: str, folder: str, base: str, cwd=None):
        self.write(f"{folder}/DEMO.KR1", b"one")
        self.write(f"{folder}/demo.kr2", b"h" * 32 + b"two")
        run = self.seamvol(argument, cwd=cwd)
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.stdout, b"\r\n" + progress(base + ".KR1", base + ".KR2") + finished(base))
        self.assertEqual((self.dir / folder / "DEMO.KRZ").read_bytes(), b"onetwo")

    def test_names_with_long_or_dotted_directories_and_relative_steps(self):
        (self.dir / "work").mkdir()
        cases = [
            # argument, folder of the parts, working directory
            ("Downloads/demo", "Downloads", None),
            ("./demo", ".", None),
            ("../parts/demo", "parts", self.dir / "work"),
            ("My.Folder/demo", "My.Folder", None),
            ("Work Files\\demo", "Work Files", None),
        ]
        for argument, folder, cwd in cases:
            with self.subTest(argument=argument):
                base = argument.upper()
                self.assert_joins(argument, folder, base, cwd)
                for name in ("DEMO.KR1", "demo.kr2", "DEMO.KRZ"):
                    (self.dir / folder / name).unlink()

    def test_folders_the_rules_refuse_are_taken_as_the_host_has_them(self):
        cases = [
            # argument, folder of the parts
            ("Documents.old/demo", "Documents.old"),
            ("Photos 2023.05.01/demo", "Photos 2023.05.01"),
            ("a+b [1]/demo", "a+b [1]"),
            ("Rock,Paper/demo", "Rock,Paper"),
            (".cache/x/demo", ".cache/x"),
            ("photos 2023.05.01/demo", "Photos 2023.05.01"),
        ]
        if not ON_WINE:
            # The code pages of Windows are tried in a locale of their own.
            cases.append(("\u30c7\u30fc\u30bf/demo", "\u30c7\u30fc\u30bf"))
        for argument, folder in cases:
            with self.subTest(argument=argument):
                self.assert_joins(argument, folder, argument.upper())
                for name in ("DEMO.KR1", "demo.kr2", "DEMO.KRZ"):
                    (self.dir / folder / name).unlink()

    def test_a_first_part_dropped_on_the_program_from_such_a_folder_joins(self):
        # Explorer passes the dropped file's full path; a shell passes the same.
        for folder in ("Documents.old", "Photos 2023.05.01", "a+b [1]", "Rock,Paper"):
            with self.subTest(folder=folder):
                self.write(f"{folder}/DEMO.KR1", b"one")
                self.write(f"{folder}/DEMO.KR2", b"h" * 32 + b"two")
                run = self.seamvol(host_path(self.dir / folder / "DEMO.KR1"))
                self.assertEqual(run.status, 0, run.stdout)
                self.assertEqual((self.dir / folder / "DEMO.KRZ").read_bytes(), b"onetwo")

    def test_a_folder_the_rules_refuse_that_is_not_there_is_a_bad_file_name(self):
        self.write("Photos/DEMO.KR1", b"one")
        for argument in ("Photos 2023.05.01/demo", "missing/a+b [1]/demo", "Photos/x.y.z/demo"):
            with self.subTest(argument=argument):
                run = self.seamvol(argument)
                self.assertEqual(run.status, 64)
                self.assertEqual(run.stdout, report("Bad file name", place("probe of DEMO.KRZ", "name check")))
                self.assertEqual(self.files(), {"Photos": None, "Photos/DEMO.KR1": b"one"})

    def test_a_home_folder_under_a_dotted_one_joins_by_its_absolute_name(self):
        folder = self.dir / ".cache" / "x"
        self.write(".cache/x/DEMO.KR1", b"one")
        run = self.seamvol(host_path(folder / "demo"))
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual((folder / "DEMO.KRZ").read_bytes(), b"one")

    def test_the_spelling_typed_wins_over_other_cases(self):
        self.write("parts/DEMO.KR1", b"lower folder")
        self.write("PARTS/DEMO.KR1", b"upper folder")
        self.write("demo.kr1", b"lower part")
        self.write("DEMO.KR1", b"upper part")
        for argument, joined, expected in (("parts/demo", "parts/DEMO.KRZ", b"lower folder"),
                                           ("PARTS/demo", "PARTS/DEMO.KRZ", b"upper folder"),
                                           ("./demo.kr1", "DEMO.KRZ", b"lower part"),
                                           ("./DEMO.KR1", "DEMO.KRZ", b"upper part")):
            with self.subTest(argument=argument):
                run = self.seamvol(argument)
                self.assertEqual(run.status, 0, run.stdout)
                self.assertEqual((self.dir / joined).read_bytes(), expected)
                (self.dir / joined).unlink()

    def test_an_absolute_path_through_long_directory_names(self):
        # The test's own directory has a long name, as a home directory does.
        argument = host_path(self.dir / "Downloads" / "demo")
        self.assert_joins(argument, "Downloads", argument.upper())

    def test_a_directory_is_never_taken_for_a_sibling_that_shares_its_short_form(self):
        self.write("Documentsabcd/DEMO.KR1", b"the sibling's")
        run = self.seamvol("Documentsabce/demo")
        self.assertEqual(run.status, 76)
        self.assertEqual(run.stdout, report("Path not found", place("probe of DEMO.KRZ", "open")))
        self.assertEqual(self.files(), {"Documentsabcd": None,
                                        "Documentsabcd/DEMO.KR1": b"the sibling's"})

    def test_the_working_directory_is_taken_exactly_as_the_host_spells_it(self):
        # Two folders a lossy code page would take for one another.
        self.write("\u0141\u00f3d\u017a/DEMO.KR1", b"the right one")
        self.write("L\u00f3dz/DEMO.KR1", b"the wrong one")
        run = self.seamvol("demo", cwd=self.dir / "\u0141\u00f3d\u017a")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual((self.dir / "\u0141\u00f3d\u017a/DEMO.KRZ").read_bytes(), b"the right one")
        self.assertFalse((self.dir / "L\u00f3dz/DEMO.KRZ").exists())

    def test_help_and_version_requests_touch_no_file(self):
        version = b"seamvol 1.0.0\r\n\r\n" + BANNER_AND_CREDIT
        for argument, output in (("/?", USAGE), ("-?", USAGE), ("-h", USAGE), ("--help", HELP),
                                 ("--version", version)):
            with self.subTest(argument=argument):
                run = self.seamvol(argument)
                self.assertEqual(run.stdout, output)
                self.assertEqual(run.status, 0)
                self.assertEqual(self.files(), {})

    @only_on_wine("the code pages of Windows")
    def test_in_code_page_932_a_second_byte_is_part_of_its_character(self):
        env = wine_in_locale("ja_JP")
        video, other = "\u30d3\u30c7\u30aa", "\u30b3\u30a7\u30aa"  # the second bytes: r f I, R F I
        self.write(f"{video}/DEMO.KR1", b"video")
        self.write(f"{other}/DEMO.KR1", b"what upper-cased bytes would find")
        data, soft = "\u30c7\u30fc\u30bf", "\u30bd\u30d5\u30c8"  # the second bytes: [ and \\
        self.write(f"{data}/DEMO.KR1", b"data")
        self.write(f"{soft}/DEMO.KR1", b"soft")
        for folder, expected in ((video, b"video"), (data, b"data"), (soft, b"soft")):
            with self.subTest(folder=folder):
                run = self.seamvol(folder + "\\demo", env=env)
                self.assertEqual(run.status, 0, run.stdout)
                shown = folder.encode("cp932") + b"\\DEMO"
                self.assertEqual(run.stdout, b"\r\nNow processing " + shown + b".KR1\r\n"
                                 b"All finished with " + shown + b".KRZ !\r\n\r\n" + BANNER_AND_CREDIT)
                self.assertEqual((self.dir / folder / "DEMO.KRZ").read_bytes(), expected)
        self.assertFalse((self.dir / other / "DEMO.KRZ").exists())

    @only_on_wine("the code pages of Windows")
    def test_in_the_utf8_code_page_every_name_joins_and_shows_as_typed(self):
        env = wine_in_locale("hi_IN")
        # The last two lie outside the Basic Multilingual Plane: two UTF-16 units each.
        for folder in ("Stra\u00dfe", "\u0926\u0938\u094d\u0924\u093e\u0935\u0947\u091c\u093c", "\u30c7\u30fc\u30bf",
                       "\U0001d11e", "Akten \U0001f4c1"):
            with self.subTest(folder=folder):
                self.write(f"{folder}/DEMO.KR1", b"one")
                run = self.seamvol(folder + "\\demo", env=env)
                self.assertEqual(run.status, 0, run.stdout)
                # Only a-z is upper-cased: "\u00df" stays as it is.
                shown = "".join(c.upper() if "a" <= c <= "z" else c for c in folder + "\\DEMO")
                self.assertEqual(run.stdout, b"\r\nNow processing " + shown.encode() + b".KR1\r\n"
                                 b"All finished with " + shown.encode() + b".KRZ !\r\n\r\n"
                                 + BANNER_AND_CREDIT)
                self.assertEqual((self.dir / folder / "DEMO.KRZ").read_bytes(), b"one")

    @not_on_wine("names in UTF-8 are Linux's; the Windows host counts its code page's bytes")
    def test_a_character_of_utf8_counts_as_a_dos_code_page_holds_it(self):
        # One column for e acute, two for each katakana, as code pages 850 and 932 hold them.
        cases = {"donn\u00e9es1": True, "\u30c7\u30fc\u30bf": True,
                 "\u30c7\u30fc\u30bf\u30eb": True, "donn\u00e9es12": False,
                 "\u30c7\u30fc\u30bf\u30eb\u30c7": False}
        for typed, joins in cases.items():
            with self.subTest(typed=typed):
                base = "".join(c.upper() if "a" <= c <= "z" else c for c in typed)
                part = self.write(f"{base}.KR1", b"one")
                run = self.seamvol(typed)
                if joins:
                    self.assertEqual((run.status, run.stdout),
                                     (0, b"\r\n" + progress(base + ".KR1") + finished(base)))
                    self.assertEqual((self.dir / f"{base}.KRZ").read_bytes(), b"one")
                else:
                    self.assertEqual((run.status, run.stdout),
                                     (64, report("Bad file name",
                                                 place("probe of DEMO.KRZ", "name check"))))
                    self.assertFalse((self.dir / f"{base}.KRZ").exists())
                part.unlink()
                (self.dir / f"{base}.KRZ").unlink(missing_ok=True)

    @only_on_wine("a working directory on no drive letter")
    def test_on_a_working_directory_of_no_drive_only_a_relative_name_is_device_unavailable(self):
        self.write("parts/DEMO.KR1", b"one")
        # Wine keeps the shares of \\SERVER\SHARE as links under its prefix.
        prefix = pathlib.Path(os.environ.get("WINEPREFIX", pathlib.Path.home() / ".wine"))
        server = prefix / "dosdevices" / "unc" / f"seamvol-{self.dir.name}"
        server.mkdir(parents=True)
        self.addCleanup(shutil.rmtree, server)
        (server / "share").symlink_to(self.dir)
        on_no_drive = f"\\\\seamvol-{self.dir.name}\\share"
        wine = next(word for word in EMULATOR if "wine" in word)

        def seamvol_in(name: str):
            return subprocess.run([*EMULATOR[:-1], wine, IN_DIRECTORY, on_no_drive, SEAMVOL, name],
                                  cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=60)

        absolute = seamvol_in(host_path(self.dir / "parts" / "demo"))
        self.assertEqual(absolute.returncode, 0, absolute.stdout)
        self.assertEqual((self.dir / "parts/DEMO.KRZ").read_bytes(), b"one")
        for relative in ("parts\\demo", "\\parts\\demo"):
            with self.subTest(name=relative):
                run = seamvol_in(relative)
                self.assertEqual(run.returncode, 68, run.stdout)
                self.assertEqual(run.stdout, report("Device unavailable",
                                                    place("probe of DEMO.KRZ", "name check")))

    @only_on_wine("a drive of wine's own")
    def test_a_working_directory_at_the_root_of_a_drive_joins_there(self):
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KR2", b"h" * 32 + b"two")
        # A drive letter of this test's own, its root this test's folder. The tests side by side
        # share the prefix's drives: no other test names R:, while Q: is the drive they take to
        # be missing.
        prefix = pathlib.Path(os.environ.get("WINEPREFIX", pathlib.Path.home() / ".wine"))
        drive = prefix / "dosdevices" / "r:"
        drive.symlink_to(self.dir)
        self.addCleanup(drive.unlink)
        wine = next(word for word in EMULATOR if "wine" in word)
        run = subprocess.run([*EMULATOR[:-1], wine, IN_DIRECTORY, "R:\\", SEAMVOL, "demo"],
                             cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(run.stdout, b"\r\n" + progress("DEMO.KR1", "DEMO.KR2") + finished("DEMO"))
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), b"onetwo")

    @only_on_wine("the Windows command line")
    def test_a_quoted_path_with_blanks_is_one_name(self):
        folder = self.dir / "Work Files"
        self.write("Work Files/DEMO.KR1", b"quoted")
        # The program gets the words as a prompt passes them, quotes around the blank.
        run = self.seamvol(host_path(folder / "demo"))
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual((folder / "DEMO.KRZ").read_bytes(), b"quoted")

    @only_on_wine("the Windows command line")
    def test_a_command_line_as_a_prompt_or_explorer_makes_it_names_the_parts(self):
        self.write("My Parts/DEMO.KR1", b"one")
        self.write("My Parts/DEMO.KR2", b"h" * 32 + b"two")
        folder = host_path(self.dir / "My Parts")
        exe = host_path(pathlib.Path(SEAMVOL).resolve())
        shown = f"{folder}\\DEMO".upper()
        joined = b"\r\n" + progress("DEMO.KR1", "DEMO.KR2") + finished("DEMO")
        joined_by_path = (b"\r\n" + progress(f"{shown}.KR1", f"{shown}.KR2")
                          + finished(shown))
        bad_name = report("Bad file name", place("probe of DEMO.KRZ", "name check"))
        cases = (
            ("a plain name", "seamvol demo", "My Parts", joined),
            ("blanks before the name", "seamvol   demo", "My Parts", joined),
            ("a quoted program name", f'"{exe}" demo', "My Parts", joined),
            ("a quoted path with blanks", f'seamvol "{folder}\\demo"', ".", joined_by_path),
            ("a quoted part dropped on the exe", f'"{exe}" "{folder}\\DEMO.KR1"', ".",
             joined_by_path),
            ("the program name up to a tab", "seamvol\tdemo", "My Parts", joined),
            ("an empty quoted word", 'seamvol ""', "My Parts", USAGE),
            ("nothing after the name", "seamvol", "My Parts", USAGE),
            # Quotes are dropped wherever they stand, as no name can hold one; otherwise the
            # raw text reaches the run as typed: a tab inside it is part of the name, which the
            # name rules refuse.
            ("a quoted folder and the rest after it", f'seamvol "{folder}"\\demo', ".",
             joined_by_path),
            ("quotes inside the name", 'seamvol de"m"o', "My Parts", joined),
            ("a tab inside the name", "seamvol demo\tx", "My Parts", bad_name),
        )
        wine = next(word for word in EMULATOR if "wine" in word)
        for what, line, where, output in cases:
            with self.subTest(what):
                (self.dir / "My Parts/DEMO.KRZ").unlink(missing_ok=True)
                run = subprocess.run([*EMULATOR[:-1], wine, WITH_COMMAND_LINE, SEAMVOL, line],
                                     cwd=self.dir / where, stdin=subprocess.DEVNULL,
                                     capture_output=True, timeout=60)
                self.assertEqual(run.stdout, output)
                self.assertEqual(run.returncode, 64 if output == bad_name else 0)
                joined_file = self.dir / "My Parts/DEMO.KRZ"
                if output in (USAGE, bad_name):
                    self.assertFalse(joined_file.exists())
                else:
                    self.assertEqual(joined_file.read_bytes(), b"onetwo")

    @only_on_wine("the OEM code page of the Windows console")
    def test_a_typed_character_the_code_page_cannot_hold_is_a_bad_file_name(self):
        self.write("\u0141\u00f3d\u017a.KR1", b"one")
        self.write("Lodz.KR1", b"its look-alike")
        run = self.seamvol("\u0141\u00f3d\u017a")
        self.assertEqual(run.status, 64)
        self.assertEqual(run.stdout, report("Bad file name", place("probe of DEMO.KRZ", "name check")))
        self.assertEqual(sorted(self.files()), ["Lodz.KR1", "\u0141\u00f3d\u017a.KR1"])

    @not_on_wine("a folder of Windows cannot hold two names that differ only in case")
    def test_of_two_sets_side_by_side_a_run_joins_the_one_its_part_1_is_of(self):
        for name, data in (("DEMO.KR1", b"A1"), ("DEMO.KR2", b"h" * 32 + b"A2"),
                           ("demo.kr1", b"b1"), ("demo.kr2", b"h" * 32 + b"b2"),
                           ("demo.kr3", b"h" * 32 + b"b3")):
            self.write(name, data)
        before = self.files()
        run = self.seamvol("demo")
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.stdout, b"\r\n" + progress("DEMO.KR1", "DEMO.KR2") + finished("DEMO"))
        after = self.files()
        self.assertEqual(after.pop("DEMO.KRZ"), b"A1A2")
        self.assertEqual(after, before, "the other set is left as it was")

    def test_a_name_that_only_looks_like_a_device_is_a_file(self):
        for name in ("COMMA", "COMA", "PAR1", "LPTX", "COMMON"):
            with self.subTest(name=name):
                self.write(f"{name}.KR1", name.encode())
                run = self.seamvol(name)
                self.assertEqual(run.status, 0, run.stdout)
                self.assertEqual((self.dir / f"{name}.KRZ").read_bytes(), name.encode())

    @only_on_wine("the devices of Windows")
    def test_a_device_name_with_any_extension_in_any_directory_is_a_device(self):
        (self.dir / "sub").mkdir()
        for argument in ("CON", "PRN", "LPT1", "COM2", "CONIN$", "sub\\nul.txt", "aux.kr1"):
            with self.subTest(argument=argument):
                run = self.seamvol(argument)
                self.assertEqual(run.status, 57)
                self.assertEqual(run.stdout,
                                 report("Device I/O error", place("probe of DEMO.KRZ", "open")))
                self.assertEqual(self.files(), {"sub": None})

    @not_on_wine("wine does not start in a working directory past MAX_PATH")
    def test_a_working_directory_of_more_than_256_characters(self):
        deep = self.dir.joinpath(*(["a-directory-of-forty-characters-in-length"] * 8))
        self.assertGreater(len(str(deep)), 256)
        self.write(str(deep.relative_to(self.dir) / "DEMO.KR1"), b"deep")
        run = self.seamvol("demo", cwd=deep)
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual((deep / "DEMO.KRZ").read_bytes(), b"deep")

    @only_on_wine("paths past MAX_PATH are a Windows matter")
    def test_a_path_past_the_old_path_limit(self):
        # Wine starts in a working directory within the limit; the name takes the path past it.
        deep = self.dir.joinpath(*(["a-directory-of-forty-characters-in-length"] * 4))
        inner = "\\".join(["ABCDEFGH"] * 10)
        self.write(str(deep.relative_to(self.dir) / inner.replace("\\", "/") / "DEMO.KR1"), b"deep")
        self.assertGreater(len(host_path(deep)) + len(inner) + 10, 260)
        run = self.seamvol(inner + "\\demo", cwd=deep)
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual((deep / inner.replace("\\", "/") / "DEMO.KRZ").read_bytes(), b"deep")


class Refusals(JoinTestCase):
    def test_a_joined_file_with_content_is_never_overwritten(self):
        self.write("DEMO.KRZ", b"precious")
        run = self.seamvol("DEMO")
        self.assertEqual(run.stdout, b"\r\nSorry, won't overwrite exising DEMO.KRZ file!\r\n\r\n")
        self.assertEqual(run.status, 0)
        # No part was looked for: a probe would have created and deleted DEMO.KR1.
        self.assertEqual(self.files(), {"DEMO.KRZ": b"precious"})

    def test_an_empty_joined_file_is_replaced(self):
        self.write("DEMO.KRZ", b"")
        self.write("DEMO.KR1", b"new")
        self.assertEqual(self.seamvol("DEMO").status, 0)
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), b"new")

    def test_a_missing_or_empty_first_part(self):
        for content in (None, b""):
            with self.subTest(first_part=content):
                if content is not None:
                    self.write("DEMO.KR1", content)
                run = self.seamvol("DEMO")
                self.assertEqual(run.stdout, b"\r\nSorry, couldn't find DEMO.KR1\r\n\r\n")
                self.assertEqual(run.status, 0)
                self.assertEqual(self.files(), {})


class WhereTheRunStops(JoinTestCase):
    def test_a_gap_at_part_two_ignores_part_three(self):
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KR3", b"three" * 10)
        run = self.seamvol("DEMO")
        self.assertEqual(run.stdout, b"\r\n" + progress("DEMO.KR1") + finished("DEMO"))
        self.assertEqual(self.files(),
                         {"DEMO.KR1": b"one", "DEMO.KR3": b"three" * 10, "DEMO.KRZ": b"one"})

    def test_an_empty_part_two_is_deleted(self):
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KR2", b"")
        self.write("DEMO.KR3", b"three" * 10)
        self.seamvol("DEMO")
        self.assertEqual(self.files(),
                         {"DEMO.KR1": b"one", "DEMO.KR3": b"three" * 10, "DEMO.KRZ": b"one"})

    def test_a_later_part_of_a_header_or_less_adds_nothing(self):
        self.write("DEMO.KR1", b"one")
        self.write("DEMO.KR2", b"h" * 32)
        self.write("DEMO.KR3", b"h" * 5)
        self.write("DEMO.KR4", b"h" * 32 + b"!")
        run = self.seamvol("DEMO")
        self.assertIn(progress("DEMO.KR2", "DEMO.KR3", "DEMO.KR4"), run.stdout)
        self.assertEqual((self.dir / "DEMO.KRZ").read_bytes(), b"one!")


if __name__ == "__main__":
    unittest.main()
