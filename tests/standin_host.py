"""A stand-in for a host that runs a native door on a pseudo-terminal and
writes the door's output raw into the caller's telnet connection, 0xFF not
doubled, having decoded the caller's telnet itself (a BBS host's translated
Standard I/O does this).

    standin_host.py [--stderr-to-caller] [--utf8] FD DOOR [ARGS...]

FD is the caller's socket. --stderr-to-caller copies the door's standard
error into the caller's stream too, as that host's translated mode does.
--utf8 converts the door's code page 437 to UTF-8 for the caller, as the
host does for a UTF-8 terminal: each byte alone, control bytes as they are. The door's process id is written to standard
output on a line of its own; the relay runs until the door has ended and
its last output is sent, then exits with the door's status."""

import os
import select
import signal
import subprocess
import sys

IAC, SB, SE, WILL, DONT = 255, 250, 240, 251, 254


class TelnetInput:
    """The host's decoding of what the caller's client sends: commands and
    negotiation consumed, IAC IAC made one 0xFF."""

    def __init__(self):
        self.state = "data"

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(b)
                    self.state = "data"
                elif WILL <= b <= DONT:
                    self.state = "option"
                elif b == SB:
                    self.state = "sub"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
            elif self.state == "sub":
                if b == IAC:
                    self.state = "sub-iac"
            elif self.state == "sub-iac":
                self.state = "data" if b == SE else "sub"
        return bytes(out)


def to_utf8(data):
    return "".join(chr(b) if b < 0x80 else bytes([b]).decode("cp437") for b in data).encode()


def main():
    args = sys.argv[1:]
    stderr_to_caller = utf8 = False
    while args[0].startswith("--"):
        flag = args.pop(0)
        stderr_to_caller |= flag == "--stderr-to-caller"
        utf8 |= flag == "--utf8"
    sock = int(args[0])
    master, slave = os.openpty()  # left cooked, as hosts leave it: the door sets raw mode itself
    err_read = err_write = None
    if stderr_to_caller:
        err_read, err_write = os.pipe()
    door = subprocess.Popen(args[1:], stdin=slave, stdout=slave,
                            stderr=err_write if stderr_to_caller else subprocess.DEVNULL,
                            start_new_session=True)
    os.close(slave)
    if err_write is not None:
        os.close(err_write)
    print(door.pid, flush=True)
    for fd in (sock, master):
        os.set_blocking(fd, False)
    decoder = TelnetInput()
    to_caller = b""
    to_door = b""
    door_open = caller_open = True
    while door_open or to_caller:
        readers = ([master] if door_open else []) + ([sock] if caller_open else [])
        readers += [err_read] if err_read is not None else []
        writers = ([sock] if to_caller and caller_open else []) + ([master] if to_door and door_open else [])
        if not caller_open and to_caller:
            to_caller = b""
            continue
        r, w, _ = select.select(readers, writers, [], 1.0)
        if master in r:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the door and everything on its terminal have gone
                data = b""
            if data:
                # raw: a 0xFF goes to the caller's client as a telnet command
                to_caller += to_utf8(data) if utf8 else data
            else:
                door_open = False
        if err_read is not None and err_read in r:
            data = os.read(err_read, 65536)
            if data:
                to_caller += data  # the door's standard error, in the caller's stream
            else:
                os.close(err_read)
                err_read = None
        if sock in r:
            try:
                data = os.read(sock, 65536)
            except OSError:
                data = b""
            if data:
                to_door += decoder.feed(data)
            else:
                caller_open = False
                door.send_signal(signal.SIGHUP)  # the caller hung up
        if sock in w:
            try:
                to_caller = to_caller[os.write(sock, to_caller):]
            except BlockingIOError:
                pass
            except OSError:
                caller_open = False
        if master in w:
            try:
                to_door = to_door[os.write(master, to_door):]
            except BlockingIOError:
                pass
            except OSError:
                door_open = False
    os.close(sock)
    sys.exit(door.wait())


if __name__ == "__main__":
    main()
