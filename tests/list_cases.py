"""Prints the cases of whole-program test files, one `file case id` a line,
for registering each case as its own test. Imports the files as the test
run does, so a case made at import time is listed too."""

import os
import sys
import unittest


def cases(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from cases(item)
        else:
            yield item.id()


def main(paths):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    for path in paths:
        module = os.path.splitext(os.path.basename(path))[0]
        suite = unittest.defaultTestLoader.loadTestsFromName(module)
        for case in cases(suite):
            if case.startswith("unittest.loader."):
                raise SystemExit(f"{path}: cannot load its cases")
            print(module, case)


if __name__ == "__main__":
    main(sys.argv[1:])
