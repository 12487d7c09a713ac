"""The program as a user gets it: `cmake --install` into a prefix, and the Debian package."""

import gzip
import os
import pathlib
import re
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


def expected_join() -> bytes:
    parts = [(EXAMPLES / f"DEMO.KR{n}").read_bytes() for n in (1, 2, 3)]
    return parts[0] + parts[1][32:] + parts[2][32:]


class Installed(unittest.TestCase):
    def setUp(self):
        self.assertTrue((BUILD_DIR / "CMakeCache.txt").is_file(), "set SEAMVOL_BUILD_DIR to the build tree")
        self._tmp = tempfile.TemporaryDirectory(prefix="seamvol-package-")
        self.root = pathlib.Path(self._tmp.name)
        self.addCleanup(self._tmp.cleanup)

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
    def test_cmake_install_into_a_prefix(self):
        prefix = self.root / "prefix"
        subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)],
                       check=True, capture_output=True, timeout=120)
        self.assert_manual_page_renders_cleanly(prefix / "share/man/man1/seamvol.1.gz")
        self.assert_joins_the_examples(prefix / "bin/seamvol")
        self.assertFalse((prefix / "share/lintian").exists(), "lintian's override is Debian's")

    @unittest.skipIf(ON_WINDOWS, "the Windows build is packaged as a ZIP")
    def test_tarball_runs_as_it_is_unpacked(self):
        import tarfile
        (archive,) = BUILD_DIR.glob("seamvol-1.0.0-linux-*.tar.gz")
        folder = archive.name[:-len(".tar.gz")]
        with tarfile.open(archive) as packed:
            self.assertEqual(sorted(packed.getnames()),
                             [folder, *(f"{folder}/{name}" for name in (
                                 "README.md", "examples", "examples/DEMO.KR1", "examples/DEMO.KR2",
                                 "examples/DEMO.KR3", "seamvol", "seamvol.1"))])
            packed.extractall(self.root, filter="data")
        unpacked = self.root / folder
        self.assertTrue(os.access(unpacked / "seamvol", os.X_OK))
        described = subprocess.run(["file", "-b", str(unpacked / "seamvol")], capture_output=True,
                                   text=True, check=True).stdout
        self.assertIn("statically linked", described, "the program needs no library of the system")
        # As README says: unpack, then run ./seamvol; here on the examples beside it.
        work = unpacked / "examples"
        run = subprocess.run([*EMULATOR, "../seamvol", "demo"], cwd=work, capture_output=True,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual((work / "DEMO.KRZ").read_bytes(), expected_join())
        rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww", str(unpacked / "seamvol.1")],
                                  capture_output=True, timeout=30)
        self.assertEqual(rendered.stderr, b"")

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
        self.assert_lintian_finds_only_the_missing_copyright(deb)

    def assert_lintian_finds_only_the_missing_copyright(self, deb: pathlib.Path):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        checked = subprocess.run(["lintian", str(deb)], capture_output=True, text=True, timeout=300)
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        # The license is not chosen yet; every other error is a fault of the package.
        self.assertEqual(errors, ["E: seamvol: no-copyright-file"], checked.stdout)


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
        wine = next(word for word in EMULATOR if "wine" in word)
        run = subprocess.run([*EMULATOR[:-1], wine, "cmd", "/c", " && ".join(commands)],
                             cwd=unzipped, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertIn(b"All finished with DEMO.KRZ !\r\n", run.stdout)
        joined = (unzipped / "examples/DEMO.KRZ").read_bytes()
        self.assertEqual(joined, expected_join())
        self.assertNotIn(b"\n", joined.replace(b"\r\n", b""), "Notepad shows every line")
        linux_join = SOURCE_DIR / "build/example/DEMO.KRZ"
        if linux_join.is_file():
            self.assertEqual(joined, linux_join.read_bytes(), "the same as the Linux build's")


if __name__ == "__main__":
    unittest.main()
