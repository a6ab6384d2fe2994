"""Choosing, viewing and searching documents as a caller does it, through a
real pseudo-terminal and terminal emulator."""

import os
import re
import signal
import unittest

from doorlib import Library, catalogue, door32, quit_at_prompt


def numbered(word, count, eol="\r\n", special=None):
    special = special or {}
    return "".join(special.get(i, f"{word} {i}") + eol for i in range(1, count + 1))


DOCS = [
    ("docs/alpha.txt", "Alpha", 10, 1),
    ("docs/beta.txt", "Beta", 10, 1),
    ("docs/tax.txt", "Tax guide", 10, 1),
    ("docs/secret.txt", "Sysop secret", 200, 1),
    ("docs/gone.txt", "Gone", 10, 1),
    ("docs/rates.txt", "Rates", 10, 1),
]
LIST_PROMPT = "Enter file #(s) or menu option:"
SEARCH_PROMPT = "Input text to find below"
CLOSING = "uit to BBS, [M]enu :"
BRIGHT_WHITE, BRIGHT_GREEN = 15, 10


class DoorViewer(unittest.TestCase):
    def setUp(self):
        self.lib = Library()
        self.lib.write("FOLIVOX.CFG", catalogue(DOCS))
        self.lib.write("docs/alpha.txt", numbered("alpha", 30))
        self.lib.write("docs/beta.txt", numbered("beta", 5, eol="\n"))
        self.lib.write("docs/tax.txt", numbered("line", 100, eol="\n", special={45: "the Tax line"}))
        self.lib.write("docs/secret.txt", "hidden\r\n")
        self.lib.write("docs/rates.txt", numbered("rate", 30))
        self.lib.write("s_on.asc", "SINGLE LINE MODE ON\r\n")
        self.lib.write("DOOR32.SYS", door32())
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.lib.cleanup()

    def enter_list(self):
        self.term = self.lib.start("/L")
        self.term.expect("Hit any key to enter door....")
        self.key(" ", LIST_PROMPT)
        return self.term

    def key(self, keys, wait_for, timeout=10):
        """Sends keys and waits for the last text of the screen they bring."""
        self.term.send(keys)
        self.term.expect(wait_for, timeout=timeout)

    def page(self, keys, number):
        """Sends keys and waits for the page they bring: its number is drawn
        first and again after its prompt."""
        t = self.term
        sent = len(t.raw)
        t.send(keys)
        t.expect_sent("for More...", since=sent).expect(f"[Page {number:<4}]")

    def choose(self, numbers, search):
        self.key(numbers + "\r", SEARCH_PROMPT)
        self.term.raw = b""
        self.term.send(search + "\r")

    def wait_raw(self, marker, timeout=10):
        """Until marker has been sent since the last reset of raw."""
        self.term.expect_sent(marker, timeout=timeout)

    def red_box(self, notice):
        """Waits for the whole red box under notice; returns its message row."""
        t = self.term
        t.wait_until(lambda: notice in t.row(10) and t.row(12).endswith("┘"), f"the {notice} box")
        return t.row(11)

    def log_events(self):
        lines = self.lib.read("FOLIVOX.LOG").decode("cp437").split("\r\n")
        self.assertEqual(lines[-1], "")
        for line in lines[:-1]:
            self.assertRegex(line, r"^\d{1,2}\\\d{1,2}\\\d{4} [ \d]\d:\d\d ")
        return [re.sub(r"^\S+ +\S+ ", "", line) for line in lines[:-1]]

    def quit_from_closing_prompt(self):
        quit_at_prompt(self, self.term)

    def test_view_two_documents_then_menu_then_a_failed_search(self):
        t = self.enter_list()
        self.choose("1,2", "")
        self.wait_raw("for More...")
        t.expect("[Page 1   ]")
        self.assertTrue(t.row(1).startswith(" Viewing Alpha "), t.row(1))
        self.assertEqual((t.row(2), t.row(21)), ("alpha 1", "alpha 20"))
        self.assertEqual(t.colour(2, 1)[0], BRIGHT_GREEN)
        self.assertTrue(t.row(22).startswith("[M]enu, [E]nd, [F]wrd, [B]ack, [A]dv line, [G]o to pg"))
        self.page("\r", 2)
        self.assertEqual((t.row(2), t.row(11), t.row(12)), ("alpha 21", "alpha 30", ""))
        self.key("\r", "File complete. Hit any key for next file...")
        self.page(" ", 1)
        self.assertTrue(t.row(1).startswith(" Viewing Beta "), t.row(1))
        self.assertEqual(t.row(6), "beta 5")
        self.key("\r", CLOSING)
        self.assertNotIn("File complete", t.text())
        self.key("m", LIST_PROMPT)  # back to the document list

        self.choose("2", "zebra")
        self.wait_raw("]enu : ")
        self.assertEqual(t.row(10), " " * 8 + "│ The search failed to find ZEBRA" + " " * 30 + "│")
        self.assertTrue(t.row(23).startswith("Operation complete!  [Q]uit to BBS, [M]enu :"))
        self.quit_from_closing_prompt()
        self.assertEqual(self.log_events(), [
            "Ada Lovelace entered door", "Ada Lovelace viewed Alpha", "Ada Lovelace viewed Beta",
            "Ada Lovelace searched for ZEBRA", "Ada Lovelace exited door"])

    def test_full_page_search_with_refused_and_missing_documents(self):
        t = self.enter_list()
        self.choose("3-5", "tax")
        self.wait_raw("Page 3   ")
        self.assertTrue(t.row(1).startswith(" Searching Tax guide"), t.row(1))
        self.assertIn("for TAX", t.row(1))
        self.assertEqual((t.row(2), t.row(6), t.row(21)), ("line 41", "the Tax line", "line 60"))
        self.assertEqual(t.colour(6, 1)[0], BRIGHT_WHITE)
        self.assertEqual(t.colour(7, 1)[0], BRIGHT_GREEN)
        self.assertNotIn(b"line 1\n", t.raw)  # pages 1 and 2 were never drawn
        self.key("\r", "File complete. Hit any key for next file...")
        t.raw = b""
        t.send(" ")
        self.assertIn("│ Security level is too low to access Sysop secret", self.red_box("PLEASE NOTE"))
        self.assertIn("│ Cannot access Gone", self.red_box("NOTIFY SYSOP"))
        self.wait_raw("]enu : ")
        self.assertNotIn(b"File complete", t.raw)  # the refused one showed nothing
        self.assertNotIn(b"search failed", t.raw)
        self.quit_from_closing_prompt()
        self.assertEqual(self.log_events(), [
            "Ada Lovelace entered door", "Ada Lovelace searched for TAX", "Ada Lovelace viewed Tax guide",
            "Error: Gone not found", "Ada Lovelace exited door"])

    def test_single_line_search_fills_twenty_rows_then_enter(self):
        t = self.enter_list()
        self.key("t", "Hit any key...")
        self.key(" ", LIST_PROMPT)
        self.choose("6", "zzz|rate")
        self.wait_raw("for More...")
        self.assertEqual(t.row(1), '*** Searching Rates for "ZZZ|RATE" ***')
        self.assertEqual([t.row(r) for r in (2, 3, 21)], ["rate 1", "rate 2", "rate 20"])
        t.raw = b""
        t.send("\r")
        self.wait_raw("]enu : ")
        self.assertEqual([t.row(r) for r in (1, 10, 11)], ["rate 21", "rate 30", ""])
        self.quit_from_closing_prompt()

    def test_hang_up_in_the_middle_of_a_page(self):
        t = self.enter_list()
        self.choose("1", "")
        self.wait_raw("for More...")
        self.page("e", 2)
        self.assertEqual((t.row(2), t.row(21)), ("alpha 11", "alpha 30"))
        t.kill(signal.SIGHUP)
        self.assertEqual(t.wait_exit(6), 2)
        self.assertEqual(t.raw.count(b"Thanks!"), 1)
        self.assertEqual(self.log_events(), ["Ada Lovelace entered door", "Ada Lovelace exited door"])


class DocumentSizes(unittest.TestCase):
    """Documents past 2 GiB (sparse files) show the same size on every
    screen: the byte count wherever the column holds it."""

    SIZES = {"big": 3 * 2**30 + 5, "huge": 100 * 2**30 + 1}

    def setUp(self):
        self.lib = Library()
        self.lib.write("FOLIVOX.CFG", catalogue([("docs/big.txt", "Big one", 10, 1),
                                                 ("docs/huge.txt", "Huge one", 10, 1)], word="DSZ"))
        self.lib.write("MAIN.CFG", "1\r\nAll\r\n")
        for name, size in self.SIZES.items():
            with open(self.lib.write(f"docs/{name}.txt", "first line\r\n"), "r+b") as f:
                f.truncate(size)
        self.lib.write("DOOR32.SYS", door32())
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.lib.cleanup()

    def key(self, keys, wait_for):
        self.term.send(keys)
        self.term.expect(wait_for)

    def test_one_size_on_every_screen(self):
        big, huge = str(self.SIZES["big"]), str(self.SIZES["huge"])
        # 100 GiB has more digits than the header's and the table's columns hold.
        huge_short = str(self.SIZES["huge"] // 1024) + "K"
        t = self.term = self.lib.start()
        t.expect("Hit any key to enter door....")
        self.key(" ", "Enter category number or menu option:")
        self.key("d", "ain category menu...")
        self.key("f", "Hit any key to return to menu...")
        self.assertEqual(t.row(3)[2:14], "1)Big one   ")
        self.assertTrue(t.row(3).endswith("│" + big.rjust(11)), t.row(3))
        self.assertTrue(t.row(4).endswith("│" + huge_short.rjust(11)), t.row(4))
        self.key(" ", "Enter category number or menu option:")

        self.key("1\r", LIST_PROMPT)
        # The size column ends where it always has (column 62); a long size
        # takes the blanks before it.
        for row, size in ((4, big), (5, huge)):
            self.assertEqual(t.row(row)[44:62], size.rjust(18), t.row(row))
            self.assertRegex(t.row(row)[62:], r"^ {8}\d\d\\\d\d\\\d\d$")

        for number, name, shown, size in (("1", "Big one", big, big), ("2", "Huge one", huge_short, huge)):
            self.key(number + "\r", SEARCH_PROMPT)
            self.key("\r", "[Page 1   ]")
            header = t.row(1)
            self.assertTrue(header.startswith(" Viewing " + name), header)
            self.assertEqual(header[56:67], shown.rjust(11), header)
            self.assertRegex(header[67:], r"^  \d\d\\\d\d\\\d\d$")
            self.key("d", "Please select a protocol or hit [A] to abort:")
            self.assertEqual(t.row(5), f"Size of «{name}»: {size} bytes")
            self.key("a", "[Page 1   ]")
            self.key("m", LIST_PROMPT)
        quit_at_prompt(self, t)


if __name__ == "__main__":
    unittest.main()
