"""The caller's side of a download: an lrzsz receiver (rz, rb, rx) on pipes,
relayed to and from the door's pseudo-terminal. A receiver on a second
pseudo-terminal would flush its input after every ACK and lose blocks."""

import fcntl
import os
import select
import subprocess
import time

BEGIN = b"Begin receiving file now or press [CTRL]-[X] to abort\n\r\n\r"


def _nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def show_on_screen(term, data):
    """Hands bytes read from the door to the caller's screen: the terminal
    shows them at its next wait."""
    term._pending += data


def children(pid):
    """The process ids whose parent is pid, less the door's messages process
    (started when its standard error is the caller's terminal)."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split() if not messages_process(int(p))]
    except OSError:
        return []


def messages_process(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip() == "folivox-msgs"
    except OSError:
        return False


def running(pid):
    """True while pid is a process that has not ended (zombies have)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_ended(pid, timeout=10):
    """Waits on pid's pidfd until the process has ended (or timeout seconds
    have passed); any process, not only a child of the test."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        select.select([fd], [], [], timeout)
    finally:
        os.close(fd)


class TelnetClient:
    """The caller's telnet layer on a raw socket: 0xFF doubled on the way
    to the door, with a command between chunks that the door must consume;
    doubled 0xFF undone on the way back."""

    def __init__(self):
        self.iac = False
        self.sent_command = False

    def to_door(self, data):
        data = data.replace(b"\xff", b"\xff\xff")
        if not self.sent_command:
            self.sent_command = True
            return b"\xff\xfd\x01\xff\xfa\x18\x00VT100\xff\xf0" + data  # DO ECHO, a subnegotiation
        return b"\xff\xf1" + data  # NOP

    def from_door(self, data):
        out = bytearray()
        for b in data:
            if self.iac:
                self.iac = False
                if b == 0xFF:
                    out.append(b)
            elif b == 0xFF:
                self.iac = True
            else:
                out.append(b)
        return bytes(out)


class LfToCrLf:
    """A host that turns every LF of the door's output into CR LF on the
    way to the caller, as one current host does even in raw mode."""

    def to_door(self, data):
        return data

    def from_door(self, data):
        return data.replace(b"\n", b"\r\n")


class Transfer:
    """One receiver run against the door. start() waits for the door's
    "Begin receiving" line; relay() moves bytes both ways. On a socket,
    show takes the door's screen bytes and telnet is the caller's telnet
    layer. door_pid (the terminal's process when there is one) tells when
    the door's driver has ended: what the door sends after that goes to the
    receiver, which may still be finishing, and to the screen as well."""

    def __init__(self, term, argv, cwd, fd=None, show=None, telnet=None, door_pid=None, watch_driver=True):
        self.term = term
        self.door_pid = door_pid if door_pid is not None else (term.child.pid if term is not None else None)
        if not watch_driver:  # no look at the door's processes after each read (benchmarks)
            self.door_pid = None
        self.driver_seen = False
        self.after_driver = b""  # read from the door once its driver had ended
        self.fd = fd if fd is not None else term.child.child_fd
        self.show = show or (lambda data: show_on_screen(term, data))
        self.telnet = telnet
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
        marker = self._from_door(BEGIN)
        buf = b""
        if self.term is not None:  # read by the terminal but not yet shown
            buf, self.term._pending = self.term._pending, b""
        deadline = time.monotonic() + timeout
        while marker not in buf:
            left = deadline - time.monotonic()
            if left <= 0:
                self.show(buf)
                raise AssertionError(f"no 'Begin receiving' line after {buf[-300:]!r}")
            if select.select([self.fd], [], [], left)[0]:
                buf += self._from_door(os.read(self.fd, 65536))
        at = buf.index(marker) + len(marker)
        self.show(buf[:at])
        self.to_receiver = buf[at:]
        self.from_door = len(self.to_receiver)
        return self

    def _from_door(self, data):
        return self.telnet.from_door(data) if self.telnet else data

    def _driver_ended(self):
        """True once the door had a driver running and has none now. A
        receiver on a busy machine can take longer to end than the door's
        pause before its next screen."""
        if self.door_pid is None:
            return False
        if children(self.door_pid):
            self.driver_seen = True
            return False
        return self.driver_seen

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
                # What the driver sent and the receiver never read, then
                # all the door sent after the driver (the receiver may have
                # swallowed it while it was finishing).
                left = self.to_receiver[:max(0, len(self.to_receiver) - len(self.after_driver))]
                if left or self.after_driver:
                    self.show(left + self.after_driver)
                self.to_receiver = self.after_driver = b""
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
                data = self._from_door(data)
                self.from_door += len(data)
                if self.stdin_open:
                    self.to_receiver += data
                    if self._driver_ended():
                        self.after_driver += data
                else:
                    self.show(data)
            if self.stdout in r:
                data = os.read(self.stdout, 65536)
                if data:
                    self.to_door += self.telnet.to_door(data) if self.telnet else data
                else:
                    self.stdout_open = False
                    self.proc.stdout.close()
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
        if self.stdout_open:
            self.stdout_open = False
            self.proc.stdout.close()
        self.to_door = b""


def drain(term, until, timeout=30):
    """Reads the door's output for the screen until until() holds or the
    door has ended; False when the time ran out."""
    deadline = time.monotonic() + timeout
    while not until():
        if time.monotonic() > deadline:
            return False
        try:
            if select.select([term.child.child_fd], [], [], 0.05)[0]:
                data = os.read(term.child.child_fd, 65536)
                if not data:
                    return until()
                show_on_screen(term, data)
        except OSError:
            return until()
    return True
