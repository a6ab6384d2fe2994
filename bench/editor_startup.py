#!/usr/bin/python3
"""Start-up of foliedit to its drawn main menu with a full catalogue (225
entries), against `cat FOLIVOX.CFG` through the same pseudo-terminal and
terminal emulator. Run on demand:

    /usr/bin/python3 bench/editor_startup.py [--smoke] [build/ci/bin]

Prints the median times and their ratio (goal: within 5x). --smoke times
one start of each, only to show that the benchmark works.
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from termscreen import Term  # noqa: E402

SMOKE = "--smoke" in sys.argv[1:]
ARGS = [a for a in sys.argv[1:] if a != "--smoke"]
RUNS = 1 if SMOKE else 15
ENV = {"TERM": "xterm", "LC_ALL": "C.UTF-8"}


def catalogue_bytes(count):
    text = f"FOLIVOX\r\n0\r\n{count}\r\n28\r\nNO\r\n"
    for k in range(1, count + 1):
        text += f"doc{k}.txt\r\n`BRIGHT CYAN`Document number {k}\r\n{k % 50}\r\n{k % 20 + 1}\r\n"
    return text.encode("ascii")


def time_editor(binary, cwd):
    start = time.perf_counter()
    t = Term([binary], cwd=cwd, env=ENV, encoding="utf-8")
    while not (t.row(21) == "Choose:" and t.row(6) == "You may configure 0 more entries."):
        if not t.pump(0.001):
            raise SystemExit("foliedit ended early:\n" + t.dump())
    took = time.perf_counter() - start
    t.send("\x1bOQ")
    t.expect("[Y/N]: ")
    t.send("Y")
    t.wait_exit()
    return took


def time_cat(cwd):
    start = time.perf_counter()
    t = Term(["/bin/cat", "FOLIVOX.CFG"], cwd=cwd, env=ENV, encoding="utf-8")
    while t.pump(0.001):
        pass
    took = time.perf_counter() - start
    t.wait_exit()
    return took


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    bin_dir = ARGS[0] if ARGS else os.path.join(here, "..", "build", "ci", "bin")
    binary = os.path.abspath(os.path.join(bin_dir, "foliedit"))
    work = tempfile.mkdtemp(prefix="foliedit-bench-")
    try:
        with open(os.path.join(work, "FOLIVOX.CFG"), "wb") as f:
            f.write(catalogue_bytes(225))
        time_editor(binary, work)  # warm the caches
        time_cat(work)
        editor = statistics.median(time_editor(binary, work) for _ in range(RUNS))
        cat = statistics.median(time_cat(work) for _ in range(RUNS))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"foliedit to menu: {editor * 1000:.1f} ms (median of {RUNS})")
    print(f"cat FOLIVOX.CFG:  {cat * 1000:.1f} ms (median of {RUNS})")
    print(f"ratio: {editor / cat:.2f}x (goal: within 5x)")


if __name__ == "__main__":
    main()
