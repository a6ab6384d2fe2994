"""Captures what a caller sees of the door on the sample library, through
the same pseudo-terminal harness as the whole-program tests, and writes one
ANSI file per screen for ansilove: the caller's screen at the moment that
screen was complete, as the terminal emulator of the tests shows the door's
own output (so clears to the end of a row, which ansilove does not know,
count as a terminal counts them).

    screenshots.py FOLIVOX OUTDIR
"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from termscreen import Term, cp437_to_text  # noqa: E402

ROWS, COLS = 24, 80
# A caller on the line rather than the sample's local sysop, so that the
# download menu is offered: the host's telnet node, the caller on standard
# input and output.
CALLER_DROP = "2\n-1\n38400\nDemo BBS 1.0\n7\nAda Lovelace\nada\n100\n60\n1\n1\n"
# PC colour numbers to ANSI colour numbers.
ANSI_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]
# Each code page 437 byte by the character the emulator shows for it.
CP437_BYTE = {cp437_to_text(bytes([b])): bytes([b]) for b in range(1, 256) if b not in (0x0A, 0x0D)}


def screen_as_ansi(term):
    """The emulator's screen as code page 437 ANSI: every cell in its
    colours, row by row."""
    out = bytearray(b"\x1b[0m\x1b[2J")
    last = None
    for row in range(1, ROWS + 1):
        out += f"\x1b[{row};1H".encode()
        for col in range(1, COLS + 1):
            fg, bg, flashing = term.colour(row, col)
            attr = (fg, bg, flashing)
            if attr != last:
                codes = ["0"] + (["1"] if fg > 7 else []) + (["5"] if flashing else [])
                codes += [str(30 + ANSI_COLOUR[fg % 8]), str(40 + ANSI_COLOUR[bg % 8])]
                out += ("\x1b[" + ";".join(codes) + "m").encode()
                last = attr
            out += CP437_BYTE.get(term.screen.buffer[row - 1][col - 1].data, b" ")
    return bytes(out + b"\x1b[0m")


class Capture:
    def __init__(self, door, library, outdir):
        self.outdir = outdir
        # The pictures show what a host's callers get: the sample's own
        # door.cfg (code page 437), whatever this shell says.
        self.term = Term([door, "CALLER.SYS", "/L"], cwd=library, env={"FOLIVOX_CHARSET": ""})

    def shot(self, name):
        with open(os.path.join(self.outdir, name + ".ans"), "wb") as f:
            f.write(screen_as_ansi(self.term))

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
        t.send("f")
        t.expect("Still want to do it? [Y/N]:")
        t.send("y")
        t.expect("Input text to find below...")
        t.send("morse\r")
        t.expect("Operation complete!  [Q]uit to BBS, [M]enu :")
        c.shot("findall")
        t.send("m")
        t.expect("Enter file #(s) or menu option:")
        t.send("q")
        t.expect("Returning to BBS...")
        t.wait_exit(10)
    finally:
        c.close()


def statistics(door, library, outdir):
    """A second call, so that the statistics count the first one's work."""
    c = Capture(door, library, outdir)
    t = c.term
    try:
        t.expect("Hit any key to enter door....")
        t.send(" ")
        t.expect("Enter category number or menu option:")
        t.send("d")
        t.expect("[M]ain category menu...")
        c.shot("statistics")
        t.send("m")
        t.expect("Enter category number or menu option:")
        t.send("q")
        t.expect("Returning to BBS...")
        t.wait_exit(10)
    finally:
        c.close()


# A UTF-8 document as a sysop saves it today, in a library of its own.
_TITLE = "  Café Ümlaut — a UTF-8 document, as a code page 437 caller sees it  "
UTF8_DOCUMENT = ("\ufeff╔" + "═" * len(_TITLE) + "╗\n║" + _TITLE + "║\n╚" + "═" * len(_TITLE) + """╝

“Quoted” text, ‘single’ quotes, dashes – and — and a no-break space.
Français : déjà vu, à la carte, naïve façade, œuvre, Noël.
Deutsch: Straße, Größe, Müller, Bär, Öl — ½ Liter für 3½ Mark.
Español: año, niño, ¿qué?, ¡olé!   Português: ação, coração.
Polski i Čeština (accents code page 437 lacks): Łódź, Žluťoučký kůň.
Greek letters it holds: α β Γ π Σ σ µ τ Φ Θ Ω δ φ ε; signs: ± ≥ ≤ ÷ ≈ ° √ ².
Shades and blocks: ░░▒▒▓▓██ ▀▄▌▐   Box: ┌─┬─┐ │ │ │ └─┴─┘
Cyrillic (not in code page 437): Привет, мир.
Wide characters take two columns each: 漢字かな交じり文.
A combining mark stays with its letter: cafe\u0301 and re\u0301sume\u0301.
""")


def utf8_document(door, work, outdir):
    """A UTF-8 document, viewed by a host's caller (code page 437)."""
    library = os.path.join(work, "utf8")
    os.makedirs(library)
    entries = ["FOLIVOX", "0", "1", "28", "NO", "UTF8.TXT", "Café notes (UTF-8)", "0",
               "1"]
    files = {"FOLIVOX.CFG": ("\r\n".join(entries) + "\r\n").encode("cp437"),
             "UTF8.TXT": UTF8_DOCUMENT.replace("\n", "\r\n").encode(),
             "door.cfg": b"Charset CP437\n", "CALLER.SYS": CALLER_DROP.encode()}
    for name, data in files.items():
        with open(os.path.join(library, name), "wb") as f:
            f.write(data)
    c = Capture(door, library, outdir)
    t = c.term
    try:
        t.expect("Hit any key to enter door....")
        t.send(" ")
        t.expect("Enter file #(s) or menu option:")
        t.send("1\r")
        t.expect("Hit [Enter] to view whole document")
        sent = len(t.raw)
        t.send("\r")
        t.expect_sent("for More...", since=sent).expect("[Page 1   ]")
        c.shot("utf8")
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
        statistics(door, library, outdir)
        utf8_document(door, work, outdir)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
