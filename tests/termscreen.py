"""Drives a program on a pseudo-terminal and reads its screen back through a
real terminal emulator (pyte), as a BBS caller's terminal would show it.

Code page 437 output is decoded byte by byte; the low bytes that BBS
terminals draw as glyphs (0x04 is the diamond) are turned into those glyphs
first, since pyte would treat them as controls. Flashing text (SGR 5) is
tracked per cell, which pyte 0.8 does not do itself.
"""

import codecs
import os
import select
import signal
import time

import pexpect
import ptyprocess
import pyte

# Bytes that stay controls; every other byte below 0x20, and 0x7F, is a glyph.
_CONTROLS = {0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B}
_LOW_GLYPHS = ("\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")
_PYTE_COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4,
                 "magenta": 5, "brown": 6, "white": 7, "default": 7}
_PYTE_BG = dict(_PYTE_COLOURS, default=0)


def cp437_to_text(data: bytes) -> str:
    out = []
    for b in data:
        if b < 0x20 and b not in _CONTROLS:
            out.append(_LOW_GLYPHS[b])
        elif b == 0x7F:
            out.append("⌂")
        elif b < 0x80:
            out.append(chr(b))
        else:
            out.append(bytes([b]).decode("cp437"))
    return "".join(out)


def _bytes_read(pid):
    try:
        with open(f"/proc/{pid}/io") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("rchar:"))
    except (OSError, StopIteration):
        return -1


# System calls in which a program waits for input, by machine.
_WAIT_CALLS = {"x86_64": {0, 7, 23, 232, 270, 271, 281}, "aarch64": {63, 72, 73, 22}}


def _waiting_for_input(pid):
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return call.isdigit() and int(call) in _WAIT_CALLS.get(os.uname().machine, set())


# Reading the output a few bytes at a time (FOLIVOX_TEST_READ_SIZE=7) shows
# tests that look at a screen before their marker has arrived.
_READ_SIZE = int(os.environ.get("FOLIVOX_TEST_READ_SIZE", "65536"))


class BlinkScreen(pyte.Screen):
    """A pyte screen that remembers which cells were drawn flashing, and
    knows the xterm controls that curses programs use and pyte 0.8 drops:
    REP (repeat the last character) and SU / SD (scroll up / down)."""

    def __init__(self, cols, rows):
        super().__init__(cols, rows)
        self.blinking = False
        self.blink_cells = set()
        self.last_char = ""

    def repeat_last(self, count=1, *args, **kwargs):
        if self.last_char:
            self.draw(self.last_char * max(count, 1))

    def scroll_up(self, count=1, *args, **kwargs):
        y, x = self.cursor.y, self.cursor.x
        self.cursor.y = self.margins.bottom if self.margins else self.lines - 1
        for _ in range(max(count, 1)):
            self.index()
        self.cursor.y, self.cursor.x = y, x

    def scroll_down(self, count=1, *args, **kwargs):
        y, x = self.cursor.y, self.cursor.x
        self.cursor.y = self.margins.top if self.margins else 0
        for _ in range(max(count, 1)):
            self.reverse_index()
        self.cursor.y, self.cursor.x = y, x

    def select_graphic_rendition(self, *attrs, **kwargs):
        params = list(attrs) or [0]
        for p in params:
            if p in (0, 25):
                self.blinking = False
            elif p == 5:
                self.blinking = True
        super().select_graphic_rendition(*attrs, **kwargs)

    def draw(self, data):
        for ch in data:
            y, x = self.cursor.y, self.cursor.x
            if x >= self.columns:
                x = 0
                y = min(y + 1, self.lines - 1)
            if self.blinking:
                self.blink_cells.add((y, x))
            else:
                self.blink_cells.discard((y, x))
            super().draw(ch)
        if data:
            self.last_char = data[-1]

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.blink_cells.clear()
            # ANSI-BBS terminals home the cursor on a full clear.
            self.cursor_position()


class _Stream(pyte.Stream):
    csi = dict(pyte.Stream.csi, b="repeat_last", S="scroll_up", T="scroll_down")


class _Spawn(pexpect.spawn):
    """pexpect's spawn, keeping pass_fds open in the program (a socket a
    host leaves inherited)."""

    def __init__(self, *args, pass_fds=(), **kwargs):
        self._pass_fds = tuple(pass_fds)
        super().__init__(*args, **kwargs)

    def _spawnpty(self, args, **kwargs):
        for fd in self._pass_fds:
            os.set_inheritable(fd, True)
        return ptyprocess.PtyProcess.spawn(args, pass_fds=self._pass_fds, **kwargs)


class Term:
    """One program on an 80x24 pseudo-terminal."""

    def __init__(self, argv, cwd=None, env=None, rows=24, cols=80, encoding="cp437",
                 preexec_fn=None, pass_fds=()):
        full_env = dict(os.environ)
        # The program's character set is the test's to choose: a sysop's
        # shell may set it for their own terminal.
        full_env.pop("FOLIVOX_CHARSET", None)
        full_env.update(env or {})
        self.encoding = encoding
        self.screen = BlinkScreen(cols, rows)
        self.stream = _Stream(self.screen)
        self.raw = b""  # every byte shown so far
        self._pending = b""  # read but not yet shown
        self._utf8 = codecs.getincrementaldecoder("utf-8")("replace")
        self.child = _Spawn(argv[0], argv[1:], cwd=cwd, env=full_env,
                            dimensions=(rows, cols), encoding=None,
                            preexec_fn=preexec_fn, pass_fds=pass_fds)
        self.exitstatus = None

    # --- input and output ---

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.child.send(data)

    def _read(self, timeout):
        """Takes what the program has written into the pending bytes; False
        once it ended."""
        try:
            self._pending += self.child.read_nonblocking(_READ_SIZE, timeout=timeout)
        except pexpect.TIMEOUT:
            pass
        except pexpect.EOF:
            return False
        return True

    def _feed_until(self, check):
        """Shows pending bytes a piece at a time (up to the next escape
        sequence or line end) until check() holds. A screen that the program
        replaces a moment later is still seen even when both arrive in one
        read, as on a loaded machine."""
        if check():
            return True
        while self._pending:
            data = self._pending
            cut = data.find(b"\x1b", 1)
            if cut < 0:
                cut = len(data)
            line_end = data.find(b"\n", 0, cut)
            if line_end >= 0:
                cut = line_end + 1
            piece, self._pending = data[:cut], data[cut:]
            self.raw += piece
            self.stream.feed(self._utf8.decode(piece) if self.encoding == "utf-8" else cp437_to_text(piece))
            if check():
                return True
        return False

    def pump(self, timeout=0.05):
        """Reads and shows what the program has written so far; False once
        it ended."""
        alive = self._read(timeout)
        self._feed_until(lambda: False)
        return alive

    def wait_until(self, check, what, timeout=10):
        """Reads the program's output until check() holds; fails with the
        screen after timeout seconds or when the program ends first. The
        output after the point where check() first held stays unread."""
        deadline = time.monotonic() + timeout
        while not self._feed_until(check):
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; screen:\n{self.dump()}")
            if not self._read(0.05) and not self._pending:
                raise AssertionError(f"program ended before {what}; screen:\n{self.dump()}")
        return self

    def expect(self, text, row=None, col=None, timeout=10):
        """Waits until text stands on the screen: anywhere, on a row, or
        from a row and column (1-based). Choose the last text a screen
        draws, so that everything before it is there too."""
        if row is None:
            return self.wait_until(lambda: text in self.text(), repr(text), timeout)
        if col is None:
            return self.wait_until(lambda: text in self.row(row), f"{text!r} on row {row}", timeout)
        return self.wait_until(lambda: self.row(row)[col - 1:].startswith(text),
                               f"{text!r} at row {row}, column {col}", timeout)

    def expect_row(self, row, text, timeout=10):
        """Waits until row reads exactly text (trailing blanks aside)."""
        return self.wait_until(lambda: self.row(row) == text, f"row {row} to read {text!r}", timeout)

    def expect_gone(self, text, timeout=10):
        return self.wait_until(lambda: text not in self.text(), f"{text!r} to go", timeout)

    def expect_cursor(self, row, col, timeout=10):
        return self.wait_until(lambda: self.cursor() == (row, col), f"the cursor at {row},{col}", timeout)

    def expect_sent(self, marker, since=0, timeout=10):
        """Waits until marker is among the bytes shown from offset since in
        raw on: for text that its own screen does not keep."""
        data = marker.encode(self.encoding) if isinstance(marker, str) else marker
        return self.wait_until(lambda: self.raw.find(data, since) >= 0, f"{marker!r} to be sent", timeout)

    def send_and_wait_read(self, data, timeout=10):
        """Sends keys that draw nothing and waits until the program has read
        them all and sits waiting for more: for checking that a key does
        nothing. Reads the program's counters in /proc."""
        if isinstance(data, str):
            data = data.encode("latin-1")
        before = _bytes_read(self.child.pid)
        self.send(data)
        self.wait_until(lambda: _bytes_read(self.child.pid) >= before + len(data)
                        and _waiting_for_input(self.child.pid),
                        f"the program to read {data!r} and wait for more", timeout)
        # All it wrote before waiting can be read now: a read that finds
        # nothing first completes the kernel's pending transfer.
        while self._read(0) and self._pending:
            self._feed_until(lambda: False)
        return self

    def wait_exit(self, timeout=10):
        deadline = time.monotonic() + timeout
        while self.pump(0.05):
            if time.monotonic() > deadline:
                raise AssertionError("program did not exit; screen:\n" + self.dump())
        self.child.close()
        self.exitstatus = self.child.exitstatus
        self.signalstatus = self.child.signalstatus
        return self.exitstatus

    def wait_ended(self, timeout=10):
        """Waits for the program to end without reading its output (for when
        the test has closed the line); returns its exit code."""
        fd = os.pidfd_open(self.child.pid)
        try:
            ready, _, _ = select.select([fd], [], [], timeout)
        finally:
            os.close(fd)
        if not ready:
            raise AssertionError("program did not end; screen:\n" + self.dump())
        self.child.isalive()  # reaps it
        self.exitstatus = self.child.exitstatus
        return self.exitstatus

    def read_until_ended(self, timeout=10):
        """Reads and shows the program's output until it has ended, woken by
        its output or its end (its pidfd, as wait_ended); fails after timeout
        seconds. What it wrote last may still be unread."""
        ended = os.pidfd_open(self.child.pid)
        line = self.child.child_fd
        line_open = True
        deadline = time.monotonic() + timeout
        try:
            while True:
                watched = [ended, line] if line_open else [ended]
                ready = select.select(watched, [], [], max(0.0, deadline - time.monotonic()))[0]
                if not ready:
                    raise AssertionError("program did not end; screen:\n" + self.dump())
                if line in ready:
                    line_open = self._read(0)
                    self._feed_until(lambda: False)
                if ended in ready:
                    return
        finally:
            os.close(ended)

    def resize(self, rows, cols):
        """Changes the pseudo-terminal's size (the program gets SIGWINCH); the
        emulator keeps its own size."""
        self.child.setwinsize(rows, cols)

    def kill(self, sig=signal.SIGHUP):
        os.kill(self.child.pid, sig)

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)
        self.child.close()

    # --- reading the screen ---

    def row(self, n):
        """Row n (1-based) as text, trailing blanks removed."""
        return self.screen.display[n - 1].rstrip()

    def text(self):
        return "\n".join(self.screen.display)

    def dump(self):
        return "\n".join(f"{i + 1:2}|{line}" for i, line in enumerate(self.screen.display))

    def find(self, text):
        """(row, column) 1-based of the first place text stands, or None."""
        for y, line in enumerate(self.screen.display):
            x = line.find(text)
            if x >= 0:
                return y + 1, x + 1
        return None

    def colour(self, row, col):
        """PC colours of a cell: (foreground 0-15, background 0-7, flashing)."""
        ch = self.screen.buffer[row - 1][col - 1]
        fg = _PYTE_COLOURS.get(ch.fg, 7) + (8 if ch.bold else 0)
        bg = _PYTE_BG.get(ch.bg, 0)
        return fg, bg, (row - 1, col - 1) in self.screen.blink_cells

    def cursor(self):
        return self.screen.cursor.y + 1, self.screen.cursor.x + 1
