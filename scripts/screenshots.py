"""Captures what a caller sees of the door on the sample library, through
the same pseudo-terminal harness as the whole-program tests, and writes one
ANSI file per screen: the door's own bytes from the screen wipe that
started that screen up to the moment it was complete.

    screenshots.py FOLIVOX OUTDIR
"""

import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from termscreen import Term  # noqa: E402

WIPE = b"\x1b[2J"
# A caller on the line rather than the sample's local sysop, so that the
# download menu is offered: the host's telnet node, the caller on standard
# input and output.
CALLER_DROP = "2\n-1\n38400\nDemo BBS 1.0\n7\nAda Lovelace\nada\n100\n60\n1\n1\n"
ROWS = 24
SGR = re.compile(rb"\x1b\[([0-9;]*)m")


def absolute_colours(data):
    """Rewrites every colour change as a full one from a reset: the
    renderer does not know SGR 22 (normal intensity) and 25 (steady), which
    the door uses; a terminal's result is the same either way."""
    state = {"bold": False, "blink": False, "fg": 37, "bg": 40}

    def one(match):
        params = [int(p) if p else 0 for p in match.group(1).split(b";")]
        for p in params:
            if p == 0:
                state.update(bold=False, blink=False, fg=37, bg=40)
            elif p == 1:
                state["bold"] = True
            elif p == 22:
                state["bold"] = False
            elif p == 5:
                state["blink"] = True
            elif p == 25:
                state["blink"] = False
            elif 30 <= p <= 37:
                state["fg"] = p
            elif p == 39:
                state["fg"] = 37
            elif 40 <= p <= 47:
                state["bg"] = p
            elif p == 49:
                state["bg"] = 40
        codes = ["0"] + (["1"] if state["bold"] else []) + (["5"] if state["blink"] else [])
        codes += [str(state["fg"]), str(state["bg"])]
        return b"\x1b[" + ";".join(codes).encode() + b"m"

    return SGR.sub(one, data)


class Capture:
    def __init__(self, door, library, outdir):
        self.outdir = outdir
        # The pictures show what a host's callers get: the sample's own
        # door.cfg (code page 437), whatever this shell says.
        self.term = Term([door, "CALLER.SYS", "/L"], cwd=library, env={"FOLIVOX_CHARSET": ""})

    def shot(self, name):
        """The screen as it stands: the bytes since its wipe, plus a blank
        at the last row so every picture has the terminal's full height."""
        # Colours carry over a wipe, so they are worked out from the start.
        raw = absolute_colours(self.term.raw)
        start = max(raw.rfind(WIPE), 0)
        before = SGR.findall(raw, 0, start)
        colour = b"\x1b[" + before[-1] + b"m" if before else b""
        screen = raw[start:start + len(WIPE)] + colour + raw[start + len(WIPE):]
        screen += f"\x1b[{ROWS};1H\x1b[0m ".encode()
        with open(os.path.join(self.outdir, name + ".ans"), "wb") as f:
            f.write(screen)

    def close(self):
        self.term.close()


def session(door, library, outdir):
    c = Capture(door, library, outdir)
    t = c.term
    try:
        t.expect("Hit any key to enter door....")
        c.shot("title")
        t.send(" ")
        t.expect("Enter category number or menu option:")
        c.shot("categories")
        t.send("2\r")
        t.expect("Enter file #(s) or menu option:")
        c.shot("list")
        t.send("7\r")
        t.expect("Hit [Enter] to view whole document")
        t.send("wire|dipole\r")
        t.expect("[Page 1   ]")
        c.shot("search")
        t.send("d")
        t.expect("to abort: ")
        c.shot("download")
        t.send("a")
        t.expect("[Page 1   ]")
        t.send("m")
        t.expect("Enter file #(s) or menu option:")
        t.send("q")
        t.expect("Returning to BBS...")
        t.wait_exit(10)
    finally:
        c.close()


def main(door, outdir):
    door = os.path.abspath(door)
    work = tempfile.mkdtemp(prefix="folivox-shots-")
    try:
        library = os.path.join(work, "sample")
        shutil.copytree(os.path.join(HERE, "..", "demo"), library)
        with open(os.path.join(library, "CALLER.SYS"), "w") as f:
            f.write(CALLER_DROP)
        session(door, library, outdir)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
