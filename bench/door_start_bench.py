#!/usr/bin/python3
"""Door start-up benchmarks, run on demand:

  start-up   door start to the title screen drawn, 225-document catalogue,
             against `cat` of the same title file through the same pty
  economy    bytes the kit sends for the greeting, title and farewell
             against the bytes those screens require (the list pages
             between them are paged through, not counted)
  memory     peak resident size of the door

Usage: bench/door_start_bench.py [--smoke] [build/ci/bin]

--smoke runs each measurement once, only to show that the benchmark works.
"""

import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import pexpect

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from doorlib import catalogue, door32  # noqa: E402

SMOKE = "--smoke" in sys.argv[1:]
ARGS = [a for a in sys.argv[1:] if a != "--smoke"]
BIN = os.path.abspath(ARGS[0] if ARGS else os.path.join(HERE, "..", "build", "ci", "bin"))
DOOR = os.path.join(BIN, "folivox")
RUNS = 1 if SMOKE else 20
# The door's bytes as a host gets them (code page 437), whatever the shell sets.
DOOR_ENV = {k: v for k, v in os.environ.items() if k != "FOLIVOX_CHARSET"}


def make_library():
    path = tempfile.mkdtemp(prefix="folivox-bench-")
    docs = [(f"docs/d{k}.txt", f"`BRIGHT CYAN`Document number {k}", 10, k % 20 + 1) for k in range(1, 226)]
    with open(os.path.join(path, "FOLIVOX.CFG"), "w", newline="") as f:
        f.write(catalogue(docs))
    shutil.copy(os.path.join(HERE, "..", "demo", "title.ans"), os.path.join(path, "title.ans"))
    with open(os.path.join(path, "DOOR32.SYS"), "w") as f:
        f.write(door32())
    return path


def time_until(argv, cwd, marker):
    start = time.perf_counter()
    child = pexpect.spawn(argv[0], argv[1:], cwd=cwd, dimensions=(24, 80), encoding=None, env=DOOR_ENV)
    child.expect(marker, timeout=10)
    elapsed = time.perf_counter() - start
    child.terminate(force=True)
    child.close()
    return elapsed


def best(fn):
    return min(fn() for _ in range(RUNS))


SGR = re.compile(rb"\x1b\[([0-9;]*)m")
CSI = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")


def required_bytes(stream, attr=None):
    """Text bytes, cursor and clear codes as sent, and for each real change
    of attribute the shortest SGR that makes it, from attribute attr on;
    returns them and the attribute at the end."""
    total = 0
    pos = 0
    for m in CSI.finditer(stream):
        total += m.start() - pos
        pos = m.end()
        s = m.group(0)
        if not s.endswith(b"m"):
            total += len(s)
            continue
        params = [int(p) if p else 0 for p in s[2:-1].split(b";")]
        new = dict(attr or {"bold": False, "blink": False, "fg": 7, "bg": 0})
        for p in params:
            if p == 0:
                new = {"bold": False, "blink": False, "fg": 7, "bg": 0}
            elif p == 1:
                new["bold"] = True
            elif p == 5:
                new["blink"] = True
            elif 30 <= p <= 37:
                new["fg"] = p - 30
            elif 40 <= p <= 47:
                new["bg"] = p - 40
        if new != attr:
            full = ["0"] + (["1"] if new["bold"] else []) + (["5"] if new["blink"] else []) + \
                   ([str(30 + new["fg"])] if new["fg"] != 7 else []) + ([str(40 + new["bg"])] if new["bg"] else [])
            options = [len("\x1b[" + ";".join(full) + "m")]
            if attr and (not attr["bold"] or new["bold"]) and (not attr["blink"] or new["blink"]):
                delta = ([] if attr["bold"] == new["bold"] else ["1"]) + \
                        ([] if attr["blink"] == new["blink"] else ["5"]) + \
                        ([] if attr["fg"] == new["fg"] else [str(30 + new["fg"])]) + \
                        ([] if attr["bg"] == new["bg"] else [str(40 + new["bg"])])
                options.append(len("\x1b[" + ";".join(delta) + "m"))
            total += min(options)
            attr = new
    return total + len(stream) - pos, attr


def to_first_menu(child, log=None):
    """From the title through the pages of the document list to its menu;
    returns how much of log the greeting and title took."""
    child.delaybeforesend = None  # pexpect's own 50 ms pause before each send
    child.expect(b"enter door....")
    title_end = log.tell() - len(child.buffer) if log else 0
    child.send(b"\r")
    while child.expect([b"Hit any key for more...", b"Enter file #\\(s\\) or menu option: "]) == 0:
        child.send(b" ")
    return title_end


def capture_session(lib):
    """The bytes of the greeting and title, and those of the farewell."""
    import io
    log = io.BytesIO()
    child = pexpect.spawn(DOOR, [os.path.join(lib, "DOOR32.SYS")], cwd=lib, dimensions=(24, 80), encoding=None,
                          env=DOOR_ENV)
    child.logfile_read = log
    title_end = to_first_menu(child, log)
    menu_end = log.tell()
    child.send(b"q")
    # Nothing follows the farewell's last words but its pause.
    child.expect(b"Returning to BBS...")
    child.terminate(force=True)
    child.close()
    data = log.getvalue()
    return data[:title_end], data[title_end:menu_end], data[menu_end:]


def peak_rss_kib(lib):
    """VmHWM of the door itself, read while it waits at the first menu."""
    child = pexpect.spawn(DOOR, [os.path.join(lib, "DOOR32.SYS")], cwd=lib, dimensions=(24, 80), encoding=None,
                          env=DOOR_ENV)
    to_first_menu(child)
    with open(f"/proc/{child.pid}/status") as f:
        hwm = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    child.terminate(force=True)
    child.close()
    return hwm


def main():
    lib = make_library()
    try:
        title = os.path.join(lib, "title.ans")
        door_t = best(lambda: time_until([DOOR, os.path.join(lib, "DOOR32.SYS")], lib, b"enter door...."))
        cat_t = best(lambda: time_until(["/bin/sh", "-c", f"cat {title}; echo; echo 'enter door....'; sleep 1"],
                                        lib, b"enter door...."))
        print(f"start-up: door {door_t * 1000:.1f} ms, cat {cat_t * 1000:.1f} ms, ratio {door_t / cat_t:.2f}x (goal <= 3x)")

        stream, lists, farewell = capture_session(lib)
        # The title file is sent as it is: all of its bytes are required.
        with open(title, "rb") as f:
            body = f.read().split(b"\x1a")[0].replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        at = stream.find(body)
        assert at >= 0, "title file not found in the output"
        greeting, attr = required_bytes(stream[:at])
        _, attr = required_bytes(body, attr)
        after_title, attr = required_bytes(stream[at + len(body):], attr)
        _, attr = required_bytes(lists, attr)  # the list is not counted here
        goodbye, _ = required_bytes(farewell, attr)
        need = greeting + len(body) + after_title + goodbye
        sent = len(stream) + len(farewell)
        print(f"output economy: sent {sent} bytes, required {need}, ratio {sent / need:.3f}x (goal <= 1.1x)")

        rss = peak_rss_kib(lib)
        print(f"peak resident size: {rss / 1024:.2f} MiB (goal < 4 MiB)")
    finally:
        shutil.rmtree(lib, ignore_errors=True)


if __name__ == "__main__":
    main()
