"""Scratch libraries and drop files for whole-program tests of the door."""

import os
import shutil
import tempfile

from termscreen import Term

BIN = os.environ.get("FOLIVOX_BIN", os.path.join(os.path.dirname(__file__), "..", "build", "ci", "bin"))
DOOR = os.path.join(BIN, "folivox")
# The door looks for its protocol driver on the search path: the one just
# built comes first, so that a driver installed on the machine cannot stand
# in for it.
DOOR_PATH = os.path.abspath(BIN) + os.pathsep + os.environ.get("PATH", "")


def door32(ansi=True, name="Ada Lovelace", security=50, minutes=60, socket=-1, comm=2):
    return (f"{comm}\n{socket}\n38400\nTest BBS 1.0\n1\n{name}\nada\n{security}\n"
            f"{minutes}\n{1 if ansi else 0}\n3\n")


def door_sys(ansi=True, name="Grace Hopper", security=50):
    lines = ["COM1:", "38400", "8", "2", "38400", "Y", "Y", "Y", "Y", name, "Arlington",
             "555-1234", "555-1234", "secret", str(security), "12", "01/01/99", "3600", "60",
             "GR" if ansi else "NG", "24", "Y", "", "", "", "", "", "", "", "", ""]
    return "\r\n".join(lines) + "\r\n"


def dorinfo(ansi=True, first="Alan", last="Turing", security=50):
    lines = ["Test BBS", "Sys", "Op", "COM1", "38400 BAUD,N,8,1", "0", first, last, "Wilmslow",
             "1" if ansi else "0", str(security), "60"]
    return "\n".join(lines) + "\n"


def catalogue(docs, pagesize=28, word="NO"):
    """docs: list of (path, description, security, category)."""
    out = ["FOLIVOX", "0", str(len(docs)), str(pagesize), word]
    for path, desc, sec, cat in docs:
        out += [path, desc, str(sec), str(cat)]
    return "\r\n".join(out) + "\r\n"


class Library:
    """A scratch door directory."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="folivox-prog-")

    def write(self, name, data):
        full = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(full, mode, **({} if mode == "wb" else {"newline": "", "encoding": "latin-1"})) as f:
            f.write(data)
        return full

    def read(self, name):
        try:
            with open(os.path.join(self.path, name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def start(self, *args, dropfile="DOOR32.SYS", encoding="cp437", preexec_fn=None):
        return Term([DOOR, os.path.join(self.path, dropfile), *args], cwd=self.path, encoding=encoding,
                    env={"PATH": DOOR_PATH}, preexec_fn=preexec_fn)

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


def quit_at_prompt(testcase, term):
    """Q at a menu or the closing prompt: the door leaves through exactly
    one farewell screen with exit code 0."""
    term.send("q")
    term.expect("Returning to BBS...")
    testcase.assertEqual(term.wait_exit(10), 0)
    testcase.assertEqual(term.raw.count(b"Thanks!"), 1)
    testcase.assertEqual(term.raw.count(b"Returning to BBS..."), 1)
