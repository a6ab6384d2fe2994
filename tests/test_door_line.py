"""A caller who stops reading never holds the door, and the host's signals
end or spare it cleanly.

The caller's side of the line (the pty's master, or the socket handed over
in DOOR32.SYS) is simply not read while the door fills it: on a long page,
at Find All's spinner and in the middle of a download. The call must still
end: on a hang-up signal within the farewell's bound, on the caller's time
limit on time, and, with no signal at all, after OutputStallTimeout."""

import fcntl
import os
import select
import signal
import socket
import subprocess
import tempfile
import termios
import time
import unittest

import pyte

from doorlib import DOOR, DOOR_PATH, Library, catalogue, door32, door_sys
from termscreen import Term, cp437_to_text
from transfer import Transfer, children

LIST_PROMPT = "Enter file #(s) or menu option:"
# A hang-up gives the farewell at most a second to go out; the rest is the
# machine's.
HANG_UP_BOUND_S = 2.5
STALL_S = 2
FAREWELL_PAUSE_S = 2.5
TIME_LEFT_S = 12  # DOOR.SYS holds seconds
# Written to a caller who reads nothing, each of these is many times what
# a pty or the socket below can hold.
PAGE_LINES = 20_000
SPARSE_BYTES = 1 << 30
DOWNLOAD_BYTES = 4 << 20

# System calls in which a process waits (write included: a blocking one).
_WAITING = {"x86_64": {0, 1, 7, 23, 232, 270, 271, 281}, "aarch64": {22, 63, 64, 72, 73}}


def in_wait(pid):
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return call.isdigit() and int(call) in _WAITING.get(os.uname().machine, set())


def unread(fd):
    return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), "little")


def ignored_signals(pid):
    with open(f"/proc/{pid}/status") as f:
        mask = int(next(line for line in f if line.startswith("SigIgn:")).split()[1], 16)
    return {sig for sig in range(1, 65) if mask & (1 << (sig - 1))}


class PtyCaller:
    """The door on a pseudo-terminal, read through the emulator until the
    test stops reading."""

    def __init__(self, lib, dropfile, minutes=None):
        self.term = lib.start("/L", dropfile=dropfile)
        self.pid = self.term.child.pid
        self.fd = self.term.child.child_fd

    def send(self, keys):
        self.term.send(keys)

    def expect(self, text, timeout=10):
        self.term.expect(text, timeout=timeout)

    def transfer(self, inbox):
        return Transfer(self.term, ["rz", "-q"], inbox)

    def ended(self, timeout):
        """The exit code once the door has ended within timeout, else None."""
        fd = os.pidfd_open(self.pid)
        try:
            if not select.select([fd], [], [], timeout)[0]:
                return None
        finally:
            os.close(fd)
        self.term.child.isalive()  # reaps it
        return self.term.child.exitstatus

    def close(self):
        self.term.close()


class SocketCaller:
    """The door on a socket handed over in DOOR32.SYS. The door's end is
    given a small send buffer, so that a caller who reads nothing fills it
    soon."""

    def __init__(self, lib, dropfile, minutes=60):
        ours, theirs = socket.socketpair()
        theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 8192)
        lib.write(dropfile, door32(socket=theirs.fileno(), minutes=minutes))
        self.proc = subprocess.Popen([DOOR, os.path.join(lib.path, dropfile), "/L"], cwd=lib.path,
                                     env=dict(os.environ, PATH=DOOR_PATH, FOLIVOX_CHARSET=""),
                                     pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        theirs.close()
        self.sock = ours
        self.pid = self.proc.pid
        self.fd = ours.fileno()
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.Stream(self.screen)

    def show(self, data):
        self.stream.feed(cp437_to_text(data))

    def send(self, keys):
        self.sock.sendall(keys.encode("latin-1"))

    def expect(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in "\n".join(self.screen.display):
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {text!r}:\n" + "\n".join(self.screen.display))
            if select.select([self.sock], [], [], 0.05)[0]:
                data = self.sock.recv(65536)
                if not data:
                    raise AssertionError(f"the door ended before {text!r}")
                self.show(data)

    def transfer(self, inbox):
        return Transfer(None, ["rz", "-q"], inbox, fd=self.fd, show=self.show, door_pid=self.pid)

    def ended(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.sock.close()


class UnreadLine(unittest.TestCase):
    def setUp(self):
        self.lib = Library()
        self.inbox = tempfile.mkdtemp(prefix="folivox-inbox-")
        self.lib.write("FOLIVOX.CFG", catalogue([("docs/long.txt", "Long", 10, 1),
                                                 ("docs/huge.txt", "Huge", 10, 1),
                                                 ("art/big.ans", "Big picture", 10, 1)], word="DSZ"))
        line = "x" * 70
        self.lib.write("docs/long.txt", "".join(f"{i:6} {line}\r\n" for i in range(DOWNLOAD_BYTES // 79)))
        # An ANSI document is sent whole: one long page.
        self.lib.write("art/big.ans", "".join(f"\x1b[1;3{i % 8}m{i:6} {line}\r\n" for i in range(PAGE_LINES)))
        # Holes read back as zeros: a gigabyte for the spinner, no disk.
        with open(os.path.join(self.lib.path, "docs/huge.txt"), "wb") as f:
            f.truncate(SPARSE_BYTES)
        self.caller = None
        self.receiver = None

    def tearDown(self):
        if self.receiver:
            self.receiver.kill()
        if self.caller:
            self.caller.close()
        subprocess.run(["rm", "-rf", self.inbox])
        self.lib.cleanup()

    def start(self, line, timed=False):
        """The door at the document list; timed: TIME_LEFT_S seconds left
        (DOOR.SYS on a pty, DOOR32.SYS read in seconds on a socket)."""
        dropfile = "DOOR32.SYS"
        if timed and line == "pty":
            lines = door_sys().split("\r\n")
            lines[17], lines[18] = str(TIME_LEFT_S), "0"
            dropfile = "DOOR.SYS"
            self.lib.write(dropfile, "\r\n".join(lines))
        elif line == "pty":
            self.lib.write(dropfile, door32())
        elif timed:
            self.lib.write("door.cfg", "Door32Time Seconds\n")
        self.started = time.monotonic()
        c = self.caller = (PtyCaller if line == "pty" else SocketCaller)(
            self.lib, dropfile, minutes=TIME_LEFT_S if timed else 60)
        c.expect("Hit any key to enter door....")
        c.send(" ")
        c.expect(LIST_PROMPT)
        return c

    def fill(self, place):
        """Brings the door to place and stops reading the line there."""
        c = self.caller
        if place == "spinner":
            c.send("f")
            c.expect("Still want to do it? [Y/N]:")
            c.send("y")
            c.expect("Input text to find below...")
            c.send("zebra\r")
            return
        c.send("3\r" if place == "page" else "1\r")
        c.expect("Input text to find below")
        c.send("\r")
        if place == "page":
            return
        c.expect("[Page 1   ]")
        c.send("d")
        c.expect("Please select a protocol or hit [A] to abort:")
        c.send("z")
        self.receiver = c.transfer(self.inbox).start()
        self.receiver.relay(until=lambda tr: tr.from_door > 200_000)
        [driver] = children(c.pid)
        # The door's ignored signals are not its driver's.
        self.assertEqual(ignored_signals(driver) & {signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM}, set())

    def wait_stuck(self):
        """Waits until the door has filled the line and waits for it: the
        caller's side holds its output and takes no more. (A socket counts
        its buffer in the kernel's memory, not in bytes: a few small writes
        may fill it.)"""
        c = self.caller
        deadline = time.monotonic() + 30
        before = -1
        while True:
            self.assertLess(time.monotonic(), deadline, "the door never filled the line")
            now = unread(c.fd)
            if now > 0 and now == before and in_wait(c.pid):
                return
            before = now
            time.sleep(0.2)

    def check_signal(self, line, place, sig):
        self.start(line)
        self.fill(place)
        self.wait_stuck()
        os.kill(self.caller.pid, sig)
        signalled = time.monotonic()
        code = self.caller.ended(10)
        self.assertIsNotNone(code, "the door waits on a caller who reads nothing")
        self.assertEqual(code, 2)
        self.assertLess(time.monotonic() - signalled, HANG_UP_BOUND_S)

    def check_stall(self, line, place):
        self.lib.write("door.cfg", f"OutputStallTimeout {STALL_S}\n")
        self.start(line)
        self.fill(place)
        self.wait_stuck()
        stuck = time.monotonic()
        code = self.caller.ended(STALL_S + 10)
        self.assertIsNotNone(code, "the door waits on a caller who reads nothing")
        self.assertEqual(code, 2)
        # The stall began before it was seen; the farewell goes nowhere.
        self.assertLess(time.monotonic() - stuck, STALL_S + HANG_UP_BOUND_S)

    def check_time_limit(self, line, place):
        self.start(line, timed=True)
        self.fill(place)
        self.wait_stuck()
        code = self.caller.ended(TIME_LEFT_S + 15)
        self.assertIsNotNone(code, "the caller's time ran out and the door still waits")
        self.assertEqual(code, 3)
        # On time: the farewell's pause, and nothing waits for the line.
        self.assertLess(time.monotonic() - self.started, TIME_LEFT_S + FAREWELL_PAUSE_S + HANG_UP_BOUND_S)


def _add(name, body):
    setattr(UnreadLine, f"test_{name}", body)


for _line in ("pty", "socket"):
    for _place in ("page", "spinner", "transfer"):
        _add(f"hang_up_{_place}_{_line}",
             lambda self, l=_line, p=_place: self.check_signal(l, p, signal.SIGHUP))
        _add(f"stall_{_place}_{_line}", lambda self, l=_line, p=_place: self.check_stall(l, p))
        _add(f"time_limit_{_place}_{_line}", lambda self, l=_line, p=_place: self.check_time_limit(l, p))
_add("terminate_page_socket", lambda self: self.check_signal("socket", "page", signal.SIGTERM))
_add("terminate_spinner_pty", lambda self: self.check_signal("pty", "spinner", signal.SIGTERM))


class Signals(unittest.TestCase):
    """The host's other signals: the ending ones end the call as SIGTERM
    does, the others leave it alone."""

    def setUp(self):
        self.lib = Library()
        self.lib.write("FOLIVOX.CFG", catalogue([("docs/a.txt", "Alpha", 10, 1)]))
        self.lib.write("docs/a.txt", "alpha\r\n")
        self.lib.write("DOOR32.SYS", door32())
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.lib.cleanup()

    def start(self):
        """The door at its title; a shell reports its exit code and the
        terminal it left."""
        if self.term:
            self.term.close()
        self.term = Term(["/bin/sh", "-c", '"$@"; echo "exit=$?"; stty -a; echo done', "sh", os.path.abspath(DOOR),
                          os.path.join(self.lib.path, "DOOR32.SYS"), "/L"],
                         cwd=self.lib.path, env={"PATH": DOOR_PATH})
        self.term.expect("Hit any key to enter door....")
        return self.term

    def door(self):
        deadline = time.monotonic() + 10
        while not children(self.term.child.pid):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        return children(self.term.child.pid)[0]

    def test_ending_signals_end_the_call_cleanly(self):
        for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
            with self.subTest(sig.name):
                self.lib.write("FOLIVOX.LOG", "")
                t = self.start()
                t.send(" ")
                t.expect(LIST_PROMPT)
                os.kill(self.door(), sig)
                t.expect("done")
                self.assertIn("exit=2", t.text())
                self.assertEqual(t.raw.count(b"Thanks!"), 1)
                modes = t.raw[t.raw.index(b"exit=2"):].split()
                self.assertIn(b"icanon", modes)
                self.assertIn(b"echo", modes)
                log = self.lib.read("FOLIVOX.LOG").decode("cp437")
                self.assertEqual(log.count("Ada Lovelace exited door"), 1, log)

    def test_other_signals_leave_the_call_alone(self):
        t = self.start()
        door = self.door()
        for sig in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM):
            os.kill(door, sig)
        t.send(" ")
        t.expect(LIST_PROMPT)
        t.send("q")
        t.expect("done")
        self.assertIn("exit=0", t.text())


class LongCount(unittest.TestCase):
    """A hang-up while the door counts the pages of a long document ends
    the call at once, even where the document has no line end at which to
    cut it into parts (here 16 GiB of holes, read back as zeros)."""

    def setUp(self):
        self.lib = Library()
        self.lib.write("FOLIVOX.CFG", catalogue([("docs/huge.txt", "Huge", 10, 1)]))
        self.lib.write("DOOR32.SYS", door32())
        self.lib.write("docs/huge.txt", "")
        with open(os.path.join(self.lib.path, "docs/huge.txt"), "wb") as f:
            f.truncate(16 << 30)
        self.caller = None

    def tearDown(self):
        if self.caller:
            self.caller.close()
        self.lib.cleanup()

    def test_hang_up_while_counting_to_the_end(self):
        c = self.caller = PtyCaller(self.lib, "DOOR32.SYS")
        c.expect("Hit any key to enter door....")
        c.send(" ")
        c.expect(LIST_PROMPT)
        c.send("1\r")
        c.expect("Input text to find below")
        c.send("\r")
        c.expect("[Page 1")
        c.send("e")
        time.sleep(0.3)  # counting
        os.kill(c.pid, signal.SIGHUP)
        signalled = time.monotonic()
        self.assertEqual(c.ended(30), 2)
        self.assertLess(time.monotonic() - signalled, HANG_UP_BOUND_S)


class MemoryLimit(unittest.TestCase):
    def test_too_little_memory_to_start_ends_with_one_line(self):
        lib = Library()
        try:
            lib.write("FOLIVOX.CFG", catalogue([("docs/a.txt", "Alpha", 10, 1)]))
            lib.write("DOOR32.SYS", door32())

            def run(kib):
                return subprocess.run(["/bin/sh", "-c", f'ulimit -v {kib} && exec "$@"', "sh", os.path.abspath(DOOR),
                                       "DOOR32.SYS"],
                                      cwd=lib.path, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, timeout=20)

            if run(256 * 1024).returncode != 2:  # no caller on /dev/null
                self.skipTest("this build needs more address space (a sanitizer's)")
            codes = set()
            for kib in range(3000, 12000, 25):
                r = run(kib)
                codes.add(r.returncode)
                # Never killed by a signal (an abort); the loader's own
                # failure (127) comes before any of the door's code runs.
                self.assertIn(r.returncode, (1, 2, 5, 127), f"{kib} KiB: {r.stderr!r}")
                if r.returncode == 5:
                    self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                    self.assertTrue(r.stderr.startswith(b"folivox: "), r.stderr)
            self.assertIn(5, codes)
        finally:
            lib.cleanup()


if __name__ == "__main__":
    unittest.main()
