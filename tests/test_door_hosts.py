"""The door under stand-ins for how real hosts hand it the caller: a host
that writes the door's output raw into the caller's telnet connection
(standin_host.py), and a host that leaves the caller's socket inherited
while it relays the caller to the door's terminal."""

import codecs
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import pyte

from doorlib import DOOR, DOOR_PATH, Library, catalogue, door32, quit_at_prompt
from termscreen import Term, cp437_to_text
from test_door_download import LIST_PROMPT, MENU_PROMPT, RECEIVERS, REPORT
from transfer import TelnetClient, Transfer

HERE = os.path.dirname(os.path.abspath(__file__))
# A document whose text holds code page 437's no-break space, 0xFF.
PRICES = b"Prices\r\nTwo\xffpounds\xfften, or\xff\xffless.\r\nEnd of prices.\r\n"


class TelnetCaller:
    """The caller's telnet client on a socket: what arrives is decoded as
    telnet (IAC and the byte after it dropped, IAC IAC made one 0xFF) and
    shown on an 80x24 screen; keys are sent with 0xFF doubled and option
    commands between them. A UTF-8 terminal (utf8) draws nothing for the
    control characters it does not act on."""

    def __init__(self, sock, utf8=False):
        self.sock = sock
        self.telnet = TelnetClient()
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.Stream(self.screen)
        self.raw = b""  # every byte shown, after telnet decoding
        self.utf8 = codecs.getincrementaldecoder("utf-8")("replace") if utf8 else None

    def show(self, data):
        self.raw += data
        if self.utf8:
            text = self.utf8.decode(data)
            self.stream.feed("".join(c for c in text if c >= " " or c in "\a\b\t\n\r\x1b"))
        else:
            self.stream.feed(cp437_to_text(data))

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in self.text():
            if time.monotonic() > deadline:
                raise AssertionError(f"{text!r} not on the screen:\n{self.text()}")
            if select.select([self.sock], [], [], 0.1)[0]:
                data = self.sock.recv(65536)
                if not data:
                    raise AssertionError(f"the line closed before {text!r}:\n{self.text()}")
                self.show(self.telnet.from_door(data))

    def send(self, keys):
        self.sock.sendall(self.telnet.to_door(keys))


class TranslatedStandardIo(unittest.TestCase):
    """A host that runs the door on a pseudo-terminal and passes its output
    raw into the caller's telnet connection without doubling 0xFF."""

    def setUp(self):
        self.lib = Library()
        self.inbox = tempfile.mkdtemp(prefix="folivox-inbox-")
        self.lib.write("FOLIVOX.CFG", catalogue([("DOCS\\REPORT.TXT", "Report", 10, 1),
                                                 ("DOCS\\PRICES.TXT", "Prices", 10, 1)], word="DSZ"))
        self.lib.write("docs/report.txt", REPORT)
        self.lib.write("docs/prices.txt", PRICES)
        # As that host writes it: local comm type, no handle, 38400.
        self.lib.write("DOOR32.SYS", door32(comm=0))
        self.host = None
        self.ours = None

    def tearDown(self):
        if self.ours:
            self.ours.close()
        if self.host:
            if self.host.poll() is None:
                self.host.kill()
            self.host.wait()
            self.host.stdout.close()
        subprocess.run(["rm", "-rf", self.inbox])
        self.lib.cleanup()

    def start(self, telnet, extra="", host=()):
        """host: the stand-in's flags (--stderr-to-caller, --utf8)."""
        self.lib.write("door.cfg", f"Telnet {telnet}\n{extra}")
        self.ours, theirs = socket.socketpair()
        env = dict(os.environ, PATH=DOOR_PATH)
        env.pop("FOLIVOX_CHARSET", None)
        self.host = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "standin_host.py"), *host, str(theirs.fileno()),
             DOOR, os.path.join(self.lib.path, "DOOR32.SYS"), "/L"],
            cwd=self.lib.path, env=env, pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE)
        theirs.close()
        self.door_pid = int(self.host.stdout.readline())
        caller = self.caller = TelnetCaller(self.ours, utf8="--utf8" in host)
        caller.wait_for("Hit any key to enter door....")
        caller.send(b" ")
        caller.wait_for(LIST_PROMPT)
        return caller

    def open_document(self, number):
        caller = self.caller
        caller.send(b"%d\r" % number)
        caller.wait_for("Input text to find below")
        caller.send(b"\r")
        caller.wait_for("[Page 1   ]")

    def leave(self):
        caller = self.caller
        caller.send(b"m")
        caller.wait_for(LIST_PROMPT)
        caller.send(b"q")
        caller.wait_for("Returning to BBS...")
        self.assertEqual(self.host.wait(10), 0)

    def download(self, key, receiver=None, stuck_ok=False):
        """The transfer by protocol key: the receiver's exit status, or with
        stuck_ok None for a transfer that did not end (its receiver is then
        killed, and the door's idle limit ends the driver)."""
        caller = self.caller
        caller.send(b"d")
        caller.wait_for(MENU_PROMPT)
        caller.send(key.encode())
        transfer = Transfer(None, receiver or RECEIVERS[key][0], self.inbox, fd=self.ours.fileno(), show=caller.show,
                            telnet=caller.telnet, door_pid=self.door_pid).start()
        try:
            return transfer.relay(timeout=30 if stuck_ok else 60)
        except AssertionError:
            if not stuck_ok:
                raise
            transfer.proc.kill()
            transfer.proc.wait()
            return None

    def received(self, key):
        """The file the receiver wrote, without XModem's padding."""
        _, name, block = RECEIVERS[key]
        try:
            with open(os.path.join(self.inbox, name), "rb") as f:
                got = f.read()
        except FileNotFoundError:
            return None
        if block and got[:len(REPORT)] == REPORT and set(got[len(REPORT):]) <= {0x1A}:
            return got[:len(REPORT)]
        return got

    def test_telnet_output_shows_a_documents_0xff_as_a_space(self):
        # Code page 437's 0xFF is a no-break space: a space is the same glyph.
        caller = self.start("Output")
        self.open_document(2)
        self.assertIn(b"Two pounds ten, or  less.", caller.raw)
        self.assertNotIn(b"\xff", caller.raw[caller.raw.find(b"Two"):])
        self.leave()

    def test_a_converting_host_shows_one_blank_for_each_0xff(self):
        # Doubled, each 0xFF became two no-break spaces for a UTF-8 caller
        # and the rest of the line moved one column.
        caller = self.start("Output", host=["--utf8"])
        self.open_document(2)
        caller.wait_for("End of prices.")
        self.assertEqual(caller.screen.display[2].rstrip(), "Two pounds ten, or  less.")
        self.leave()

    def test_control_glyphs_nearest_shows_the_lists_marks_behind_a_converting_host(self):
        # The list's diamond is 0x04: passed on as a control character, a
        # UTF-8 terminal draws nothing and the title moves one column left.
        for glyphs, row in (("Bytes", "  1)Report"), ("Nearest", "  1)\u25a0Report")):
            with self.subTest(glyphs=glyphs):
                caller = self.start("Output", f"ControlGlyphs {glyphs}\n", host=["--utf8"])
                self.assertEqual(caller.screen.display[3][:len(row)], row)
                self.leave_from_the_list()
                self.ours.close()
                self.host.stdout.close()
                self.ours = self.host = None

    def test_nothing_for_the_sysop_reaches_a_host_that_copies_standard_error(self):
        # The driver fails and says why on its standard error.
        self.lib.write("dsz", "#!/bin/sh\necho 'dsz: sz not found (install lrzsz)' >&2\nexit 127\n")
        os.chmod(os.path.join(self.lib.path, "dsz"), 0o755)
        caller = self.start("Output", "Telnet Maybe\nMessages File errors.txt\n",
                            host=["--stderr-to-caller"])
        self.open_document(1)
        caller.send(b"d")
        caller.wait_for(MENU_PROMPT)
        caller.send(b"z")
        caller.wait_for("The transfer failed.")
        caller.wait_for("[Page 1   ]")
        self.leave()
        self.assertNotIn(b"folivox", caller.raw)
        self.assertNotIn(b"sz not found", caller.raw)
        with open(os.path.join(self.lib.path, "errors.txt")) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 2, lines)
        stamp = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d folivox\[%d\]: " % self.door_pid
        self.assertRegex(lines[0], stamp + r'door\.cfg line 2: Telnet "Maybe" is not On, Off or '
                         r"Output; line ignored$")
        self.assertRegex(lines[1], stamp + r"dsz: sz not found \(install lrzsz\)$")

    def test_a_sender_that_retries_into_a_gone_receiver_is_ended(self):
        # The caller's terminal takes every retry, but nothing answers them.
        self.lib.write("dsz", "#!/bin/sh\nwhile :; do echo 'block 0 again'; sleep 1; done\n")
        os.chmod(os.path.join(self.lib.path, "dsz"), 0o755)
        caller = self.start("Output", "TransferIdleTimeout 3\n")
        self.open_document(1)
        caller.send(b"d")
        caller.wait_for(MENU_PROMPT)
        caller.send(b"y")
        caller.wait_for("block 0 again")
        caller.wait_for("End of operation...", timeout=30)
        self.assertIn(b"The transfer failed.", caller.raw)
        caller.wait_for("[Page 1   ]")
        self.leave()

    def leave_from_the_list(self):
        self.caller.send(b"q")
        self.caller.wait_for("Returning to BBS...")
        self.assertEqual(self.host.wait(10), 0)

    def test_without_telnet_output_the_caller_loses_0xff_and_the_next_byte(self):
        caller = self.start("Off")
        self.open_document(2)
        caller.wait_for("End of prices.")
        # Each 0xFF took the byte after it; the doubled one arrived as one.
        self.assertIn(b"Twooundsen, or\xffless.", caller.raw)
        self.assertNotIn(b"Two\xffpounds", caller.raw)
        self.leave()

    def delivers_the_file_whole(self, key):
        self.start("Output")
        self.open_document(1)
        self.assertEqual(self.download(key), 0)
        self.assertEqual(self.received(key), REPORT)
        self.caller.wait_for("[Page 1   ]")
        self.leave()

    def test_telnet_output_xmodem(self):
        self.delivers_the_file_whole("x")

    def test_telnet_output_xmodem_crc(self):
        self.delivers_the_file_whole("c")

    def test_telnet_output_xmodem_1k(self):
        self.delivers_the_file_whole("k")

    def test_telnet_output_ymodem(self):
        self.delivers_the_file_whole("y")

    def test_telnet_output_zmodem(self):
        self.delivers_the_file_whole("z")

    def fails_without_telnet_output(self, key):
        # Each 0xFF and the byte after it are lost on the way: the receiver
        # gives up (it is told to wait two seconds, not ten, for each retry),
        # or the two sides wait on each other until the door ends the driver.
        self.start("Off", "TransferIdleTimeout 10\n")
        self.open_document(1)
        receiver = RECEIVERS[key][0]
        status = self.download(key, receiver[:1] + ["-t", "20"] + receiver[1:], stuck_ok=True)
        self.assertNotEqual(status, 0)
        self.assertNotEqual(self.received(key), REPORT)
        self.caller.wait_for("[Page 1   ]", timeout=30)

    def test_without_telnet_output_xmodem_fails(self):
        self.fails_without_telnet_output("x")

    def test_without_telnet_output_xmodem_crc_fails(self):
        self.fails_without_telnet_output("c")

    def test_without_telnet_output_xmodem_1k_fails(self):
        self.fails_without_telnet_output("k")

    def test_without_telnet_output_ymodem_fails(self):
        self.fails_without_telnet_output("y")

    def test_without_telnet_output_zmodem_fails(self):
        self.fails_without_telnet_output("z")

def wwiv_door32(handle, seconds=3600):
    """DOOR32.SYS as WWIV writes it: comm type 0 whatever the line, the
    caller's socket on line 2, the time left in seconds, LF line ends."""
    return f"0\n{handle}\n38400\nWWIV 5.9.0.3922\n1\nAda Lovelace\nada\n50\n{seconds}\n1\n1\n"


class InheritedSocket(unittest.TestCase):
    """A host that relays the caller to the door's terminal while the
    caller's socket, named on DOOR32.SYS line 2, stays inherited."""

    def setUp(self):
        self.lib = Library()
        self.lib.write("FOLIVOX.CFG", catalogue([("DOCS\\PRICES.TXT", "Prices", 10, 1)]))
        self.lib.write("docs/prices.txt", PRICES)
        self.ours, self.theirs = socket.socketpair()
        self.lib.write("DOOR32.SYS", wwiv_door32(self.theirs.fileno()))
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.ours.close()
        self.theirs.close()
        self.lib.cleanup()

    def start(self, cfg):
        self.lib.write("door.cfg", cfg)
        self.term = Term([DOOR, os.path.join(self.lib.path, "DOOR32.SYS")], cwd=self.lib.path,
                         env={"PATH": DOOR_PATH}, pass_fds=[self.theirs.fileno()])
        return self.term

    def unread_on_the_socket(self):
        """What the caller sent on the socket and nobody read."""
        self.theirs.setblocking(False)
        try:
            return self.theirs.recv(65536)
        except BlockingIOError:
            return b""

    def test_connection_stdio_reads_only_the_terminal(self):
        self.ours.sendall(b"  q")  # keys the host's relay has not taken yet
        t = self.start("Connection Stdio\n")
        t.expect("Hit any key to enter door....")
        t.send(" ")
        t.expect(LIST_PROMPT)
        quit_at_prompt(self, t)
        self.assertEqual(self.unread_on_the_socket(), b"  q")
        self.ours.setblocking(False)
        with self.assertRaises(BlockingIOError):  # nothing was written to the socket either
            self.ours.recv(65536)

    def test_by_default_a_live_socket_wins_over_the_terminal(self):
        t = self.start("")
        raw = b""
        self.ours.settimeout(10)
        while b"Hit any key to enter door...." not in raw:
            data = self.ours.recv(65536)
            self.assertTrue(data, raw)
            raw += data
        self.ours.sendall(b" ")
        while LIST_PROMPT.encode() not in raw:
            raw += self.ours.recv(65536)
        self.ours.sendall(b"q")
        while b"Returning to BBS..." not in raw:
            raw += self.ours.recv(65536)
        self.assertEqual(t.wait_exit(10), 0)
        self.assertNotIn(b"Hit any key", t.raw)

    def test_connection_socket_without_one_does_not_start(self):
        self.lib.write("DOOR32.SYS", wwiv_door32(-1))
        t = self.start("Connection Socket\n")
        self.assertEqual(t.wait_exit(10), 1)
        self.assertIn(b"Connection Socket", t.raw)


if __name__ == "__main__":
    unittest.main()
