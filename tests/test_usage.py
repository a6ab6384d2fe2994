"""What the two programs say when started by hand: --help, --version, and a
door started without a usable drop file."""

import os
import re
import subprocess
import tempfile
import unittest

from doorlib import DOOR, Library, catalogue, door32
from termscreen import Term

BIN = os.path.abspath(os.environ.get("FOLIVOX_BIN", os.path.join(os.path.dirname(__file__), "..",
                                                                 "build", "default", "bin")))
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(folivox VERSION ([0-9.]+)", f.read()).group(1)


def run(program, *args, cwd=None):
    # No terminal on stdin: neither program may wait for a key here.
    return subprocess.run([os.path.join(BIN, program), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=10)


class Usage(unittest.TestCase):
    def test_help_tells_arguments_files_and_exit_codes(self):
        expected = {
            "folivox": ["Usage: folivox DROPFILE [/L]", "DOOR32.SYS", "/L", "door.cfg", "Charset",
                        "Documents Auto|CP437|UTF8",
                        "Telnet", "InactivityTimeout", "TransferIdleTimeout", "OutputStallTimeout", "Messages",
                        "Protocols", "ControlGlyphs", "DSZ.CFG",
                        "dsz, gsz or fdsz", "FOLIVOX_CHARSET", "Exit codes:", "4  inactivity timeout"],
            "foliedit": ["Usage: foliedit", "FOLIVOX.CFG", "MAIN.CFG", "[F1]", "Exit codes:",
                         "128+N", "-C DIR", "list [--json]", "add FILE...", "check"],
        }
        for program, texts in expected.items():
            for flag in ("--help", "-h"):
                with self.subTest(program=program, flag=flag):
                    done = run(program, flag)
                    self.assertEqual(done.returncode, 0)
                    self.assertEqual(done.stderr, b"")
                    out = done.stdout.decode()
                    for text in texts:
                        self.assertIn(text, out)
                    self.assertTrue(all(len(line) <= 80 for line in out.splitlines()))

    def test_version_is_the_project_version(self):
        for program in ("folivox", "foliedit"):
            with self.subTest(program):
                done = run(program, "--version")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stdout.decode(), f"{program} {project_version()}\n")

    def test_door_without_a_drop_file_says_how_to_start_it(self):
        with tempfile.TemporaryDirectory() as empty:
            for args, reason in (((), "no drop file"), (("missing.sys",), "missing.sys: no such file"),
                                 (("--bogus",), "unknown option --bogus")):
                with self.subTest(args=args):
                    done = run("folivox", *args, cwd=empty)
                    self.assertEqual(done.returncode, 1)
                    # Nothing for a caller: the line is untouched.
                    self.assertEqual(done.stdout, b"")
                    err = done.stderr.decode()
                    self.assertIn(reason, err)
                    self.assertIn("folivox DROPFILE [/L]", err)
                    self.assertIn("folivox --help", err)
            self.assertEqual(os.listdir(empty), [])

    def test_editor_refuses_an_unknown_argument_before_touching_the_terminal(self):
        done = run("foliedit", "FOLIVOX.CFG")
        self.assertEqual(done.returncode, 2)  # wrong use
        self.assertIn(b"foliedit --help", done.stderr)


class CharsetForThisTerminal(unittest.TestCase):
    """FOLIVOX_CHARSET lets a library set up for a host (CP437) be tried in a
    UTF-8 terminal without touching its door.cfg."""

    def test_environment_overrides_door_cfg(self):
        box = b"\xcd"  # a double horizontal line in code page 437
        cases = (({}, "cp437", box), ({"FOLIVOX_CHARSET": "UTF8"}, "utf-8", "\u2550".encode()),
                 ({"FOLIVOX_CHARSET": "cp437"}, "cp437", box))
        for env, encoding, expected in cases:
            with self.subTest(env=env):
                lib = Library()
                try:
                    lib.write("FOLIVOX.CFG", catalogue([("a.txt", "Alpha", 10, 1)]))
                    lib.write("a.txt", "alpha\r\n")
                    lib.write("DOOR32.SYS", door32())
                    lib.write("door.cfg", "Charset CP437\n")
                    lib.write("title.ans", b"\x1b[1;33m" + box * 3 + b" TITLE\x1b[0m\r\n")
                    # An empty value counts as unset, whatever the caller's shell has.
                    t = Term([DOOR, os.path.join(lib.path, "DOOR32.SYS")], cwd=lib.path,
                             encoding=encoding, env={"FOLIVOX_CHARSET": "", **env})
                    try:
                        t.expect("TITLE")
                        self.assertIn(expected * 3 + b" TITLE", t.raw)
                        self.assertEqual(t.text().count("\u2550"), 3)
                    finally:
                        t.close()
                    self.assertEqual(lib.read("door.cfg"), b"Charset CP437\n")
                finally:
                    lib.cleanup()


if __name__ == "__main__":
    unittest.main()
