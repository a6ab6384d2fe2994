"""The door's start, greeting and every way out, on a real pseudo-terminal."""

import os
import re
import signal
import socket
import subprocess
import time
import unittest

import pyte

from doorlib import DOOR, Library, catalogue, door32, door_sys, dorinfo
from termscreen import cp437_to_text

DOCS = [("docs/a.txt", "`BRIGHT CYAN`Alpha", 10, 1), ("docs/b.txt", "Beta", 10, 1)]


class DoorStart(unittest.TestCase):
    def setUp(self):
        self.lib = Library()
        self.lib.write("FOLIVOX.CFG", catalogue(DOCS))
        self.lib.write("docs/a.txt", "alpha\r\n")
        self.lib.write("docs/b.txt", "beta\n")
        self.lib.write("title.ans", "\x1b[1;33mANSI TITLE\x1b[0m\r\n")
        self.lib.write("title.asc", "PLAIN TITLE\r\n")
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.lib.cleanup()

    def start(self, *args, **kw):
        self.term = self.lib.start(*args, **kw)
        return self.term

    def test_each_drop_file_format_reaches_the_title(self):
        for name, content in (("DOOR32.SYS", door32()), ("door.sys", door_sys()),
                              ("DORINFO1.DEF", dorinfo())):
            with self.subTest(name):
                path = self.lib.write(name, content)
                t = self.start(dropfile=name)
                t.expect("ANSI TITLE").expect("Hit any key to enter door....")
                self.assertNotIn("Does your system support", t.text())
                t.close()
                os.remove(path)

    def test_a_terminal_that_is_also_standard_error_shows_no_message_to_a_caller(self):
        # A pty host gives the door one terminal for all three descriptors:
        # the sysop's messages must not reach a remote caller there; a sysop
        # at the console (a local call) still reads them.
        self.lib.write("door.cfg", "Telnet Maybe\n")
        for baud, shown in ((38400, False), (0, True)):
            with self.subTest(baud=baud):
                self.lib.write("DOOR32.SYS", door32().replace("38400", str(baud)))
                t = self.start()
                t.expect("Hit any key to enter door....")
                self.assertEqual(b'Telnet "Maybe"' in t.raw, shown)
                t.close()

    def test_plain_caller_answering_y_gets_bright_yellow_graphics_on(self):
        self.lib.write("DOOR32.SYS", door32(ansi=False))
        t = self.start()
        t.expect("Does your system support ANSI graphics? [Y/N]: ")
        self.assertIn("Current User: Ada Lovelace", t.text())
        t.send("q")
        t.send("y")
        t.expect("Hit any key...")
        row, col = t.find("Graphics ON")
        self.assertEqual(t.colour(row, col), (14, 0, False))
        self.assertNotIn("q", t.row(row).replace("Does your system support ANSI graphics? [Y/N]:", ""))
        t.send(" ")
        t.expect("ANSI TITLE")  # the ANSI variant from now on

    def test_plain_caller_answering_n_stays_plain(self):
        self.lib.write("DOOR32.SYS", door32(ansi=False))
        t = self.start()
        t.expect("[Y/N]: ")
        t.send("n")
        t.expect("Graphics OFF").expect("Hit any key...")
        t.send(" ")
        t.expect("PLAIN TITLE")
        self.assertNotIn(b"\x1b", t.raw)

    def test_ansi_caller_with_only_a_plain_title_sees_it(self):
        os.remove(os.path.join(self.lib.path, "title.ans"))
        self.lib.write("DOOR32.SYS", door32())
        t = self.start()
        t.expect("PLAIN TITLE")

    def test_missing_catalogue(self):
        os.remove(os.path.join(self.lib.path, "FOLIVOX.CFG"))
        self.lib.write("DOOR32.SYS", door32())
        t = self.start("/L")
        t.expect("Could not locate FOLIVOX.CFG.  Shutting down door.")
        self.assertEqual(t.wait_exit(10), 0)
        self.assertNotIn("Thanks!", t.text())
        self.assertIsNone(self.lib.read("FOLIVOX.LOG"))

    def test_missing_drop_file_fails_clearly(self):
        proc = subprocess.run([DOOR, os.path.join(self.lib.path, "nowhere")], cwd=self.lib.path,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn(b"nowhere", proc.stderr)

    def test_quit_leaves_through_one_farewell(self):
        self.lib.write("DOOR32.SYS", door32())
        t = self.start("/L")
        t.expect("Hit any key to enter door....")
        t.send("\r")
        t.expect("uit to BBS")
        t.send("q")
        t.expect("Returning to BBS...")
        self.assertEqual(t.wait_exit(10), 0)
        self.assertEqual(t.text().count("Thanks!"), 1)
        log = self.lib.read("FOLIVOX.LOG").decode("latin-1").splitlines()
        # The hour is padded with a space before 10:00, so split on the time.
        self.assertEqual([re.split(r"\d:\d\d ", l, maxsplit=1)[-1] for l in log],
                         ["Ada Lovelace entered door", "Ada Lovelace exited door"])

    def test_hang_up_during_the_title(self):
        for how in ("sighup", "close"):
            with self.subTest(how):
                if os.path.exists(os.path.join(self.lib.path, "FOLIVOX.LOG")):
                    os.remove(os.path.join(self.lib.path, "FOLIVOX.LOG"))
                self.lib.write("DOOR32.SYS", door32())
                t = self.start("/L")
                t.expect("Hit any key to enter door....")
                if how == "sighup":
                    t.kill(signal.SIGHUP)  # the host keeps the pty open
                    code = t.wait_exit(5)
                    self.assertEqual(t.raw.count(b"Thanks!"), 1)
                else:
                    t.child.ptyproc.fileobj.close()  # the line drops
                    code = t.wait_ended(5)
                self.assertEqual(code, 2)
                log = self.lib.read("FOLIVOX.LOG").decode("latin-1")
                self.assertEqual(log.count("exited door"), 1)
                t.close()

    def run_on_socket(self, conversation):
        """Runs the door on a socket handed over in DOOR32.SYS; conversation
        gets (socket, wait_for) and the raw bytes received so far."""
        ours, theirs = socket.socketpair()
        self.lib.write("DOOR32.SYS", door32(socket=theirs.fileno()))
        proc = subprocess.Popen([DOOR, os.path.join(self.lib.path, "DOOR32.SYS")], cwd=self.lib.path,
                                env=dict(os.environ, FOLIVOX_CHARSET=""), pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        theirs.close()
        screen = pyte.Screen(80, 24)
        stream = pyte.Stream(screen)
        ours.settimeout(5)
        raw = bytearray()

        def wait_for(text):
            deadline = time.monotonic() + 10
            while text not in "\n".join(screen.display):
                self.assertLess(time.monotonic(), deadline, "\n".join(screen.display))
                data = ours.recv(4096)
                raw.extend(data)
                stream.feed(cp437_to_text(data))

        try:
            conversation(ours, wait_for, raw)
            self.assertEqual(proc.wait(10), 0)
        finally:
            ours.close()
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            proc.stderr.close()

    def test_telnet_on_a_raw_socket(self):
        self.lib.write("door.cfg", "Telnet On\n")
        self.lib.write("title.ans", b"\x1b[1;33mANSI TITLE \xff\x1b[0m\r\n")

        def talk(sock, wait_for, raw):
            wait_for("ANSI TITLE")
            self.assertIn(b"TITLE \xff\xff", bytes(raw))  # 0xFF reaches the caller as data
            # Option negotiation and a subnegotiation before the key are consumed.
            sock.sendall(b"\xff\xfb\x18\xff\xfa\x18\x00VT100\xff\xf0\r\x00")
            wait_for("uit to BBS")
            sock.sendall(b"\xff\xfd\x01q")
            wait_for("Returning to BBS...")

        self.run_on_socket(talk)

    def test_socket_from_the_drop_file(self):
        def talk(sock, wait_for, raw):
            wait_for("ANSI TITLE")
            sock.sendall(b"\r")
            wait_for("uit to BBS")
            sock.sendall(b"Q")
            wait_for("Returning to BBS...")

        self.run_on_socket(talk)


if __name__ == "__main__":
    unittest.main()
