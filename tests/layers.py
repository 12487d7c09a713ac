"""Checks that the folders of src/ form layers: each includes only itself and those below it,
and only the platform layer holds conditional compilation or system headers."""

import pathlib
import re
import sys
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[1] / "src"
# The model of what the program must do, which is written apart from it.
MODEL = pathlib.Path(__file__).resolve().parent / "model"
# From the bottom up: a layer may include the ones before it.
LAYERS = ["platform", "failure", "names", "join", "program"]
# The hosts the platform is built for, each in a folder named for its system.
HOSTS = ["linux", "windows"]
# The system's own headers, which only the platform may include.
SYSTEM_HEADERS = re.compile(r"#include <(windows|unistd|fcntl|dirent|termios|poll|sys/.*)\.h>")


def layer_of(path: pathlib.Path) -> str:
    return path.relative_to(SOURCE).parts[0]


class Layers(unittest.TestCase):
    def sources(self):
        return [path for path in SOURCE.rglob("*") if path.suffix in (".cpp", ".hpp")]

    def test_each_layer_includes_only_itself_and_those_below_it(self):
        for path in self.sources():
            if path.parent == SOURCE:
                continue  # main.cpp puts the layers together
            allowed = LAYERS[:LAYERS.index(layer_of(path)) + 1]
            for included in re.findall(r'#include "([^"/]+)/', path.read_text()):
                with self.subTest(file=str(path.relative_to(SOURCE)), includes=included):
                    self.assertIn(included, allowed)

    def test_only_the_platform_holds_conditions_and_system_headers(self):
        for path in self.sources():
            if path.parent != SOURCE and layer_of(path) == "platform":
                continue
            text = path.read_text()
            with self.subTest(file=str(path.relative_to(SOURCE))):
                self.assertIsNone(re.search(r"^\s*#\s*if", text, re.MULTILINE))
                self.assertIsNone(SYSTEM_HEADERS.search(text))

    def test_each_host_has_its_folder_and_includes_only_it_and_the_interface(self):
        platform = SOURCE / "platform"
        folders = sorted(path.name for path in platform.iterdir() if path.is_dir())
        self.assertEqual(folders, HOSTS)
        for host in HOSTS:
            files = [path for path in (platform / host).rglob("*") if path.suffix in (".cpp", ".hpp")]
            self.assertTrue(files, f"{host} has its sources")
            for path in files:
                for included in re.findall(r'#include "platform/([^"]+)"', path.read_text()):
                    with self.subTest(file=str(path.relative_to(SOURCE)), includes=included):
                        self.assertTrue(included == "platform.hpp" or included.startswith(host + "/"))


class ModelApart(unittest.TestCase):
    def test_the_model_includes_nothing_of_the_program(self):
        sources = [path for path in MODEL.rglob("*") if path.suffix in (".cpp", ".hpp")]
        self.assertTrue(sources, "the model's sources are there")
        layers_and_tests = "|".join(LAYERS + ["unit", "simulation", "contract"])
        for path in sources:
            for included in re.findall(r'#include "([^"]+)"', path.read_text()):
                with self.subTest(file=path.name, includes=included):
                    self.assertNotRegex(included, rf"(^|/)({layers_and_tests}|src)/")
                    self.assertFalse((SOURCE / included).exists(), "a file of src/")


if __name__ == "__main__":
    sys.exit(unittest.main())
