"""Drives a program on a pseudo-terminal and reads its screen back through a
real terminal emulator (pyte), as a BBS caller's terminal would show it.

Code page 437 output is decoded byte by byte; the low bytes that BBS
terminals draw as glyphs (0x04 is the diamond) are turned into those glyphs
first, since pyte would treat them as controls. Flashing text (SGR 5) is
tracked per cell, which pyte 0.8 does not do itself.
"""

import codecs
import os
import signal
import time

import pexpect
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


class Term:
    """One program on an 80x24 pseudo-terminal."""

    def __init__(self, argv, cwd=None, env=None, rows=24, cols=80, encoding="cp437",
                 preexec_fn=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.encoding = encoding
        self.screen = BlinkScreen(cols, rows)
        self.stream = _Stream(self.screen)
        self.raw = b""
        self._utf8 = codecs.getincrementaldecoder("utf-8")("replace")
        self.child = pexpect.spawn(argv[0], argv[1:], cwd=cwd, env=full_env,
                                   dimensions=(rows, cols), encoding=None,
                                   preexec_fn=preexec_fn)
        self.exitstatus = None

    # --- input and output ---

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.child.send(data)

    def pump(self, timeout=0.05):
        """Reads what the program has written so far; False once it ended."""
        try:
            data = self.child.read_nonblocking(65536, timeout=timeout)
        except pexpect.TIMEOUT:
            return True
        except pexpect.EOF:
            return False
        self.raw += data
        text = self._utf8.decode(data) if self.encoding == "utf-8" else cp437_to_text(data)
        self.stream.feed(text)
        return True

    def expect(self, text, timeout=10):
        """Waits until text stands anywhere on the screen."""
        deadline = time.monotonic() + timeout
        while text not in self.text():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {text!r}; screen:\n{self.dump()}")
            if not self.pump():
                if text in self.text():
                    break
                raise AssertionError(f"program ended before {text!r}; screen:\n{self.dump()}")
        # The rest of the same screen may still be on its way: take in what
        # follows without a pause.
        size = len(self.raw)
        while self.pump(0.03) and len(self.raw) != size:
            size = len(self.raw)
        return self

    def settle(self, quiet=0.3, timeout=10):
        """Reads until the program has been quiet for a moment."""
        deadline = time.monotonic() + timeout
        last = len(self.raw)
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            if not self.pump(0.05):
                return self
            if len(self.raw) != last:
                last = len(self.raw)
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since >= quiet:
                return self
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
