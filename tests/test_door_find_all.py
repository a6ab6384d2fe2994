"""Find All from the document list, and the door statistics with the file
properties from the category menu, as a caller sees them through a real
pseudo-terminal and terminal emulator."""

import re
import unittest

from doorlib import Library, catalogue, door32, quit_at_prompt

LIST_PROMPT = "Enter file #(s) or menu option:"
CATEGORY_PROMPT = "Enter category number or menu option:"
FINAL_PROMPT = "Operation complete!  [Q]uit to BBS, [M]enu :"
STATS_PROMPT = "[F]ile Properties,  [M]ain category menu..."
RED, GREEN, YELLOW, BRIGHT_WHITE = 12, 10, 14, 15


def numbered(word, count, eol="\r\n"):
    return "".join(f"{word} {i}{eol}" for i in range(1, count + 1))


class DoorFindAll(unittest.TestCase):
    def setUp(self):
        self.lib = Library()
        docs = [("docs/alpha.txt", "Alpha", 10, 1), ("docs/tax.txt", "Tax guide", 10, 1),
                ("docs/gone.txt", "Gone", 10, 1), ("docs/secret.txt", "Sysop secret", 200, 1),
                ("docs/rates.txt", "Rates", 10, 1)]
        self.lib.write("FOLIVOX.CFG", catalogue(docs))
        self.lib.write("docs/alpha.txt", numbered("alpha", 40))
        self.lib.write("docs/tax.txt", numbered("line", 300, eol="\n") + "the TAX line\n")
        self.lib.write("docs/secret.txt", "tax secrets\r\n")
        self.lib.write("docs/rates.txt", numbered("rate", 30))
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.lib.cleanup()

    def key(self, keys, wait_for):
        """Sends keys and waits for the last text of the screen they bring."""
        self.term.send(keys)
        self.term.expect(wait_for)

    def log_events(self):
        lines = self.lib.read("FOLIVOX.LOG").decode("cp437").split("\r\n")
        return [re.sub(r"^\S+ +\S+ ", "", line) for line in lines[:-1]]

    def test_ansi_caller(self):
        self.lib.write("DOOR32.SYS", door32())
        t = self.term = self.lib.start("/L")
        t.expect("Hit any key to enter door....")
        self.key(" ", LIST_PROMPT)
        self.key("f", "Still want to do it? [Y/N]:")
        self.assertEqual(t.row(2), " " * 11 + "│You are about perform a search across every listed file.│")
        self.assertEqual(t.colour(2, 13), (YELLOW, 4, False))
        t.expect_cursor(3, 65)
        self.key("y", "Input text to find below...")
        self.assertNotIn("Enter", t.row(t.find("Input text to find below...")[0]))
        self.key("tax\r", FINAL_PROMPT)
        self.assertEqual(t.row(1), " Searching ALL available files for TAX")
        self.assertEqual(t.row(2), "Found in   2)Tax guide")
        self.assertEqual(t.row(3), "*** Cannot access Gone ***")
        self.assertEqual(t.row(4), "Notify Sysop!")
        self.assertEqual(t.row(5), "*** Security level is too low to access Sysop secret ***")
        self.assertEqual(t.row(6), "")
        self.assertEqual(t.colour(2, 1), (GREEN, 0, False))
        self.assertEqual(t.colour(2, 14), (BRIGHT_WHITE, 0, False))
        self.assertEqual(t.colour(5, 1), (RED, 0, False))
        self.assertEqual(t.colour(23, 11), (RED, 0, True))  # "complete" flashes
        t.expect_cursor(23, 45)
        self.key("m", LIST_PROMPT)
        self.assertEqual(t.row(4)[:10], "  1)♦Alpha")
        quit_at_prompt(self, t)
        self.assertEqual(self.log_events(), [
            "Ada Lovelace entered door",
            "Ada Lovelace searched all files via Find All",
            "Ada Lovelace searched for TAX",
            "Ada Lovelace exited door",
        ])

    def test_plain_caller_and_quit_at_the_end(self):
        self.lib.write("DOOR32.SYS", door32(ansi=False))
        t = self.term = self.lib.start("/L")
        t.expect("[Y/N]: ")
        t.send("n")
        self.key(" ", "Hit any key to enter door....")
        self.key(" ", LIST_PROMPT)
        self.key("f", "This will take a while.  Still want to do it? [Y/N]: ")
        self.key("y", "Input text to find below... ")
        self.key("zebra\r", FINAL_PROMPT)
        self.assertIn("│ The search failed to find ZEBRA" + " " * 30 + "│", t.text())
        self.assertNotIn(b"\x1b", t.raw)
        quit_at_prompt(self, t)
        self.assertEqual(self.log_events()[-1], "Ada Lovelace exited door")


class DoorStatistics(unittest.TestCase):
    def setUp(self):
        self.lib = Library()
        docs = [(f"docs/d{k}.txt", f"Document {k}", 10 * k, 1 + k % 2) for k in range(1, 21)]
        self.lib.write("FOLIVOX.CFG", catalogue(docs))
        self.lib.write("MAIN.CFG", "2\r\nOdd\r\nEven\r\n")
        for k in range(1, 21):
            if k != 7:
                self.lib.write(f"docs/d{k}.txt", "x" * (100 + k))
        self.lib.write("FOLIVOX.LOG",
                       "3\\7\\1996 14:05 Ada entered door\r\n"
                       "3\\7\\1996 14:06 Ada viewed Document 1\r\n"
                       "3\\7\\1996 14:07 Ada searched all files via Find All\r\n"
                       "3\\7\\1996 14:07 Ada searched for TAX\r\n"
                       "3\\7\\1996 14:09 Ada exited door\r\n"
                       "12\\21\\1996  9:30 Bob entered door\r\n"
                       "12\\21\\1996  9:31 Bob downloaded Document 2\r\n"
                       "12\\21\\1996  9:35 Bob exited door\r\n")
        self.lib.write("DOOR32.SYS", door32())
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.lib.cleanup()

    def key(self, keys, wait_for):
        self.term.send(keys)
        self.term.expect(wait_for)

    def test_statistics_and_both_property_screens(self):
        t = self.term = self.lib.start()
        t.expect("Hit any key to enter door....")
        self.key(" ", CATEGORY_PROMPT)
        self.key("d", STATS_PROMPT)
        self.assertEqual([t.row(r) for r in range(1, 13)], [
            " " * 22 + "*** Quillorvane Text Door Stats ***",
            "Logging is currently.............OFF",
            "First logged entry into door.....3\\7\\1996",
            "Last logged entry into door......12\\21\\1996",
            "",
            "Logged entries into door.........2",
            "Number of files viewed...........1",
            "Searches performed...............1",
            "Find All searches performed......1",
            "Files downloaded.................1",
            "",
            STATS_PROMPT,
        ])
        self.key("f", "Hit any key to continue...")
        self.assertEqual(t.row(1), " " * 29 + "*** File Properties ***")
        self.assertEqual(t.row(2), "    File Description               │Cat. #│Security│ File Date  │    File Size")
        self.assertRegex(t.row(3), r"^  1\)Document 1 {21}│   2  │    10  │  \d\d\\\d\d\\\d\d  │        101$")
        self.assertEqual(t.row(9), "  7)Document 7" + " " * 21 + "│   2  │    70  │  File not found!")
        self.assertEqual(t.colour(9, 55), (RED, 0, False))
        self.assertTrue(t.row(20).startswith(" 18)Document 18"), t.row(20))
        self.key(" ", "Hit any key to return to menu...")
        self.assertEqual(t.row(1), " " * 27 + "*** File Properties ***")
        self.assertTrue(t.row(2).startswith(" 19)Document 19"), t.row(2))
        self.assertTrue(t.row(3).startswith(" 20)Document 20"), t.row(3))
        self.key(" ", CATEGORY_PROMPT)
        self.key("d", STATS_PROMPT)
        self.key("m", CATEGORY_PROMPT)
        quit_at_prompt(self, t)


if __name__ == "__main__":
    unittest.main()
