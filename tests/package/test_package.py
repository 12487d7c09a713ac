"""The program as a user gets it: `cmake --install` into a prefix, the Debian package, the
tarball and the Windows ZIP, each followed as its documents tell the user."""

import gzip
import itertools
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = pathlib.Path(os.environ.get("SEAMVOL_BUILD_DIR", ""))
# What runs the built program here, if it is not built for this machine: wine for the Windows
# build, qemu for a Linux build of another architecture.
EMULATOR = os.environ.get("SEAMVOL_EMULATOR", "").split()
ON_WINDOWS = os.environ.get("SEAMVOL_TARGET", "linux") == "windows"
SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE_DIR / "examples" / "parts"
EXAMPLE_NAMES = ["DEMO.KR1", "DEMO.KR2", "DEMO.KR3"]
VERSION = "1.0.0"


def expected_join() -> bytes:
    parts = [(EXAMPLES / name).read_bytes() for name in EXAMPLE_NAMES]
    return parts[0] + parts[1][32:] + parts[2][32:]


def users_guide() -> str:
    """The README a Linux user gets, as the build makes it of its source."""
    return (SOURCE_DIR / "docs/README-linux.txt").read_text().replace("@PROJECT_VERSION@", VERSION)


def guide_commands(guide: str) -> list[list[str]]:
    """The blocks of commands the guide tells the user to type, in order."""
    blocks, block = [], []
    for line in guide.splitlines():
        if line.startswith("  $ "):
            block.append(line[len("  $ "):])
        elif block:
            blocks.append(block)
            block = []
    return blocks + ([block] if block else [])


def guide_output(guide: str) -> list[str]:
    """The lines the guide says the example join prints."""
    lines = guide.splitlines()
    start = lines.index("It prints:") + 1
    end = next(n for n in range(start + 1, len(lines)) if not lines[n].startswith("  ")
               and lines[n].strip())
    return [line[2:] for line in lines[start:end] if line.strip()]


def readme_install_command() -> list[str]:
    """The command README gives to install into a prefix of one's own."""
    readme = (SOURCE_DIR / "README.md").read_text()
    (line,) = [line for line in readme.splitlines() if line.startswith("cmake --install build ")]
    return shlex.split(line, comments=True)


def manual_commands(help_text: str) -> list[str]:
    """What --help tells the user to give man, in the order it names them."""
    (line,) = [line for line in help_text.splitlines() if line.startswith("The manual:")]
    return re.findall(r"\bman (\S+?)[,;.]?(?:\s|$)", line)


class Installed(unittest.TestCase):
    def setUp(self):
        self.assertTrue((BUILD_DIR / "CMakeCache.txt").is_file(), "set SEAMVOL_BUILD_DIR to the build tree")
        self._tmp = tempfile.TemporaryDirectory(prefix="seamvol-package-")
        self.root = pathlib.Path(self._tmp.name)
        self.addCleanup(self._tmp.cleanup)

    def help_text(self, program: pathlib.Path) -> str:
        run = subprocess.run([*EMULATOR, str(program), "--help"], capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout)
        return run.stdout.decode("ascii")

    def assert_man_shows_the_manual(self, page: str, cwd: pathlib.Path, manpath: pathlib.Path):
        shown = subprocess.run(["man", page], cwd=cwd, capture_output=True, text=True, timeout=60,
                               env={**os.environ, "MANPATH": str(manpath), "MANPAGER": "cat",
                                    "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
        self.assertEqual(shown.returncode, 0, f"man {page}: {shown.stderr}")
        self.assertIn("seamvol - join numbered part files back into one file", shown.stdout)

    def assert_holds_the_users_guide(self, doc: pathlib.Path):
        """The user's README and the examples it explains, not the project's README."""
        readmes = sorted(path.name for path in doc.glob("README*"))
        self.assertEqual(readmes, ["README"])
        guide = (doc / "README").read_text()
        self.assertEqual(guide, users_guide())
        self.assertNotIn("fresh clone", guide, "nothing about building")
        self.assertNotIn("cmake", guide.lower(), "nothing about building")
        self.assertEqual(sorted(path.name for path in (doc / "examples").iterdir()), EXAMPLE_NAMES)
        for name in EXAMPLE_NAMES:
            self.assertEqual((doc / "examples" / name).read_bytes(), (EXAMPLES / name).read_bytes())

    def follow_the_guide(self, commands: list[str], program: pathlib.Path, cwd: pathlib.Path,
                         root: pathlib.Path | None = None) -> pathlib.Path:
        """Types the guide's commands into bash in the folder, the program run as it is here,
        the package's files under the scratch root; returns the folder the commands end in."""
        script = ["set -e"]
        for command in commands:
            words = shlex.split(command)
            if pathlib.PurePath(words[0]).name == "seamvol":
                here = [*EMULATOR, str(program) if "/" not in words[0] else words[0]]
                command = shlex.join(here + words[1:])
            elif root is not None:
                command = command.replace(" /usr/", f" {shlex.quote(str(root))}/usr/")
            script.append(command)
        where = self.root / "where"
        script.append(f"pwd > {shlex.quote(str(where))}")
        home = self.root / "home"
        home.mkdir(exist_ok=True)
        run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=cwd, capture_output=True,
                             timeout=120, env={**os.environ, "HOME": str(home)})
        self.assertEqual(run.returncode, 0, run)
        shown = [line for line in run.stdout.decode("ascii").split("\r\n") if line.strip()]
        self.assertEqual(shown, guide_output(users_guide()), "the guide shows what the join prints")
        ended_in = pathlib.Path(where.read_text().strip())
        self.assertEqual((ended_in / "DEMO.KRZ").read_bytes(), expected_join())
        return ended_in

    def assert_joins_the_examples(self, program: pathlib.Path):
        work = self.root / "work"
        shutil.copytree(EXAMPLES, work)
        run = subprocess.run([*EMULATOR, str(program), "demo"], cwd=work, capture_output=True,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertIn(b"All finished with DEMO.KRZ !\r\n", run.stdout)
        joined = (work / "DEMO.KRZ").read_bytes()
        self.assertEqual(joined, expected_join())
        self.assertTrue(joined.endswith(b"\r\n"))
        self.assertNotIn(b"\n", joined.replace(b"\r\n", b""), "Notepad shows every line")

    def assert_manual_page_renders_cleanly(self, page: pathlib.Path):
        source = gzip.decompress(page.read_bytes())
        rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww"], input=source,
                                  capture_output=True, timeout=30)
        self.assertEqual(rendered.returncode, 0)
        self.assertEqual(rendered.stderr, b"", "groff warns about the manual page")
        plain = re.sub(rb".\x08", b"", rendered.stdout)  # drop the overstrikes of bold and italics
        self.assertIn(b"EXIT STATUS", plain)
        footer = plain.rstrip().splitlines()[-1]
        self.assertIn(b"seamvol 1.0.0", footer, "the footer names the version --version gives")

    @unittest.skipIf(ON_WINDOWS, "the Windows build is packaged as a ZIP")
    def test_cmake_install_into_a_prefix_as_readme_gives_it(self):
        prefix = self.root / "prefix"
        command = readme_install_command()
        self.assertEqual(command[:3], ["cmake", "--install", "build"])
        self.assertEqual(command[-2:], ["--prefix", "~/.local"])
        command = [*command[:2], str(BUILD_DIR), *command[3:-1], str(prefix)]
        subprocess.run(command, check=True, capture_output=True, timeout=120)
        described = subprocess.run(["file", "-b", str(prefix / "bin/seamvol")],
                                   capture_output=True, text=True, check=True).stdout
        self.assertRegex(described, r"(^|, )stripped$", "the program is installed stripped")
        self.assert_manual_page_renders_cleanly(prefix / "share/man/man1/seamvol.1.gz")
        self.assert_joins_the_examples(prefix / "bin/seamvol")
        self.assert_holds_the_users_guide(prefix / "share/doc/seamvol")
        self.assertFalse((prefix / "share/lintian").exists(), "lintian's override is Debian's")

    @unittest.skipIf(ON_WINDOWS, "the Windows build is packaged as a ZIP")
    def test_tarball_runs_as_it_is_unpacked(self):
        import tarfile
        (archive,) = BUILD_DIR.glob("seamvol-1.0.0-linux-*.tar.gz")
        folder = archive.name[:-len(".tar.gz")]
        with tarfile.open(archive) as packed:
            self.assertEqual(sorted(packed.getnames()),
                             [folder, *(f"{folder}/{name}" for name in (
                                 "README", "examples", "examples/DEMO.KR1", "examples/DEMO.KR2",
                                 "examples/DEMO.KR3", "seamvol", "seamvol.1"))])
            packed.extractall(self.root, filter="data")
        unpacked = self.root / folder
        self.assertTrue(os.access(unpacked / "seamvol", os.X_OK))
        described = subprocess.run(["file", "-b", str(unpacked / "seamvol")], capture_output=True,
                                   text=True, check=True).stdout
        self.assertIn("statically linked", described, "the program needs no library of the system")
        self.assert_holds_the_users_guide(unpacked)
        # As the guide says: in the unpacked folder, join the examples beside the program.
        blocks = guide_commands(users_guide())
        (tarball_commands,) = [block for block in blocks if "../seamvol demo" in block]
        self.follow_the_guide(tarball_commands, unpacked / "seamvol", unpacked)
        rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww", str(unpacked / "seamvol.1")],
                                  capture_output=True, timeout=30)
        self.assertEqual(rendered.stderr, b"")
        # The manual --help names for the tarball is the one beside the program.
        pages = manual_commands(self.help_text(unpacked / "seamvol"))
        self.assertIn("./seamvol.1", pages)
        self.assert_man_shows_the_manual("./seamvol.1", unpacked, self.root / "no-manuals")

    @unittest.skipIf(ON_WINDOWS, "the Windows build is packaged as a ZIP")
    def test_debian_package_unpacked_into_a_scratch_root(self):
        out = self.root / "package"
        subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD_DIR / "CPackConfig.cmake"),
                        "-B", str(out)], check=True, capture_output=True, timeout=300)
        (deb,) = out.glob("seamvol_*.deb")
        fields = subprocess.run(["dpkg-deb", "--field", str(deb)], check=True, capture_output=True,
                                text=True).stdout
        for field in ("Package: seamvol", "Version: 1.0.0", "Section: utils",
                      "Maintainer: ", "Description: join numbered part files"):
            self.assertIn(field, fields)
        self.assertNotIn("Depends:", fields, "the program is linked statically")
        after = fields[fields.index("Description:"):].splitlines()[1:]
        description = after[:next((n for n, line in enumerate(after) if not line.startswith(" ")),
                                  len(after))]
        self.assertTrue(description, "the package has a long description")
        self.assertFalse([line for line in description if line.startswith("  ")],
                         "the long description is indented once")
        scratch = self.root / "scratch"
        subprocess.run(["dpkg", "-x", str(deb), str(scratch)], check=True, timeout=60)
        self.assert_manual_page_renders_cleanly(scratch / "usr/share/man/man1/seamvol.1.gz")
        self.assert_joins_the_examples(scratch / "usr/bin/seamvol")
        self.assertTrue((scratch / "usr/share/doc/seamvol/changelog.gz").is_file())
        self.assertTrue((scratch / "usr/share/lintian/overrides/seamvol").is_file())
        self.assert_holds_the_users_guide(scratch / "usr/share/doc/seamvol")
        # As the guide says: copy the package's examples into a folder of one's own, join there.
        guide = users_guide()
        self.assertIn("/usr/bin/seamvol ", guide, "the guide says where the program is")
        blocks = guide_commands(guide)
        (package_commands,) = [block for block in blocks
                               if any("/usr/share/doc/seamvol/examples" in line for line in block)]
        ended_in = self.follow_the_guide(package_commands, scratch / "usr/bin/seamvol", self.root,
                                         root=scratch)
        self.assertTrue(ended_in.is_relative_to(self.root / "home"), "the copy is the user's")
        # The manual --help names for the package is the one it installs.
        pages = manual_commands(self.help_text(scratch / "usr/bin/seamvol"))
        self.assertIn("seamvol", pages)
        self.assert_man_shows_the_manual("seamvol", self.root, scratch / "usr/share/man")
        overrides = (scratch / "usr/share/lintian/overrides/seamvol").read_text()
        self.assert_lintian_finds_only_the_missing_copyright(deb, overrides)

    def assert_lintian_finds_only_the_missing_copyright(self, deb: pathlib.Path, overrides: str):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        checked = subprocess.run(["lintian", "--display-info", "--show-overrides", str(deb)],
                                 capture_output=True, text=True, timeout=300)
        tags = [line for line in checked.stdout.splitlines() if re.match(r"[EWIPXO]: ", line)]
        errors = [line for line in tags if line.startswith("E:")]
        # The license is not chosen yet; every other error is a fault of the package.
        self.assertEqual(errors, ["E: seamvol: no-copyright-file"], checked.stdout)
        self.assertFalse([line for line in tags if "-override" in line],
                         "every override matches a tag lintian gives")
        # The misspelling is the refusal's own, kept as the DOS program printed it: overridden
        # with that reason, in the program and in the manual that quotes it.
        self.assertFalse([line for line in tags if "exising" in line and not line.startswith("O:")],
                         checked.stdout)
        overridden = [line for line in tags if line.startswith("O:") and "exising" in line]
        self.assertEqual(len(overridden), 2, checked.stdout)
        self.assertTrue(any("usr/bin/seamvol" in line for line in overridden))
        self.assertTrue(any("usr/share/man/man1/seamvol.1.gz" in line for line in overridden))
        lines = overrides.splitlines()
        at = next(n for n, line in enumerate(lines) if line.startswith(
            "seamvol: spelling-error-in-binary exising"))
        above = len(list(itertools.takewhile(lambda line: line.startswith("#"),
                                             reversed(lines[:at]))))
        comment = " ".join(line.lstrip("# ") for line in lines[at - above:at])
        self.assertRegex(comment, r"Sorry, won't overwrite exising", "the reason is the refusal")


    @unittest.skipUnless(ON_WINDOWS, "the Linux build is packaged for Debian")
    def test_windows_zip_works_as_it_is_unpacked(self):
        import zipfile
        out = self.root / "package"
        subprocess.run(["cpack", "-G", "ZIP", "--config", str(BUILD_DIR / "CPackConfig.cmake"),
                        "-B", str(out)], check=True, capture_output=True, timeout=300)
        (archive,) = out.glob("seamvol-*-windows-x86_64.zip")
        # "Extract here" gives one folder, named as the archive.
        folder = archive.name[:-len(".zip")]
        with zipfile.ZipFile(archive) as zipped:
            self.assertEqual(sorted(zipped.namelist()),
                             [f"{folder}/{name}" for name in (
                                 "README.txt", "examples/", "examples/DEMO.KR1",
                                 "examples/DEMO.KR2", "examples/DEMO.KR3", "seamvol.exe")])
            zipped.extractall(self.root / "unzipped")
        unzipped = self.root / "unzipped" / folder
        program = (unzipped / "seamvol.exe").read_bytes()
        self.assertTrue(re.search(rb"<longPathAware[^>]*>true</longPathAware>", program),
                        "the manifest makes it long-path aware")
        self.assertTrue(re.search(rb"<supportedOS Id=", program), "the manifest names its systems")
        pe = int.from_bytes(program[0x3C:0x40], "little")
        subsystem_version = program[pe + 24 + 48:pe + 24 + 52]
        self.assertEqual((int.from_bytes(subsystem_version[:2], "little"),
                          int.from_bytes(subsystem_version[2:], "little")), (6, 1),
                         "the subsystem version is Windows 7's")
        for field, value in (("ProductName", "seamvol"), ("FileVersion", "1.0.0"),
                             ("ProductVersion", "1.0.0")):
            entry = re.escape(field.encode("utf-16-le")) + rb"(\x00\x00)+" + re.escape(
                value.encode("utf-16-le"))
            self.assertTrue(re.search(entry, program), f"the version resource names its {field}")
        readme = (unzipped / "README.txt").read_bytes()
        self.assertNotIn(b"\n", readme.replace(b"\r\n", b""), "every line ends with CR LF")
        self.assertNotIn(b"cmake", readme.lower(), "nothing about building")
        # Follow the example of README.txt, at a prompt in the unpacked folder.
        commands = [line.strip()[2:] for line in readme.decode("ascii").splitlines()
                    if line.strip().startswith("> ")]
        self.assertEqual(commands, ["cd examples", "..\\seamvol.exe DEMO"])
        # In the same start of wine, the help text, whose manual is the README.txt beside it.
        wine = next(word for word in EMULATOR if "wine" in word)
        run = subprocess.run([*EMULATOR[:-1], wine, "cmd", "/c",
                              " && ".join([*commands, "..\\seamvol.exe --help"])],
                             cwd=unzipped, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertIn(b"All finished with DEMO.KRZ !\r\n", run.stdout)
        self.assertIn(b"\r\non Windows, README.txt beside seamvol.exe.\r\n", run.stdout)
        joined = (unzipped / "examples/DEMO.KRZ").read_bytes()
        self.assertEqual(joined, expected_join())
        self.assertNotIn(b"\n", joined.replace(b"\r\n", b""), "Notepad shows every line")
        linux_join = SOURCE_DIR / "build/example/DEMO.KRZ"
        if linux_join.is_file():
            self.assertEqual(joined, linux_join.read_bytes(), "the same as the Linux build's")


if __name__ == "__main__":
    unittest.main()
