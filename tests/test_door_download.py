"""Downloads as a caller gets them: the door on a pseudo-terminal starts the
protocol driver, and lrzsz's receivers on the caller's side take the file."""

import os
import re
import resource
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import pyte

from doorlib import BIN, DOOR, DOOR_PATH, Library, catalogue, door32, door_sys, quit_at_prompt
from termscreen import Term, cp437_to_text
from transfer import LfToCrLf, TelnetClient, Transfer, children, running, wait_ended

LIST_PROMPT = "Enter file #(s) or menu option:"
MENU_PROMPT = "Please select a protocol or hit [A] to abort:"
END = "End of operation...  Returning to Report."


def report():
    """A document of a few KiB holding every byte a transfer must not bend:
    CR, LF, XON, XOFF, Ctrl-X, 0xFF, NUL, Ctrl-Z."""
    lines = []
    for i in range(48):
        lines.append(b"report line %2d " % i + bytes((i * 37 + k) % 256 for k in range(60)
                                                    if (i * 37 + k) % 256 not in (0x0A, 0x1A, 0x1B)))
    lines.insert(3, b"\x18\x18\x18\x18\x18 \x11\x13 \xff\xff \x00 \x7f \r \x1a end?")
    return b"\r\n".join(lines) + b"\r\n"


REPORT = report()
PICTURE = b"\x1b[2J\x1b[1;33mSUNSET OVER THE BAY\x1b[0m\r\n\xdb\xdb\xdb\r\n"
SAUCE = b"\x1aSAUCE00Sunset                             Some Artist"

# Receivers by protocol key: the command, where the file lands, the block
# size the sender pads to (0: no padding).
RECEIVERS = {
    "x": (["rx", "-q", "got.txt"], "got.txt", 128),
    "c": (["rx", "-c", "-q", "got.txt"], "got.txt", 128),
    "k": (["rx", "-c", "-q", "got.txt"], "got.txt", 128),  # the tail goes in short blocks
    "y": (["rb", "-q"], "report.txt", 0),
    "z": (["rz", "-q"], "report.txt", 0),
}
# Sends a few Ctrl-X as soon as the sender has said anything.
CANCELLER = [sys.executable, "-c",
             "import os,time; os.write(1,b'C'); os.read(0,1); os.write(1,b'\\x18'*8); time.sleep(0.2)"]


class DoorDownload(unittest.TestCase):
    def setUp(self):
        self.lib = Library()
        self.inbox = tempfile.mkdtemp(prefix="folivox-inbox-")
        self.lib.write("FOLIVOX.CFG", catalogue([("DOCS\\REPORT.TXT", "Report", 10, 1),
                                                 ("art/sunset.ans", "Sunset", 10, 1)], word="DSZ"))
        self.lib.write("docs/report.txt", REPORT)
        self.lib.write("art/sunset.ans", PICTURE + SAUCE)
        self.lib.write("DOOR32.SYS", door32())
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        subprocess.run(["rm", "-rf", self.inbox])
        self.lib.cleanup()

    def received(self, name):
        with open(os.path.join(self.inbox, name), "rb") as f:
            return f.read()

    def log_events(self):
        lines = self.lib.read("FOLIVOX.LOG").decode("cp437").split("\r\n")[:-1]
        return [re.sub(r"^\S+ +\S+ ", "", line) for line in lines]

    def open_document(self, number, shown, *switches, preexec_fn=None):
        """A new door, with document `number` viewed up to the text shown."""
        t = self.term = self.lib.start(*switches, preexec_fn=preexec_fn)
        t.expect("Hit any key to enter door....")
        t.send(" ")
        t.expect(LIST_PROMPT)
        t.send(f"{number}\r")
        t.expect("Input text to find below")
        t.send("\r")
        t.expect(shown)
        return t

    def open_report(self, *args, preexec_fn=None):
        return self.open_document(1, "[Page 1   ]", "/L", *args, preexec_fn=preexec_fn)

    def download(self, key, receiver=None):
        """D, the protocol key and the transfer: a started Transfer."""
        t = self.term
        t.send("d")
        t.expect(MENU_PROMPT)
        t.send(key)
        return Transfer(t, receiver or RECEIVERS[key][0], self.inbox).start()

    def back_on_the_page(self):
        t = self.term
        t.expect(END, timeout=15)
        t.expect("[Page 1   ]")
        self.assertTrue(t.row(1).startswith(" Viewing Report "), t.row(1))

    def leave(self):
        self.term.send("m")
        self.term.expect(LIST_PROMPT)
        quit_at_prompt(self, self.term)

    def assert_received(self, key):
        _, name, block = RECEIVERS[key]
        got = self.received(name)
        if block:
            self.assertEqual(got[:len(REPORT)], REPORT)
            self.assertEqual(len(got) % block, 0, len(got))
            self.assertLess(len(got) - len(REPORT), block)
            self.assertEqual(set(got[len(REPORT):]), {0x1A} if len(got) > len(REPORT) else set())
        else:
            self.assertEqual(got, REPORT)

    def delivers_the_file_whole(self, key):
        t = self.open_report()
        t.send("d")
        t.expect(MENU_PROMPT)
        self.assertEqual(t.row(5), f"Size of «Report»: {len(REPORT)} bytes")
        self.assertEqual(t.row(11), " [Z] ZModem")
        t.send(key)
        self.assertEqual(Transfer(t, RECEIVERS[key][0], self.inbox).start().relay(), 0)
        self.back_on_the_page()
        self.assert_received(key)
        self.leave()
        self.assertEqual(self.log_events(), ["Ada Lovelace entered door", "Ada Lovelace downloaded Report",
                                             "Ada Lovelace viewed Report", "Ada Lovelace exited door"])

    def test_xmodem(self):
        self.delivers_the_file_whole("x")

    def test_xmodem_crc(self):
        self.delivers_the_file_whole("c")

    def test_xmodem_1k(self):
        self.delivers_the_file_whole("k")

    def test_ymodem(self):
        self.delivers_the_file_whole("y")

    def test_zmodem(self):
        self.delivers_the_file_whole("z")

    def test_shell_characters_in_the_path_and_no_search_path(self):
        # The catalogue's DOS path finds the file whatever its case; no part
        # of it reaches a command interpreter. The host gives no PATH: the
        # driver beside the door is found, and lrzsz in the usual places.
        name = "q3 $(touch HACKED); `touch HACKED` & x.txt"
        self.lib.write("FOLIVOX.CFG", catalogue([("DOCS\\" + name.upper(), "Report", 10, 1)], word="DSZ"))
        self.lib.write("docs/" + name, REPORT)
        # A driver installed in the usual places is found before the one
        # beside the door; the one just built must still be what runs.
        if any(os.path.exists(os.path.join(d, "dsz")) for d in ("/usr/local/bin", "/usr/bin", "/bin")):
            os.symlink(os.path.abspath(os.path.join(BIN, "dsz")), os.path.join(self.lib.path, "dsz"))
        t = self.term = Term([DOOR, os.path.join(self.lib.path, "DOOR32.SYS"), "/L"], cwd=self.lib.path,
                             env={"PATH": ""})
        t.expect("Hit any key to enter door....")
        t.send(" ")
        t.expect(LIST_PROMPT)
        t.send("1\r")
        t.expect("Input text to find below")
        t.send("\r")
        t.expect("[Page 1   ]")
        self.assertEqual(self.download("z").relay(), 0)
        self.assertEqual(os.listdir(self.inbox), [name])
        self.assertEqual(self.received(name), REPORT)
        self.back_on_the_page()
        self.assertFalse(os.path.exists(os.path.join(self.lib.path, "HACKED")))

    def test_zmodem_through_a_host_that_turns_lf_into_cr_lf(self):
        self.open_report()
        self.term.send("d")
        self.term.expect(MENU_PROMPT)
        self.term.send("z")
        transfer = Transfer(self.term, ["rz", "-q"], self.inbox, telnet=LfToCrLf())
        self.assertEqual(transfer.start().relay(), 0)
        self.assertEqual(self.received("report.txt"), REPORT)

    def test_zmodem_in_utf8_mode_sends_the_bytes_unchanged(self):
        self.lib.write("door.cfg", "Charset UTF8\n")
        t = self.term = self.lib.start("/L", encoding="utf-8")
        t.expect("Hit any key to enter door....")
        t.send(" ")
        t.expect(LIST_PROMPT)
        t.send("1\r")
        t.expect("Input text to find below")
        t.send("\r")
        t.expect("[Page 1   ]")
        self.assertEqual(self.download("z").relay(), 0)
        self.assertEqual(self.received("report.txt"), REPORT)

    def ctrl_x_aborts_back_to_the_page(self, key):
        self.open_report()
        self.download(key, CANCELLER).relay()
        self.back_on_the_page()
        self.leave()
        # The driver failed: no download.
        self.assertEqual(self.log_events(), ["Ada Lovelace entered door", "Ada Lovelace viewed Report",
                                             "Ada Lovelace exited door"])

    def test_ctrl_x_aborts_zmodem(self):
        self.ctrl_x_aborts_back_to_the_page("z")

    def test_ctrl_x_aborts_xmodem_1k(self):
        self.ctrl_x_aborts_back_to_the_page("k")

    def test_a_receiver_that_vanishes_is_given_up(self):
        self.lib.write("door.cfg", "TransferIdleTimeout 2\n")
        t = self.open_report()
        transfer = self.download("x")
        transfer.relay(until=lambda tr: tr.from_door > 1000)
        driver = children(t.child.pid)
        self.assertEqual(len(driver), 1)
        transfer.kill()
        # Given up after two seconds without a byte: what follows is the door's.
        self.back_on_the_page()
        self.assertFalse(running(driver[0]))
        self.leave()
        self.assertNotIn("Ada Lovelace downloaded Report", self.log_events())

    def wait_gone(self, t, timeout=10):
        """Takes in the door's last output until it has exited."""
        t.read_until_ended(timeout)
        self.assertFalse(t.child.isalive())

    def hang_up_mid_transfer(self, hang_up):
        t = self.open_report()
        transfer = self.download("x")
        transfer.relay(until=lambda tr: tr.from_door > 600)
        driver = children(t.child.pid)
        self.assertEqual(len(driver), 1)
        hang_up(t)
        self.wait_gone(t)
        self.assertFalse(running(driver[0]))
        transfer.kill()
        # A transfer cut off by the hang-up is no download.
        self.assertEqual(self.log_events(), ["Ada Lovelace entered door", "Ada Lovelace exited door"])
        return t

    def test_hang_up_signal_alone_mid_transfer(self):
        t = self.hang_up_mid_transfer(lambda t: t.kill(signal.SIGHUP))
        t.pump()
        self.assertEqual(t.raw.count(b"Thanks!"), 1)
        t.child.close()
        self.assertEqual(t.child.exitstatus, 2)

    def test_line_closed_mid_transfer(self):
        def close(t):
            fd = t.child.child_fd
            os.close(fd)
            os.dup2(os.open(os.devnull, os.O_RDONLY), fd)  # for pexpect to close later
        self.hang_up_mid_transfer(close)

    def test_a_door_killed_takes_the_driver_with_it(self):
        # A driver that reads nothing would not notice the door's end.
        self.lib.write("dsz", "#!/bin/sh\nexec sleep 300\n")
        os.chmod(os.path.join(self.lib.path, "dsz"), 0o755)
        t = self.open_report()
        transfer = self.download("x")
        transfer.relay(until=lambda tr: children(t.child.pid))
        [driver] = children(t.child.pid)
        try:
            t.kill(signal.SIGKILL)
            self.wait_gone(t)
            wait_ended(driver)
            self.assertFalse(running(driver))
        finally:
            transfer.kill()
            if running(driver):
                os.kill(driver, signal.SIGKILL)

    def test_the_callers_time_runs_out_mid_transfer(self):
        # DOOR.SYS with ten seconds left (line 18; line 19's 0 minutes agree).
        lines = door_sys().split("\r\n")
        lines[17], lines[18] = "10", "0"
        self.lib.write("DOOR.SYS", "\r\n".join(lines))
        t = self.term = self.lib.start("/L", dropfile="DOOR.SYS")
        t.expect("Hit any key to enter door....")
        t.send(" ")
        t.expect(LIST_PROMPT)
        t.send("1\r")
        t.expect("Input text to find below")
        t.send("\r")
        t.expect("[Page 1   ]")
        transfer = self.download("x")
        transfer.relay(until=lambda tr: tr.from_door > 600)
        [driver] = children(t.child.pid)
        self.wait_gone(t, timeout=25)  # the transfer stalls; the caller's time ends it and the call
        transfer.kill()
        self.assertFalse(running(driver))
        t.pump()
        self.assertEqual(t.raw.count(b"Thanks!"), 1)
        t.child.close()
        self.assertEqual(t.child.exitstatus, 3)
        self.assertEqual(self.log_events(), ["Grace Hopper entered door", "Grace Hopper exited door"])

    def test_a_sysops_wrapper_and_what_it_starts_end_with_the_call(self):
        # A script under the driver's name in the door's directory, which
        # runs the sender as a child of its own instead of becoming it, and
        # leaves a helper behind that holds nothing of the line.
        self.lib.write("dsz", '#!/bin/sh\nsleep 300 </dev/null >/dev/null 2>&1 &\necho $! >helper.pid\n'
                              'for f; do :; done\nsx -q -- "$f"\nexit $?\n')
        os.chmod(os.path.join(self.lib.path, "dsz"), 0o755)
        t = self.open_report()
        transfer = self.download("x")
        transfer.relay(until=lambda tr: tr.from_door > 600)
        [wrapper] = children(t.child.pid)
        def command(pid):
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                return f.read().split(b"\0")[0]
        [sender] = [pid for pid in children(wrapper) if command(pid) == b"sx"]
        t.kill(signal.SIGHUP)
        self.wait_gone(t)
        transfer.kill()
        self.assertFalse(running(wrapper))
        self.assertFalse(running(sender))
        # Not the door's child: killed with the driver's group, it may take a
        # moment to be scheduled and die on a busy machine.
        helper = int(self.lib.read("helper.pid"))
        wait_ended(helper, timeout=5)
        self.assertFalse(running(helper))

    def refused_start(self, limit=None):
        """A ZModem download whose driver cannot be started: the caller is
        told, no driver is left, standard error holds the lines returned and
        no download is logged."""
        errors = os.path.join(self.inbox, "stderr")

        def stderr_to_file():
            fd = os.open(errors, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            os.dup2(fd, 2)
            os.close(fd)
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

        if os.path.exists(os.path.join(self.lib.path, "FOLIVOX.LOG")):
            os.unlink(os.path.join(self.lib.path, "FOLIVOX.LOG"))
        t = self.open_report(preexec_fn=stderr_to_file)
        t.send("d")
        t.expect(MENU_PROMPT)
        t.send("z")
        t.expect("The transfer could not be started.  Notify Sysop!")
        self.back_on_the_page()
        self.assertEqual(children(t.child.pid), [])
        self.leave()
        self.assertEqual(self.log_events(), ["Ada Lovelace entered door", "Ada Lovelace viewed Report",
                                             "Ada Lovelace exited door"])
        t.close()
        with open(errors) as f:
            return f.read().splitlines()

    def test_a_driver_that_cannot_start_is_told_and_not_logged(self):
        # Too few descriptors left for the driver's pipes.
        for limit in (9, 8, 7):
            with self.subTest(limit=limit):
                said = self.refused_start(limit)
                self.assertEqual(len(said), 1, said)
                self.assertRegex(said[0], r"^folivox: cannot start \S*/dsz: Too many open files$")

    def test_a_driver_that_cannot_be_run_is_told_and_not_logged(self):
        # The start fails at the exec itself (a script whose interpreter line
        # names no program): that is no driver that ran and returned 127.
        self.lib.write("dsz", "#!/nonexistent/interpreter\n")
        os.chmod(os.path.join(self.lib.path, "dsz"), 0o755)
        self.assertEqual(self.refused_start(), ["folivox: cannot start ./dsz: No such file or directory"])

    def test_a_plain_callers_page_comes_back_on_its_own_line(self):
        self.lib.write("DOOR32.SYS", door32(ansi=False))
        t = self.term = self.lib.start("/L")
        t.expect("Does your system support ANSI graphics? [Y/N]:")
        t.send("n")
        t.expect("Hit any key...")
        t.send(" ")
        t.expect("Hit any key to enter door....")
        t.send(" ")
        t.expect(LIST_PROMPT)
        t.send("1\r")
        t.expect("Input text to find below")
        t.send("\r")
        t.expect("for More")
        for key in ("a", "z"):
            with self.subTest(key=key):
                sent = len(t.raw)
                t.send("d")
                t.expect(MENU_PROMPT)
                t.send(key)
                if key == "z":
                    self.assertEqual(Transfer(t, ["rz", "-q"], self.inbox).start().relay(), 0)
                t.expect_sent("for More", since=sent)
                t.expect("[Page 1   ]")
                rows = [t.row(n) for n in range(1, 25) if "Viewing Report" in t.row(n)]
                self.assertTrue(rows and rows[-1].startswith(" Viewing Report "), t.dump())

    def test_a_sysops_script_gets_the_path_as_found_on_disk(self):
        # What the README promises a script under the driver's name: the
        # port words, the send command and the file as it lies on disk
        # (the catalogue says DOCS\REPORT.TXT).
        self.lib.write("dsz", '#!/bin/sh\nprintf "%s\\n" "$@" >args.txt\n')
        os.chmod(os.path.join(self.lib.path, "dsz"), 0o755)
        self.open_report()
        self.term.send("d")
        self.term.expect(MENU_PROMPT)
        self.term.send("z")
        self.back_on_the_page()
        self.assertEqual(self.lib.read("args.txt").decode().splitlines(),
                         ["port", "0", "handshake", "on", "sz", "docs/report.txt"])
        self.leave()

    def test_abort_at_the_menu(self):
        t = self.open_report()
        t.send("d")
        t.expect(MENU_PROMPT)
        t.send("qa")
        t.expect("[Page 1   ]")
        self.assertEqual(children(t.child.pid), [])
        self.leave()
        self.assertNotIn("Ada Lovelace downloaded Report", self.log_events())

    def test_local_call_gets_the_local_mode_message(self):
        self.lib.write("DOOR32.SYS", door32().replace("38400", "0"))
        t = self.open_report()
        t.send("d")
        t.expect("Operating in local mode; file transfer not possible. Hit a key...")
        self.assertTrue(t.row(23).startswith("Operating in local mode"))
        t.send(" ")
        t.expect("[Page 1   ]")
        self.leave()
        self.assertNotIn("Ada Lovelace downloaded Report", self.log_events())

    def test_ansi_picture_download_and_shown_again(self):
        t = self.open_document(2, "[D]ownload ANSI,  [Enter] to continue...", "/L")
        self.assertEqual(t.row(1), "SUNSET OVER THE BAY")
        self.assertNotIn("SAUCE", t.text())
        t.raw = b""
        t.send("d")
        t.expect(MENU_PROMPT)
        t.send("z")
        self.assertEqual(Transfer(t, ["rz", "-q"], self.inbox).start().relay(), 0)
        self.assertEqual(self.received("sunset.ans"), PICTURE + SAUCE)  # the file as it is
        t.expect("End of operation...  Returning to Sunset.")
        t.expect("SUNSET OVER THE BAY")
        t.expect("uit to BBS, [M]enu :")
        self.assertNotIn(b"SAUCE", t.raw)
        quit_at_prompt(self, t)

    def test_a_picture_is_shown_again_from_the_top(self):
        # Pictures that do not clear the screen themselves draw from where
        # the cursor stands.
        picture = b"\x1b[1;33mSUNSET OVER THE BAY\x1b[0m\r\n\xdb\xdb\xdb\r\n"
        self.lib.write("art/sunset.ans", picture)
        for key in ("z", "a"):
            with self.subTest(key=key):
                t = self.open_document(2, "[D]ownload ANSI,  [Enter] to continue...")
                t.send("d")
                t.expect(MENU_PROMPT)
                t.send(key)
                if key == "z":
                    self.assertEqual(Transfer(t, ["rz", "-q"], self.inbox).start().relay(), 0)
                t.expect("uit to BBS, [M]enu :")
                self.assertEqual(t.row(1), "SUNSET OVER THE BAY")
                self.assertEqual(t.row(2), "\u2588" * 3)
                self.assertEqual(t.text().count("SUNSET"), 1)
                quit_at_prompt(self, t)
                t.close()

    def test_zmodem_on_a_telnet_socket(self):
        self.lib.write("door.cfg", "Telnet On\n")
        ours, theirs = socket.socketpair()
        self.lib.write("DOOR32.SYS", door32(socket=theirs.fileno()))
        proc = subprocess.Popen([DOOR, os.path.join(self.lib.path, "DOOR32.SYS"), "/L"], cwd=self.lib.path,
                                env=dict(os.environ, PATH=DOOR_PATH, FOLIVOX_CHARSET=""), pass_fds=[theirs.fileno()],
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        theirs.close()
        screen = pyte.Screen(80, 24)
        stream = pyte.Stream(screen)
        telnet = TelnetClient()

        def show(data):
            stream.feed(cp437_to_text(data))

        def wait_for(text):
            deadline = time.monotonic() + 10
            while text not in "\n".join(screen.display):
                self.assertLess(time.monotonic(), deadline, "\n".join(screen.display))
                if select.select([ours], [], [], 0.1)[0]:
                    show(telnet.from_door(ours.recv(65536)))

        try:
            wait_for("Hit any key to enter door....")
            ours.sendall(b" ")
            wait_for(LIST_PROMPT)
            ours.sendall(b"1\r")
            wait_for("Input text to find below")
            ours.sendall(b"\r")
            wait_for("[Page 1   ]")
            ours.sendall(b"d")
            wait_for(MENU_PROMPT)
            ours.sendall(b"z")
            transfer = Transfer(None, ["rz", "-q"], self.inbox, fd=ours.fileno(), show=show, telnet=telnet,
                                door_pid=proc.pid)
            self.assertEqual(transfer.start().relay(), 0)
            self.assertEqual(self.received("report.txt"), REPORT)
            wait_for("[Page 1   ]")
            ours.sendall(b"m")
            wait_for(LIST_PROMPT)
            ours.sendall(b"q")
            wait_for("Returning to BBS...")
            self.assertEqual(proc.wait(10), 0)
        finally:
            ours.close()
            if proc.poll() is None:
                proc.kill()
            proc.wait()


if __name__ == "__main__":
    unittest.main()
