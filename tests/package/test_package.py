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
# Set for the Windows build: what runs the .exe here (wine).
EMULATOR = os.environ.get("SEAMVOL_EMULATOR", "").split()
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
        self.assertEqual((work / "DEMO.KRZ").read_bytes(), expected_join())

    def assert_manual_page_renders_cleanly(self, page: pathlib.Path):
        source = gzip.decompress(page.read_bytes())
        rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww"], input=source,
                                  capture_output=True, timeout=30)
        self.assertEqual(rendered.returncode, 0)
        self.assertEqual(rendered.stderr, b"", "groff warns about the manual page")
        plain = re.sub(rb".\x08", b"", rendered.stdout)  # drop the overstrikes of bold and italics
        self.assertIn(b"EXIT STATUS", plain)

    @unittest.skipIf(EMULATOR, "the Windows build is packaged as a ZIP")
    def test_cmake_install_into_a_prefix(self):
        prefix = self.root / "prefix"
        subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)],
                       check=True, capture_output=True, timeout=120)
        self.assert_manual_page_renders_cleanly(prefix / "share/man/man1/seamvol.1.gz")
        self.assert_joins_the_examples(prefix / "bin/seamvol")

    @unittest.skipIf(EMULATOR, "the Windows build is packaged as a ZIP")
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
        scratch = self.root / "scratch"
        subprocess.run(["dpkg", "-x", str(deb), str(scratch)], check=True, timeout=60)
        self.assert_manual_page_renders_cleanly(scratch / "usr/share/man/man1/seamvol.1.gz")
        self.assert_joins_the_examples(scratch / "usr/bin/seamvol")


    @unittest.skipUnless(EMULATOR, "the Linux build is packaged for Debian")
    def test_windows_zip_holds_the_program_and_the_readme(self):
        import zipfile
        out = self.root / "package"
        subprocess.run(["cpack", "-G", "ZIP", "--config", str(BUILD_DIR / "CPackConfig.cmake"),
                        "-B", str(out)], check=True, capture_output=True, timeout=300)
        (archive,) = out.glob("seamvol-*-windows-x86_64.zip")
        with zipfile.ZipFile(archive) as zipped:
            self.assertEqual(sorted(zipped.namelist()), ["README.md", "seamvol.exe"])
            zipped.extractall(self.root / "unzipped")
        self.assert_joins_the_examples(self.root / "unzipped/seamvol.exe")


if __name__ == "__main__":
    unittest.main()
