"""A UTF-8 document as callers see it: through a real pseudo-terminal and
terminal emulator, for a Charset UTF8 caller (the door's output read as
UTF-8) and a Charset CP437 one (read as code page 437), ANSI and plain."""

import unittest

from doorlib import Library, catalogue, door32, quit_at_prompt

LIST_PROMPT = "Enter file #(s) or menu option:"
SEARCH_PROMPT = "Input text to find below"
CLOSING = "uit to BBS, [M]enu :"
FINAL_PROMPT = "]enu : "
BRIGHT_WHITE = 15

# A byte-order mark, Latin, Cyrillic, wide CJK, a combining mark, lines of
# 78 and 79 columns, a byte that is not UTF-8, then enough lines for four
# pages: 8 buffer lines (the 79 columns take two) and 59 more.
UTF8_DOC = (("\ufeff"
             "Café naïve — “quoted” über straße\r\n"
             "Привет, мир\r\n"
             "中文字符 wide\r\n"
             "e\u0301cole\r\n"
             + "é" * 78 + "\r\n"
             + "ж" * 79 + "\r\n"
             "bad ").encode() + b"\x82" + " byte\r\n".encode()
            + "".join(f"ligne {i} élan\r\n" for i in range(1, 60)).encode())

DOCS = [
    ("docs/utf8.txt", "Unicode notes", 10, 1),
    ("docs/plain.txt", "Plain notes", 10, 1),
]


class DoorUtf8Document(unittest.TestCase):
    def setUp(self):
        self.lib = Library()
        self.lib.write("FOLIVOX.CFG", catalogue(DOCS))
        self.lib.write("docs/utf8.txt", UTF8_DOC)
        self.lib.write("docs/plain.txt", "nothing to see\r\n")
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.lib.cleanup()

    def enter_list(self, charset, ansi=True, documents=None):
        cfg = f"Charset {charset}\n" + (f"Documents {documents}\n" if documents else "")
        self.lib.write("door.cfg", cfg)
        self.lib.write("DOOR32.SYS", door32(ansi=ansi))
        self.term = self.lib.start(encoding="utf-8" if charset == "UTF8" else "cp437")
        if not ansi:
            self.term.expect("Does your system support ANSI graphics? [Y/N]:")
            self.key("n", "Hit any key...")
            self.term.send(" ")
        self.term.expect("Hit any key to enter door....")
        self.key(" ", LIST_PROMPT)
        return self.term

    def key(self, keys, wait_for):
        self.term.send(keys)
        self.term.expect(wait_for)

    def view_first(self):
        t = self.term
        self.key("1\r", SEARCH_PROMPT)
        self.page("\r", 1)
        return t

    def page(self, keys, number):
        """Sends keys and waits for the page they bring: its number is drawn
        first and again after its prompt."""
        t = self.term
        sent = len(t.raw)
        t.send(keys)
        t.expect_sent("for More...", since=sent).expect(f"[Page {number:<4}]")

    def check_page(self, rows):
        t = self.term
        self.assertEqual([t.row(n) for n in range(2, 2 + len(rows))], rows)
        self.assertTrue(t.row(22).startswith("[M]enu, [E]nd, [F]wrd, [B]ack"), t.row(22))

    def end_is_page_four(self):
        t = self.term
        self.page("e", 4)
        # The last page shows the document's last 20 lines.
        self.assertEqual(t.row(2), "ligne 40 élan")
        self.assertEqual(t.row(21), "ligne 59 élan")

    def test_utf8_caller_sees_the_characters_page_for_page(self):
        self.enter_list("UTF8")
        t = self.view_first()
        self.check_page([
            # The terminal draws the combining mark on the letter before it.
            "Café naïve — “quoted” über straße", "Привет, мир", "中文字符 wide", "\u00e9cole",
            "é" * 78, "ж" * 78, "ж", "bad é byte", "ligne 1 élan"])
        self.assertEqual(t.row(21), "ligne 12 élan")
        self.end_is_page_four()

    def test_cp437_caller_sees_the_same_layout_in_code_page_437(self):
        self.enter_list("CP437")
        t = self.view_first()
        self.check_page([
            'Café naïve - "quoted" über straße', "??????, ???", "???????? wide", "ecole",
            "é" * 78, "?" * 78, "?", "bad é byte", "ligne 1 élan"])
        self.assertNotIn(b"\xef\xbb\xbf", t.raw)
        self.end_is_page_four()

    def test_plain_caller_gets_the_lines_in_code_page_437(self):
        t = self.enter_list("CP437", ansi=False)
        self.key("1\r", SEARCH_PROMPT)
        t.send("\r")
        t.expect("ligne 12 élan")
        text = t.raw.decode("cp437")
        self.assertIn('\n\rCafé naïve - "quoted" über straße\n\r', text)
        self.assertIn("\n\r" + "?" * 78 + "\n\r?\n\r", text)

    def test_search_typed_in_utf8_finds_the_line_it_shows(self):
        t = self.enter_list("UTF8")
        self.key("1\r", SEARCH_PROMPT)
        t.send("stra\u00dfe\r".encode())
        t.expect("Searching")
        t.expect("STRAßE")
        t.expect_sent("for More...")
        self.assertEqual(t.colour(2, 1)[0], BRIGHT_WHITE)
        self.assertEqual(t.row(3), "Привет, мир")
        self.assertNotEqual(t.colour(3, 1)[0], BRIGHT_WHITE)

    def test_find_all_finds_a_non_ascii_word_for_either_charset(self):
        for charset, typed in (("UTF8", "über\r".encode()), ("CP437", b"\x81ber\r")):
            with self.subTest(charset=charset):
                t = self.enter_list(charset)
                self.key("f", "Still want to do it? [Y/N]:")
                self.key("y", "Input text to find below...")
                t.send(typed)
                t.expect(FINAL_PROMPT)
                self.assertIn("Found in   1)Unicode notes", t.text())
                self.assertNotIn("Plain notes", t.text())
                quit_at_prompt(self, t)
                t.close()
                self.term = None

    def test_find_all_of_a_word_only_the_cp437_form_holds(self):
        # "—" is sent to a code page 437 caller as "-": searching finds what is seen.
        t = self.enter_list("CP437")
        self.key("f", "Still want to do it? [Y/N]:")
        self.key("y", "Input text to find below...")
        t.send(b'na\x8bve - "quoted\r')
        t.expect(FINAL_PROMPT)
        self.assertIn("Found in   1)Unicode notes", t.text())

    def test_documents_cp437_reads_every_byte_as_today(self):
        self.enter_list("CP437", documents="CP437")
        t = self.view_first()
        self.assertTrue(t.row(2).startswith("∩╗┐Caf├⌐ na├»ve ΓÇö"), t.row(2))


if __name__ == "__main__":
    unittest.main()
