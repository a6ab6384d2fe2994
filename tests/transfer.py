"""The caller's side of a download: an lrzsz receiver (rz, rb, rx) on pipes,
relayed to and from the door's pseudo-terminal. A receiver on a second
pseudo-terminal would flush its input after every ACK and lose blocks."""

import fcntl
import os
import select
import subprocess
import time

from termscreen import cp437_to_text

BEGIN = b"Begin receiving file now or press [CTRL]-[X] to abort\n\r\n\r"


def _nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def show(term, data):
    """Hands bytes read from the door to the caller's screen."""
    term.raw += data
    term.stream.feed(cp437_to_text(data))


def children(pid):
    """The process ids whose parent is pid."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def running(pid):
    """True while pid is a process that has not ended (zombies have)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Transfer:
    """One receiver run against the door. start() waits for the door's
    "Begin receiving" line; relay() moves bytes both ways."""

    def __init__(self, term, argv, cwd):
        self.term = term
        self.fd = term.child.child_fd
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.stdin = self.proc.stdin.fileno()
        self.stdout = self.proc.stdout.fileno()
        _nonblocking(self.stdin)
        _nonblocking(self.stdout)
        self.to_door = b""
        self.to_receiver = b""
        self.from_door = 0  # bytes the door sent during the transfer
        self.stdout_open = True
        self.stdin_open = True

    def start(self, timeout=10):
        """Reads the door's output up to its "Begin receiving" line; what
        follows it is the driver's."""
        buf = b""
        deadline = time.monotonic() + timeout
        while BEGIN not in buf:
            left = deadline - time.monotonic()
            if left <= 0:
                show(self.term, buf)
                raise AssertionError("no 'Begin receiving' line; screen:\n" + self.term.dump())
            if select.select([self.fd], [], [], left)[0]:
                buf += os.read(self.fd, 65536)
        at = buf.index(BEGIN) + len(BEGIN)
        show(self.term, buf[:at])
        self.to_receiver = buf[at:]
        self.from_door = len(self.to_receiver)
        return self

    def _close_stdin(self):
        if self.stdin_open:
            self.stdin_open = False
            self.proc.stdin.close()

    def relay(self, timeout=30, until=None):
        """Moves bytes until the receiver has ended (its exit code) or
        until(self) holds (None). Door output once the receiver is gone
        goes to the screen."""
        deadline = time.monotonic() + timeout
        while True:
            if until and until(self):
                return None
            done = not self.stdout_open and self.proc.poll() is not None
            if done and not self.to_door:
                if self.to_receiver:
                    show(self.term, self.to_receiver)
                    self.to_receiver = b""
                self._close_stdin()
                return self.proc.returncode
            if time.monotonic() > deadline:
                raise AssertionError(f"transfer did not end; {self.from_door} bytes from the door")
            readers = [self.fd] + ([self.stdout] if self.stdout_open else [])
            writers = ([self.fd] if self.to_door else []) + \
                ([self.stdin] if self.to_receiver and self.stdin_open else [])
            r, w, _ = select.select(readers, writers, [], 0.05)
            if self.fd in r:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:  # the door has gone
                    data = b""
                if not data:
                    self._close_stdin()
                    return self.proc.wait(10)
                self.from_door += len(data)
                if self.stdin_open:
                    self.to_receiver += data
                else:
                    show(self.term, data)
            if self.stdout in r:
                data = os.read(self.stdout, 65536)
                if data:
                    self.to_door += data
                else:
                    self.stdout_open = False
                    self._close_stdin()
            if self.fd in w:
                self.to_door = self.to_door[os.write(self.fd, self.to_door):]
            if self.stdin in w and self.stdin_open:
                try:
                    self.to_receiver = self.to_receiver[os.write(self.stdin, self.to_receiver):]
                except BrokenPipeError:
                    self._close_stdin()

    def kill(self):
        """The receiver vanishes; the line stays up."""
        self.proc.kill()
        self.proc.wait(10)
        self._close_stdin()
        self.stdout_open = False
        self.to_door = b""


def drain(term, until, timeout=30):
    """Reads the door's output to the screen until until() holds or the door
    has ended; False when the time ran out."""
    deadline = time.monotonic() + timeout
    while not until():
        if time.monotonic() > deadline:
            return False
        try:
            if select.select([term.child.child_fd], [], [], 0.05)[0]:
                data = os.read(term.child.child_fd, 65536)
                if not data:
                    return until()
                show(term, data)
        except OSError:
            return until()
    return True
