"""Every way out at every prompt of the door: the caller hangs up by closing
the line, or the host sends SIGHUP or SIGTERM and keeps the line open; each
with the log free and with the log held by another node. Every case checks
the exit code, the farewell (once, where the line still shows it), the
"exited door" line (exactly one when the log is free, none when it stays
held), that the door burns no CPU after the hang-up (its own CPU time, so a
loaded machine does not matter) and that it is gone within its farewell
pause.

Each case is its own test, so they run in parallel. A prompt is one row of
PROMPTS: its name, whether the caller has ANSI, and the keys that lead to
it, each with the text that shows the door is there and waiting."""

import fcntl
import os
import select
import signal
import time
import unittest

from doorlib import Library, catalogue, door32

CATEGORY_PROMPT = "Enter category number or menu option:"
LIST_PROMPT = "Enter file #(s) or menu option:"
SEARCH_PROMPT = "Input text to find below"
MORE = "[Enter] for More"
FAREWELL_PAUSE_S = 2.5
# A door that waits on its line, its clock or the log lock uses next to no
# CPU; a loop that polls without waiting uses all of it.
MAX_CPU_AFTER_HANG_UP_S = 0.25

TO_CATEGORIES = [(" ", CATEGORY_PROMPT)]
TO_LIST = TO_CATEGORIES + [("1\r", LIST_PROMPT)]
TO_SEARCH = TO_LIST + [("1\r", SEARCH_PROMPT)]
TO_VIEWER = TO_SEARCH + [("\r", MORE)]
TO_FIND_ALL = TO_LIST + [("f", "Still want to do it? [Y/N]:")]
STATS_PROMPT = "[F]ile Properties,  [M]ain category menu..."

# name, ANSI caller, steps: (keys, text the door shows once it waits there).
# A key sent with None is a key the door reads and waits after (typing a
# number).
PROMPTS = [
    ("graphics_question", False, []),
    ("title", True, []),
    ("category_menu", True, TO_CATEGORIES),
    ("category_number_entry", True, TO_CATEGORIES + [("1", None)]),
    ("document_list", True, TO_LIST),
    ("document_number_entry", True, TO_LIST + [("2", None)]),
    ("help", True, TO_LIST + [("h", "Viewing Help")]),
    ("search_entry", True, TO_SEARCH),
    ("viewer", True, TO_VIEWER),
    ("go_to_page", True, TO_VIEWER + [("g", "Enter page number to find:")]),
    ("file_complete", True, TO_LIST + [("2,3\r", SEARCH_PROMPT), ("\r", MORE),
                                       ("\r", "File complete. Hit any key for next file...")]),
    ("closing_prompt", True, TO_LIST + [("2\r", SEARCH_PROMPT), ("\r", MORE),
                                        ("\r", "uit to BBS, [M]enu :")]),
    ("download_menu", True, TO_VIEWER + [("d", "to abort: ")]),
    ("transfer", True, TO_VIEWER + [("d", "to abort: "), ("x", "Begin receiving file now")]),
    ("find_all_confirmation", True, TO_FIND_ALL),
    ("find_all_search_entry", True, TO_FIND_ALL + [("y", "Input text to find below...")]),
    ("find_all_next_screen", True, TO_FIND_ALL + [("y", "Input text to find below..."),
                                                  ("word\r", "to continue... :")]),
    ("find_all_closing_prompt", True, TO_FIND_ALL + [("y", "Input text to find below..."),
                                                     ("zebra\r", "uit to BBS, [M]enu :")]),
    ("statistics", True, TO_CATEGORIES + [("d", STATS_PROMPT)]),
    ("file_properties", True, TO_CATEGORIES + [("d", STATS_PROMPT), ("f", "Hit any key to")]),
]
FIRST_MARKER = {True: "Hit any key to enter door....", False: "[Y/N]: "}


def lines(word, count):
    return "".join(f"{word} {i}\r\n" for i in range(1, count + 1))


def cpu_seconds(pid):
    """User and system CPU time of a live or ended (not yet reaped) process."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class WaysOut(unittest.TestCase):
    def setUp(self):
        self.lib = Library()
        # Enough documents holding "word" for Find All to fill a screen.
        many = [(f"docs/w{k}.txt", f"Word {k}", 10, 1) for k in range(1, 23)]
        self.lib.write("FOLIVOX.CFG", catalogue([
            ("docs/long.txt", "Long", 10, 1), ("docs/short.txt", "Short", 10, 1),
            ("docs/other.txt", "Other", 10, 1)] + many, word="DSZ"))
        for path, *_ in many:
            self.lib.write(path, "a word here\r\n")
        self.lib.write("MAIN.CFG", "1\r\nEverything\r\n")
        self.lib.write("docs/long.txt", lines("long", 70))
        self.lib.write("docs/short.txt", lines("short", 5))
        self.lib.write("docs/other.txt", lines("other", 5))
        self.lib.write("folivox.hlp", lines("help", 30))
        self.term = None
        self.holder = None

    def tearDown(self):
        if self.holder:
            self.holder.close()
        if self.term:
            self.term.close()
        self.lib.cleanup()

    def reach(self, ansi, steps):
        self.lib.write("DOOR32.SYS", door32(ansi=ansi))
        t = self.term = self.lib.start("/L")
        t.expect(FIRST_MARKER[ansi])
        for keys, marker in steps:
            if marker is None:
                t.send_and_wait_read(keys)
            else:
                t.send(keys)
                t.expect(marker)
        return t

    def hold_log(self):
        """Another node takes the log, as for writing its own line."""
        self.holder = open(os.path.join(self.lib.path, "FOLIVOX.LOG"), "ab")
        fcntl.flock(self.holder, fcntl.LOCK_EX | fcntl.LOCK_NB)

    def hang_up(self, how):
        """Ends the call; returns (exit code, seconds until the door was gone,
        its CPU seconds after the hang-up)."""
        t = self.term
        pid = t.child.pid
        cpu_before = cpu_seconds(pid)
        start = time.monotonic()
        self.after_hang_up = b""
        if how in ("sighup", "sigterm"):
            # The line stays open: the farewell can still be read.
            t.kill(signal.SIGHUP if how == "sighup" else signal.SIGTERM)
            # Read here, not through the emulator, which would reap the door
            # before its CPU time could be read.
            line = t.child.child_fd
            while True:
                ready = select.select([line], [], [], max(0.0, start + 10 - time.monotonic()))[0]
                self.assertTrue(ready, "the door did not end:\n" + t.dump())
                try:
                    data = os.read(line, 4096)
                except OSError:  # the door has closed its end
                    break
                if not data:
                    break
                self.after_hang_up += data
        else:
            t.child.ptyproc.fileobj.close()  # the line drops
        fd = os.pidfd_open(pid)
        try:
            gone = select.select([fd], [], [], 10)[0]
        finally:
            os.close(fd)
        self.assertTrue(gone, "the door did not end:\n" + t.dump())
        elapsed = time.monotonic() - start
        cpu_after = cpu_seconds(pid) - cpu_before  # ended, not yet reaped
        t.child.isalive()  # reaps it
        return t.child.exitstatus, elapsed, cpu_after

    def check_way_out(self, ansi, steps, how, log_held):
        self.reach(ansi, steps)
        if log_held:
            self.hold_log()
        code, elapsed, cpu = self.hang_up(how)
        self.assertEqual(code, 2)
        self.assertLess(cpu, MAX_CPU_AFTER_HANG_UP_S, "CPU seconds burnt after the hang-up")
        self.assertLess(elapsed, FAREWELL_PAUSE_S, "seconds until the door was gone")
        if how != "close":
            self.assertEqual(self.after_hang_up.count(b"Thanks!"), 1)
            self.assertEqual(self.after_hang_up.count(b"Returning to BBS..."), 1)
        if self.holder:
            self.holder.close()
            self.holder = None
        log = (self.lib.read("FOLIVOX.LOG") or b"").decode("cp437")
        self.assertEqual(log.count("Ada Lovelace exited door"), 0 if log_held else 1, log)


def _add_case(name, ansi, steps, how, log_held):
    def case(self):
        self.check_way_out(ansi, steps, how, log_held)
    case.__doc__ = f"{name}: {how}, log {'held' if log_held else 'free'}"
    setattr(WaysOut, f"test_{name}_{how}_{'held_log' if log_held else 'free_log'}", case)


for _name, _ansi, _steps in PROMPTS:
    for _how in ("close", "sighup", "sigterm"):
        for _held in (False, True):
            _add_case(_name, _ansi, _steps, _how, _held)


if __name__ == "__main__":
    unittest.main()
