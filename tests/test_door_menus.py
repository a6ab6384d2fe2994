"""The category menu and the document list as a caller sees them through a
real pseudo-terminal and terminal emulator."""

import unittest

from doorlib import Library, catalogue, door32, quit_at_prompt

# Category 1: twelve stories; 2: three poems; 3: one document above the
# caller's level (50).
DOCS = ([(f"docs/s{k}.txt", f"Story {k}", 10, 1) for k in range(1, 13)]
        + [(f"docs/p{k}.txt", f"Poem {k}", 10, 2) for k in range(1, 4)]
        + [("docs/secret.txt", "Sysop secret", 200, 3)])
CATEGORIES = "3\r\nFiction\r\nPoetry\r\nRestricted\r\n"
RED, GREEN, YELLOW, CYAN, BRIGHT_CYAN = 12, 10, 14, 3, 11

LIST_PROMPT = "Enter file #(s) or menu option:"
CATEGORY_PROMPT = "Enter category number or menu option:"
MORE = "Hit any key for more..."


class DoorMenus(unittest.TestCase):
    def setUp(self):
        self.lib = Library()
        self.lib.write("FOLIVOX.CFG", catalogue(DOCS, pagesize=10))
        self.lib.write("MAIN.CFG", CATEGORIES)
        self.lib.write("s_on.ans", "\x1b[1;32mSINGLE LINE MODE ON\x1b[0m\r\n")
        self.lib.write("s_off.asc", "SINGLE LINE MODE OFF\r\n")
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.lib.cleanup()

    def start(self, ansi=True):
        self.lib.write("DOOR32.SYS", door32(ansi=ansi))
        self.term = self.lib.start()
        return self.term

    def key(self, keys, wait_for):
        """Sends keys and waits for the last text of the screen they bring."""
        self.term.send(keys)
        self.term.expect(wait_for)

    def quit(self):
        quit_at_prompt(self, self.term)

    def test_ansi_caller_tour(self):
        t = self.start()
        t.expect("Hit any key to enter door....")
        self.key(" ", CATEGORY_PROMPT)
        self.assertEqual(t.row(4), " " * 33 + "Files" + " " * 35 + "Files")
        self.assertEqual(t.row(5), " 1) Fiction" + "." * 24 + " 12  2) Poetry" + "." * 26 + "  3")
        self.assertEqual(t.row(6), " 3) Restricted" + "." * 21 + "  1")
        self.assertEqual(t.colour(5, 2), (RED, 0, False))
        self.assertEqual(t.colour(5, 5), (YELLOW, 0, False))
        self.assertEqual(t.colour(5, 20), (CYAN, 0, False))
        self.assertEqual(t.find("Document Category List"), (2, 29))
        t.expect_cursor(9, 39)

        # A category of twelve: two pages of ten (pagesize 10) with a stop.
        self.key("1\r", MORE)
        self.assertEqual(t.row(4), "  1)♦Story 1".ljust(39) + "  6)♦Story 6")
        self.assertEqual(t.row(8), "  5)♦Story 5".ljust(39) + " 10)♦Story 10")
        self.assertEqual(t.row(10), MORE)
        self.assertEqual(t.colour(4, 5), (GREEN, 0, False))
        self.key(" ", LIST_PROMPT)
        self.assertEqual(t.row(4), " 11)♦Story 11")
        self.assertEqual(t.row(5), " 12)♦Story 12")
        self.assertTrue(t.row(6).startswith("─" * 29 + "---==≡≡ Menu ≡≡==--"), t.row(6))
        self.assertEqual(t.row(7), "[R]e-list Files" + " " * 24 + "[T]oggle single line (Currently OFF)")
        self.assertEqual(t.row(9), "[C]ategory List" + " " * 24 + "[F]ind all files containing")

        # Re-list: the whole list again, with its stop.
        self.key("r", MORE)
        self.assertEqual(t.row(4), "  1)♦Story 1".ljust(39) + "  6)♦Story 6")
        self.key(" ", LIST_PROMPT)
        self.assertEqual(t.row(4), " 11)♦Story 11")

        # Single-line toggle: its screen, then ON flashing.
        self.key("t", "Hit any key...")
        self.assertEqual(t.row(1), "SINGLE LINE MODE ON")
        self.key(" ", LIST_PROMPT)
        self.assertEqual(t.row(7), "[R]e-list Files" + " " * 24 + "[T]oggle single line (Currently ON)")
        self.assertEqual(t.colour(7, 72), (RED, 0, True))
        self.assertEqual(t.colour(7, 74), (BRIGHT_CYAN, 0, False))

        # A wrong number: the box over the list, then the list again.
        t.send("99\r")
        t.expect("└" + "─" * 48 + "┘", row=12, col=16)
        self.assertEqual(t.row(11)[15:], "│Invalid choice.  Be sure file number is in list.│")
        self.assertEqual(t.row(10)[15:], "┌" + "─" * 48 + "┐")
        self.assertEqual(t.colour(11, 17), (YELLOW, 4, False))
        t.expect_gone("Invalid choice.").expect(LIST_PROMPT)
        self.assertEqual(t.row(4), " 11)♦Story 11")
        self.assertEqual(t.row(11), "")

        # Back to the categories, then every document.
        self.key("c", CATEGORY_PROMPT)
        self.key("a", MORE)
        self.assertEqual(t.row(4), "  1)♦Story 1".ljust(39) + "  6)♦Story 6")
        self.key(" ", LIST_PROMPT)
        self.assertEqual(t.row(4), " 11)♦Story 11".ljust(39) + " 16)♦Sysop secret")
        self.assertEqual(t.row(8), " 15)♦Poem 3")
        self.assertEqual(t.colour(4, 44), (RED, 0, False))   # above the caller's level
        self.assertEqual(t.colour(8, 5), (GREEN, 0, False))
        self.quit()

    def rows_under(self, title):
        """The rows from the last header line holding title down (pyte takes a
        plain caller's form feed for a line feed, so screens scroll)."""
        rows = [self.term.row(n) for n in range(1, 25)]
        top = max(n for n, text in enumerate(rows) if title in text)
        return rows[top + 2:]

    def test_plain_caller(self):
        t = self.start(ansi=False)
        t.expect("[Y/N]: ")
        t.send("n")
        self.key(" ", "Hit any key to enter door....")
        self.key(" ", CATEGORY_PROMPT)
        self.assertEqual(self.rows_under("Document Category List")[:4],
                         [" 1) Fiction", " 2) Poetry", " 3) Restricted", "─" * 29 + "---==≡≡ Menu ≡≡==--" + "─" * 31])
        self.key("a", MORE)
        rows = self.rows_under("List of Available Files")
        self.assertEqual(rows[:2], ["  1) Story 1", "  2) Story 2"])
        self.assertEqual(rows[12:15], [" 13) Poem 1", "", MORE])
        self.key(" ", LIST_PROMPT)
        rows = self.rows_under("List of Available Files")
        self.assertEqual(rows[:4], [" 14) Poem 2", " 15) Poem 3", " 16) Sysop secret",
                                    "─" * 29 + "---==≡≡ Menu ≡≡==--" + "─" * 31])
        t.send("1 2\r")
        t.expect("Do not include spaces.  Separate choices by a comma only.")
        row, column = t.find("Do not include spaces.")
        self.assertEqual((t.row(row - 1), column), (LIST_PROMPT + " 1 2", 1))
        shown = len(t.raw)
        t.expect_sent(LIST_PROMPT, since=shown)  # redrawn at the same page
        self.assertEqual(self.rows_under("List of Available Files")[0], " 14) Poem 2")
        self.assertNotIn(MORE.encode(), t.raw[shown:])
        self.quit()
        self.assertNotIn(b"\x1b", t.raw)

    def test_any_bytes_in_a_typed_number(self):
        t = self.start()
        t.expect("Hit any key to enter door....")
        self.key(" ", CATEGORY_PROMPT)
        self.key("2\r", LIST_PROMPT)
        row = t.cursor()[0]
        # Arrow key, telnet-looking bytes, controls, NUL and far too many digits.
        t.send(b"1\x1b[A\xff\xfb\x01\x00\x03\x1a" + b"9" * 60)
        expected = "Enter file #(s) or menu option: 1" + "\u00a0√" + "9" * 39
        t.expect_row(row, expected)
        t.expect_cursor(row, len(expected) + 1)
        t.send("\r")  # document 1 is chosen
        t.expect("Input text to find below")
        t.send("\r")  # viewed whole: its file is missing, then the closing prompt
        t.expect("uit to BBS, [M]enu :")
        t.send("m")  # back to the list
        t.expect(LIST_PROMPT)
        self.assertTrue(t.row(4).startswith(" 13)♦Poem 1"), t.dump())
        self.assertEqual(t.find("List of Available Files"), (2, 30))
        self.quit()


if __name__ == "__main__":
    unittest.main()
