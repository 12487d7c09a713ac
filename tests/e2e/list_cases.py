"""Prints the id of every end-to-end case, one a line, so that each runs as a test of its own."""

import sys
import unittest


def case_ids(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from case_ids(test)
        else:
            yield test.id()


if __name__ == "__main__":
    loader = unittest.TestLoader()
    for module in sys.argv[1:]:
        for case in case_ids(loader.loadTestsFromName(module)):
            print(case)
