#!/usr/bin/python3
"""Download throughput, run on demand:

  zmodem     a 32 MiB text document by ZModem through the door, from the
             protocol key to the receiver's end, against lrzsz's sz run
             directly on the same kind of line (a pseudo-terminal relayed to
             pipes) to the same receiver, rz; goal at least 0.9x
  escaping   the same direct sz without escaping every control character,
             to show what the driver's escaping costs a text document
  xmodem-1k  a 2 MiB document by XModem 1K through the door against sx -k
             directly; the door's share should be nil

Each figure is the median of five paired runs (door, then direct) in this
run, with the least and greatest in brackets; both paths relay through the
same loop, which looks at nothing but the two ends' bytes.

Usage: bench/download_bench.py [--smoke] [build/ci/bin]

--smoke sends 64 KiB once each, only to show that the benchmark works.
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

import pexpect

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from doorlib import catalogue, door32  # noqa: E402
from termscreen import Term  # noqa: E402
from transfer import Transfer  # noqa: E402

SMOKE = "--smoke" in sys.argv[1:]
ARGS = [a for a in sys.argv[1:] if a != "--smoke"]
BIN = os.path.abspath(ARGS[0] if ARGS else os.path.join(HERE, "..", "build", "ci", "bin"))
DOOR = os.path.join(BIN, "folivox")
RUNS = 1 if SMOKE else 5
MiB = 1024 * 1024


def text_document(size):
    """Text as documents hold it: lines of words, CR LF ends, a few tabs."""
    words = ("the quick brown fox jumps over lazy dogs while sysops read "
             "callers' messages about modems, baud rates and ANSI art").split()
    lines = []
    total = 0
    i = 0
    while total < size:
        line = " ".join(words[(i + k) % len(words)] for k in range(8 + i % 5))
        if i % 7 == 0:
            line = "\t" + line
        line = f"{i:6d} {line}\r\n"
        lines.append(line)
        total += len(line)
        i += 1
    return "".join(lines).encode("ascii")[:size]


def make_library(size):
    path = tempfile.mkdtemp(prefix="folivox-bench-")
    with open(os.path.join(path, "FOLIVOX.CFG"), "w", newline="") as f:
        f.write(catalogue([("docs/big.txt", "Big document", 10, 1)], word="DSZ"))
    os.makedirs(os.path.join(path, "docs"))
    with open(os.path.join(path, "docs", "big.txt"), "wb") as f:
        f.write(text_document(size))
    with open(os.path.join(path, "DOOR32.SYS"), "w") as f:
        f.write(door32())
    return path


def check(inbox, name, library):
    with open(os.path.join(inbox, name), "rb") as f:
        got = f.read()
    with open(os.path.join(library, "docs", "big.txt"), "rb") as f:
        want = f.read()
    if got.rstrip(b"\x1a") != want.rstrip(b"\x1a"):
        raise SystemExit(f"received {len(got)} bytes that differ from the {len(want)} sent")
    os.unlink(os.path.join(inbox, name))


def through_door(library, key, receiver, name):
    """Seconds from the protocol key to the receiver's end."""
    inbox = tempfile.mkdtemp(prefix="folivox-inbox-")
    # The driver just built, not one installed on the machine.
    t = Term([DOOR, os.path.join(library, "DOOR32.SYS")], cwd=library,
             env={"PATH": BIN + os.pathsep + os.environ.get("PATH", "")})
    # pexpect pauses 50 ms before each send: inside the timed span it would
    # be counted against the door (the direct run sends nothing).
    t.child.delaybeforesend = None
    try:
        t.expect("Hit any key to enter door....")
        t.send(" ")
        t.expect("Enter file #(s) or menu option:")
        t.send("1\r")
        t.expect("Input text to find below")
        t.send("\r")
        t.expect("[Page 1   ]")
        t.send("d")
        t.expect("to abort:")
        start = time.perf_counter()
        t.send(key)
        code = Transfer(t, receiver, inbox, watch_driver=False).start(timeout=30).relay(timeout=600)
        elapsed = time.perf_counter() - start
        if code != 0:
            raise SystemExit(f"the receiver ended with {code}")
        check(inbox, name, library)
        return elapsed
    finally:
        t.close()
        shutil.rmtree(inbox, ignore_errors=True)


def direct(library, sender, receiver, name):
    """Seconds from starting the sender on a pseudo-terminal to the
    receiver's end."""
    inbox = tempfile.mkdtemp(prefix="folivox-inbox-")
    start = time.perf_counter()
    child = pexpect.spawn(sender[0], sender[1:] + [os.path.join(library, "docs", "big.txt")],
                          dimensions=(24, 80), encoding=None)
    try:
        transfer = Transfer(None, receiver, inbox, fd=child.child_fd, show=lambda data: None)
        code = transfer.relay(timeout=600)
        elapsed = time.perf_counter() - start
        if code != 0:
            raise SystemExit(f"the receiver ended with {code}")
        check(inbox, name, library)
        return elapsed
    finally:
        child.close(force=True)
        shutil.rmtree(inbox, ignore_errors=True)


def spread(values, fmt):
    """The median, then the least and greatest in brackets."""
    return f"{statistics.median(values):{fmt}} [{min(values):{fmt}}-{max(values):{fmt}}]"


def paired(size, door_run, direct_run):
    """Throughputs (MiB/s) of the door and the direct runs, and the pairs'
    ratios, each as its median [least-greatest]."""
    library = make_library(size)
    try:
        door_rates, direct_rates, ratios = [], [], []
        for _ in range(RUNS):
            d = door_run(library)
            r = direct_run(library)
            door_rates.append(size / MiB / d)
            direct_rates.append(size / MiB / r)
            ratios.append(r / d)
        return spread(door_rates, ".2f"), spread(direct_rates, ".2f"), spread(ratios, ".2f")
    finally:
        shutil.rmtree(library, ignore_errors=True)


def main():
    zsize = 64 * 1024 if SMOKE else 32 * MiB
    xsize = 64 * 1024 if SMOKE else 2 * MiB
    door, sz, ratio = paired(zsize, lambda lib: through_door(lib, "z", ["rz", "-q"], "big.txt"),
                             lambda lib: direct(lib, ["sz", "-q", "-e"], ["rz", "-q"], "big.txt"))
    print(f"zmodem {zsize // 1024} KiB: door {door} MiB/s, sz -e directly {sz} MiB/s, "
          f"ratio {ratio}x (goal >= 0.9x)")
    escaped, plain, ratio = paired(zsize, lambda lib: direct(lib, ["sz", "-q", "-e"], ["rz", "-q"], "big.txt"),
                                   lambda lib: direct(lib, ["sz", "-q"], ["rz", "-q"], "big.txt"))
    print(f"escaping {zsize // 1024} KiB: sz -e {escaped} MiB/s, sz {plain} MiB/s, "
          f"ratio {ratio}x (what escaping costs)")
    door, sx, ratio = paired(xsize, lambda lib: through_door(lib, "k", ["rx", "-c", "-q", "got.txt"], "got.txt"),
                             lambda lib: direct(lib, ["sx", "-q", "-k"], ["rx", "-c", "-q", "got.txt"], "got.txt"))
    print(f"xmodem-1k {xsize // 1024} KiB: door {door} MiB/s, sx -k directly {sx} MiB/s, "
          f"ratio {ratio}x (goal 1.0x)")


if __name__ == "__main__":
    main()
