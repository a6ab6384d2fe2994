#!/usr/bin/python3
"""Document list benchmark: bytes and time of the ANSI list of a full
catalogue, through a pseudo-terminal.

Bytes: the 225-document list (pagesize 28: nine pages, eight stops) is drawn
once; for each page the bytes the door sent are set against the fewest bytes
that paint the same screen from a cleared one (its text, the shortest cursor
moves and colour changes, one clear), with and without the screen wipe that
starts every door screen.

Time: the redraw of the list page after a menu action, against `cat` writing
the same bytes through a pseudo-terminal of the same kind, timed the same way
(from the key that asks for it to the last byte read back).

    /usr/bin/python3 bench/list_bench.py [--smoke] [build/ci/bin]

--smoke times a few redraws, only to show that the benchmark works.
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

import pexpect
import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from doorlib import catalogue, door32  # noqa: E402
from termscreen import BlinkScreen, cp437_to_text  # noqa: E402

SMOKE = "--smoke" in sys.argv[1:]
ARGS = [a for a in sys.argv[1:] if a != "--smoke"]
DOOR = os.path.abspath(ARGS[0] if ARGS else os.path.join(HERE, "..", "build", "ci", "bin"))
if os.path.isdir(DOOR):
    DOOR = os.path.join(DOOR, "folivox")
MORE = b"Hit any key for more..."
PROMPT = b"Enter file #(s) or menu option: "
REDRAWS = 3 if SMOKE else 200

WORDS = ["Antenna", "notes", "for", "the", "new", "ham", "compost", "modem", "history", "of",
         "dial-up", "guide", "reference", "tables", "club", "repeater"]


def description(k):
    n = 3 + k % 4
    return " ".join(WORDS[(k * 7 + i * 3) % len(WORDS)] for i in range(n)).capitalize()


def make_library(count):
    path = tempfile.mkdtemp(prefix="folivox-bench-")
    docs = [(f"docs/d{k}.txt", description(k), 10 if k % 9 else 200, 1) for k in range(1, count + 1)]
    with open(os.path.join(path, "FOLIVOX.CFG"), "w", newline="", encoding="latin-1") as f:
        f.write(catalogue(docs, pagesize=28))
    with open(os.path.join(path, "DOOR32.SYS"), "w") as f:
        f.write(door32(ansi=True))
    return path


class Pty:
    """A program on a pty, read as raw bytes."""

    def __init__(self, argv, cwd=None):
        self.child = pexpect.spawn(argv[0], argv[1:], cwd=cwd, dimensions=(24, 80), encoding=None)
        self.child.delaybeforesend = None  # pexpect's own 50 ms pause before each send
        self.buf = b""

    def until(self, *markers, timeout=10):
        """Bytes up to and including the first of the markers to arrive."""
        deadline = time.monotonic() + timeout
        while True:
            ends = [self.buf.index(m) + len(m) for m in markers if m in self.buf]
            if ends:
                break
            if time.monotonic() > deadline:
                raise RuntimeError(f"none of {markers!r}; got {self.buf[-200:]!r}")
            try:
                self.buf += self.child.read_nonblocking(65536, timeout=timeout)
            except pexpect.TIMEOUT:
                pass
        end = min(ends)
        out, self.buf = self.buf[:end], self.buf[end:]
        return out

    def close(self):
        self.child.terminate(force=True)
        self.child.close()


# --- the fewest bytes that paint a screen ---

_SGR_COLOURS = {"black": 0, "red": 1, "green": 2, "brown": 3, "blue": 4, "magenta": 5, "cyan": 6,
                "white": 7, "default": 7}


def cell_attr(ch):
    fg = _SGR_COLOURS.get(ch.fg, 7)
    bg = 0 if ch.bg == "default" else _SGR_COLOURS.get(ch.bg, 0)
    return fg, bg, bool(ch.bold)


def sgr_cost(old, new):
    """Bytes of the shortest SGR from attribute old to new."""
    if old == new:
        return 0
    fg, bg, bold = new
    reset = ["0"] + (["1"] if bold else []) + ([f"3{fg}"] if fg != 7 else []) + ([f"4{bg}"] if bg else [])
    if old is None:
        params = reset
    else:
        step = []
        if bold != old[2]:
            step.append("1" if bold else "22")
        if fg != old[0]:
            step.append(f"3{fg}")
        if bg != old[1]:
            step.append(f"4{bg}")
        params = min(reset, step, key=lambda p: len(";".join(p)))
    return 3 + len(";".join(params))


def move_cost(row, col, at, blank_bg):
    """Bytes to get from at to (row, col); blanks may be written over the
    gap when the current background is black."""
    if at == (row, col):
        return 0
    jump = len(f"\x1b[{row}H") if col == 1 else len(f"\x1b[{row};{col}H")
    if col == 1 and row == at[0] + 1:
        return 2  # CR LF
    if row == at[0] and col > at[1]:
        gap = col - at[1]
        return min(jump, len(f"\x1b[{gap}C"), gap if blank_bg else jump)
    return jump


def minimal_bytes(screen):
    total = 4  # ESC [ 2 J, which homes an ANSI-BBS terminal
    at, attr = (1, 1), None
    for y in range(screen.lines):
        line = screen.buffer[y]
        x = 0
        while x < screen.columns:
            ch = line[x]
            a = cell_attr(ch)
            if ch.data == " " and a[1] == 0:
                x += 1
                continue
            total += move_cost(y + 1, x + 1, at, attr is not None and attr[1] == 0)
            if not (ch.data == " " and attr is not None and attr[1] == a[1]):
                total += sgr_cost(attr, a)
                attr = a
            total += 1
            at = (y + 1, x + 2)
            x += 1
    return total


def render(screen, stream, data):
    stream.feed(cp437_to_text(data))
    return minimal_bytes(screen)


def wipe_bytes(segment):
    end = segment.index(b"\x1b[2J") + 4
    if segment[end:end + 3] == b"\x1b[H":
        end += 3
    return end


def page_bytes(path):
    door = Pty([DOOR, os.path.join(path, "DOOR32.SYS")], cwd=path)
    screen = BlinkScreen(80, 24)
    stream = pyte.Stream(screen)
    rows = []
    try:
        stream.feed(cp437_to_text(door.until(b"Hit any key to enter door....")))
        for page in range(1, 10):
            door.child.send(b" ")
            segment = door.until(MORE if page < 9 else PROMPT)
            ideal = render(screen, stream, segment)
            rows.append((page, len(segment), ideal, wipe_bytes(segment)))
        door.child.send(b"f")  # Find All, declined: the list is drawn again
        door.until(b"[Y/N]:")
        door.child.send(b"n")
        segment = door.until(PROMPT)
        rows.append(("redraw", len(segment), render(screen, stream, segment), wipe_bytes(segment)))
    finally:
        door.close()
    return rows


def time_door_redraws(path):
    door = Pty([DOOR, os.path.join(path, "DOOR32.SYS")], cwd=path)
    try:
        door.until(b"Hit any key to enter door....")
        door.child.send(b" ")
        while not door.until(MORE, PROMPT).endswith(PROMPT):  # page through to the menu
            door.child.send(b" ")
        times, sample = [], b""
        for _ in range(REDRAWS):
            door.child.send(b"f")  # Find All, declined: the list is drawn again
            door.until(b"[Y/N]:")
            start = time.perf_counter()
            door.child.send(b"n")
            sample = door.until(PROMPT)
            times.append(time.perf_counter() - start)
        return statistics.median(times), sample
    finally:
        door.close()


def time_cat(sample, workdir):
    """cat, already running on its pty, copies the bytes from a pipe as each
    request arrives: one hop in, one write to the pty out, as for the door."""
    fifo = os.path.join(workdir, "redraw.fifo")
    os.mkfifo(fifo)
    cat = Pty(["/bin/sh", "-c", f"stty raw -echo; exec cat '{fifo}'"])
    pipe = os.open(fifo, os.O_WRONLY)
    try:
        times = []
        for _ in range(REDRAWS):
            start = time.perf_counter()
            os.write(pipe, sample)
            cat.until(PROMPT)
            times.append(time.perf_counter() - start)
        return statistics.median(times)
    finally:
        os.close(pipe)
        cat.close()


def main():
    if not os.access(DOOR, os.X_OK):
        sys.exit(f"no door program at {DOOR}; build it first")
    results = {}
    for count in (225, 224):
        path = make_library(count)
        try:
            if count == 225:
                results["pages"] = page_bytes(path)
            door_time, sample = time_door_redraws(path)
            results[count] = (door_time, len(sample), time_cat(sample, path))
        finally:
            shutil.rmtree(path, ignore_errors=True)

    print("225 documents, pagesize 28: bytes sent per page against the fewest that paint it")
    print(f"{'page':>7} {'sent':>6} {'fewest':>6} {'ratio':>6}   {'wipe':>5} {'ratio with wipe':>15}")
    for page, sent, ideal, wipe in results["pages"]:
        print(f"{page!s:>7} {sent:6d} {ideal:6d} {sent / ideal:6.2f}   {wipe:5d} {sent / (ideal + wipe):15.2f}")
    print()
    print(f"Redraw of the list page after a menu action, median of {REDRAWS}:")
    for count, label in ((225, "last page of 225 (1 document)"), (224, "last page of 224 (28 documents)")):
        door_time, size, cat_time = results[count]
        print(f"  {label}: {size} bytes, door {door_time * 1e3:.3f} ms, "
              f"cat {cat_time * 1e3:.3f} ms, ratio {door_time / cat_time:.2f}")


if __name__ == "__main__":
    main()
