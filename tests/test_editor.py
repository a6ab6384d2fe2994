"""foliedit on a pseudo-terminal (TERM=xterm), read back through a terminal
emulator: each test starts the editor in a fresh directory holding its own
FOLIVOX.CFG and MAIN.CFG."""

import os
import resource
import shutil
import signal
import tempfile
import termios
import unittest

from termscreen import Term

BIN = os.path.abspath(os.path.join(os.environ.get("FOLIVOX_BIN", "../build/ci/bin"),
                                   "foliedit"))
F1 = "\x1bOP"  # xterm's kf1 and kf2
F2 = "\x1bOQ"
TITLE = "          *****  Quillorvane Text Door Configuration Edit Menu *****"
NOT_SAVED = "FOLIVOX.CFG was not saved: "


def catalogue(docs, head="FOLIVOX\r\n0\r\n", pagesize="28", word="NO"):
    """FOLIVOX.CFG bytes; docs are (path, description, security, category)."""
    text = head + f"{len(docs)}\r\n{pagesize}\r\n{word}\r\n"
    for path, desc, sec, cat in docs:
        text += f"{path}\r\n{desc}\r\n{sec}\r\n{cat}\r\n"
    return text.encode("latin-1")


def lettered(n):
    return [(f"doc{k}.txt", f"Title {k}", 0, 1) for k in range(1, n + 1)]


class EditorSession(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="foliedit-")
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        os.chmod(self.dir, 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))

    def read(self, name="FOLIVOX.CFG"):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def start(self, rows=24, cols=80, preexec_fn=None):
        self.term = Term([BIN], cwd=self.dir, env={"TERM": "xterm", "LC_ALL": "C.UTF-8"},
                         rows=rows, cols=cols, encoding="utf-8", preexec_fn=preexec_fn)
        return self.term

    def wait_for(self, check, what, timeout=10):
        self.term.wait_until(check, what, timeout)

    def menu(self):
        """Waits for a freshly drawn main menu."""
        t = self.term
        self.wait_for(lambda: t.row(1) == TITLE and t.row(21) == "Choose:", "main menu")
        return t

    def leave_without_saving(self):
        t = self.menu()
        t.send(F2)
        t.expect("[Y/N]: ")
        t.send("Y")
        self.assertEqual(t.wait_exit(), 0)


class MainMenu(EditorSession):
    def test_rows_and_colours_with_and_without_main_cfg(self):
        for categories in (False, True):
            with self.subTest(categories=categories):
                if categories:
                    self.write("MAIN.CFG", "2\r\nTax\r\nLaw\r\n")
                self.write("FOLIVOX.CFG", catalogue(lettered(3)))
                t = self.start()
                self.menu()
                expected = {
                    3: "MAIN.CFG has been found.  (Configured for category usage)" if categories
                    else "MAIN.CFG has not been found.  (No category usage)",
                    4: "" if categories else "New entries will be added to category 1.",
                    5: "You have configured 3 entries.",
                    6: "You may configure 222 more entries.",
                    9: "[2]  Documents per page",
                    10: "[3]  Enable/Disable download capability",
                    11: "[4]  Add document association",
                    12: "[5]  Delete document association",
                    13: "[6]  Modify document association",
                    14: "[7]  List current documents",
                    15: "[8]  Sort entries alphabetically by filename",
                    16: "[9]  Sort entries by category, then alphabetically",
                    18: "[F1] Save changes and exit",
                    19: "[F2] Abort changes and exit",
                }
                for row, text in expected.items():
                    self.assertEqual(t.row(row), text, row)
                colours = {(1, 11): 11, (3, 1): 14, (5, 1): 14, (5, 21): 12, (5, 23): 14,
                           (6, 19): 12, (9, 1): 10, (9, 6): 2, (16, 6): 2, (18, 1): 11,
                           (18, 6): 3, (19, 6): 3, (21, 1): 10}
                for (row, col), colour in colours.items():
                    self.assertEqual(t.colour(row, col), (colour, 0, False), (row, col))
                self.assertEqual(t.cursor(), (21, 9))
                self.leave_without_saving()

    def test_missing_catalogue_gives_defaults_and_f1_creates_it(self):
        t = self.start()
        t.expect("Config file not found.  Creating one with defaults.")
        self.assertEqual(t.colour(1, 1)[0], 12)
        self.menu()
        self.assertEqual(t.row(5), "You have configured 1 entries.")
        self.assertEqual(t.row(6), "You may configure 224 more entries.")
        t.send(F1)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read(), b"FOLIVOX\r\n0\r\n1\r\n28\r\nNO\r\nUnknown\r\nUnknown\r\n0\r\n1\r\n")

    def test_f2_answered_no_then_yes_and_plain_keys_never_leave(self):
        original = catalogue(lettered(2))
        self.write("FOLIVOX.CFG", original)
        t = self.start()
        self.menu()
        t.send("2")
        t.expect("Enter new size: ")
        t.send("10\r")
        self.menu()
        # The plain keys that share F1's and F2's scan codes. Each is sent on
        # its own, since the menu drops keys typed ahead of the one it reads.
        for key in ";<":
            t.send_and_wait_read(key)
            self.assertTrue(t.child.isalive())
            self.assertEqual(t.row(21), "Choose:")
        t.send("\x1b[[B")  # F2 as the Linux console sends it
        t.expect("Sure you want to exit and abort any changes ? [Y/N]: ")
        self.assertEqual(t.row(21), "Choose: Sure you want to exit and abort any changes ? [Y/N]:")
        self.assertEqual(t.colour(21, 10)[0], 12)
        t.send("N")
        self.menu()
        t.send(F2)
        t.expect("[Y/N]: ")
        t.send("y")
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read(), original)


class Editing(EditorSession):
    def test_add_with_enter_at_every_question(self):
        self.write("MAIN.CFG", "2\r\nTax\r\nLaw\r\n")
        self.write("FOLIVOX.CFG", catalogue(lettered(2)))
        t = self.start()
        self.menu().send("4")
        t.expect("Entry number 3").expect_row(9, "Category: 1")
        self.assertEqual([t.row(r) for r in (3, 5, 7, 9)],
                         ["Path:     Unknown", "Desc:     Unknown", "Security: 0", "Category: 1"])
        for prompt in ("", "", ""):
            t.send("\r")
        t.expect("Choose: ")
        self.assertEqual(t.row(10), "1) Tax")
        self.assertEqual(t.row(11), "2) Law")
        t.send("\r")
        t.expect("*** Entry 3 has been added. ***")
        self.menu()
        self.assertEqual(t.row(5), "You have configured 3 entries.")
        t.send(F1)
        self.assertEqual(t.wait_exit(), 0)
        self.assertTrue(self.read().endswith(b"doc2.txt\r\nTitle 2\r\n0\r\n1\r\n"
                                             b"Unknown\r\nUnknown\r\n0\r\n1\r\n"))

    def test_delete_and_modify_with_wrong_and_right_numbers(self):
        self.write("doc9.txt", "text")
        self.write("FOLIVOX.CFG", catalogue(lettered(3)))
        t = self.start()
        illegal = "Illegal document number.  Hit any key..."
        for key, prompt in (("5", "Enter number of entry to delete: "),
                            ("6", "Enter number of entry to edit: ")):
            self.menu().send(key)
            t.expect(prompt)
            self.assertEqual(t.row(3), "1) Title 1")
            t.send("4\r")
            t.expect(illegal)
            self.assertEqual(t.find(illegal), (12, 20))
            self.assertEqual(t.colour(12, 20)[0], 12)
            t.send(" ")

        self.menu().send("5")
        t.expect("Enter number of entry to delete: ")
        t.send("2\r")
        t.expect("Sure you want to remove entry 2 ? [Y/N]: ")
        t.send("Y")
        t.expect("*** Done ***")
        self.menu()
        self.assertEqual(t.row(5), "You have configured 2 entries.")

        t.send("6")
        t.expect("Enter number of entry to edit: ")
        t.send("2\r")
        t.expect("Editing entry number 2").expect_row(3, "Path:     doc3.txt")
        t.send("nowhere.txt\r")
        t.expect("** This file was not found.  Be sure path and filename are correct. **")
        self.wait_for(lambda: t.row(4) == "", "the path asked again")
        t.send("DOC9.TXT\r")
        t.send("x" * 79 + "\r")
        t.expect("** Too long: a catalogue line holds at most 78 characters. **")
        self.wait_for(lambda: t.row(6) == "", "the description asked again")
        t.send("Ninth\r")
        t.send("30\r")
        self.menu().send(F1)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read(), catalogue([("doc1.txt", "Title 1", 0, 1),
                                                 ("DOC9.TXT", "Ninth", 30, 1)]))

    def test_download_driver_with_0_5_and_enter(self):
        self.write("FOLIVOX.CFG", catalogue(lettered(1), word="DSZ"))
        t = self.start()
        self.menu().send("3")
        t.expect("Enter choice: ")
        self.assertEqual(t.row(3), "Download capability is currently ENABLED.")
        self.assertEqual(t.row(4), "DSZ is selected.")
        for wrong in ("0", "5"):
            t.send(wrong + "\r")
            t.expect("You must enter a number from 1 to 4.")
            self.wait_for(lambda: t.row(11) == "Enter choice:", "the question again")
            self.assertEqual(t.row(4), "DSZ is selected.")
        t.send("\r")
        self.menu().send(F1)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read(), catalogue(lettered(1), word="DSZ"))

    def test_non_ascii_text_is_code_page_437_in_the_file(self):
        self.write("FOLIVOX.CFG", catalogue([("a.txt", "Caf\x82 \xc9t\xe9", 0, 1)]))
        t = self.start()
        self.menu().send("7")
        t.expect("Hit a key to continue...")
        self.assertEqual(t.row(2), "1) Café ╔tΘ")
        t.send(" ")
        self.menu().send("6")
        t.expect("Enter number of entry to edit: ")
        t.send("1\r\r")
        t.send("Noël €\r\r".encode("utf-8"))  # the euro sign has no code page 437 glyph
        self.menu().send(F1)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read(), catalogue([("a.txt", "No\x89l ", 0, 1)]))

    def test_a_byte_that_is_not_utf8_is_dropped_and_typing_goes_on(self):
        self.write("FOLIVOX.CFG", catalogue([("a.txt", "Old", 0, 1)]))
        t = self.start()
        self.menu().send("6")
        t.expect("Enter number of entry to edit: ")
        t.send("1\r\r")
        # A lone continuation byte, then a lead byte cut short by a letter.
        t.send(b"Ne\x82w \xc3x\r\r")
        self.menu().send(F1)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read(), catalogue([("a.txt", "New x", 0, 1)]))


class ListsAndSorts(EditorSession):
    def test_list_shows_seven_entries_a_screen(self):
        self.write("FOLIVOX.CFG", catalogue(lettered(8)))
        t = self.start()
        self.menu().send("7")
        t.expect("Hit a key to continue...")
        self.assertEqual(t.row(1), "                    *** Current Document Information ***")
        self.assertEqual(t.colour(1, 21)[0], 9)
        self.assertEqual([t.row(r) for r in (2, 3, 4)],
                         ["1) Title 1", "    doc1.txt", "    Security: 0  Category: 1"])
        self.assertEqual(t.row(20), "7) Title 7")
        self.assertEqual(t.row(23), "Hit a key to continue...")
        t.send(" ")
        self.wait_for(lambda: t.row(2) == "8) Title 8" and t.row(5) == "Hit a key to continue...",
                      "the second screen")
        t.send(" ")
        self.leave_without_saving()

    def test_sorts_then_f1_saves_the_order(self):
        self.write("MAIN.CFG", "3\r\nA\r\nB\r\nC\r\n")
        docs = [("q.txt", "q", 0, 3), ("z.txt", "`BRIGHT RED`Z", 0, 1),
                ("a.txt", "a", 0, 3), ("b.txt", "B", 0, 2)]
        self.write("FOLIVOX.CFG", catalogue(docs))
        t = self.start()
        self.menu().send("8")
        t.expect("*** Finished sorting entries alphabetically. ***")
        self.assertEqual(t.find("*** Finished"), (22, 1))
        self.menu().send("7")
        t.expect("Hit a key to continue...")
        self.assertEqual([t.row(r) for r in (2, 5, 8, 11)],
                         ["1) a", "2) B", "3) q", "4) `BRIGHT RED`Z"])
        t.send(" ")
        self.menu().send("9")
        t.expect("*** Finished sorting entries by category, alphabetically. ***")
        self.menu().send("\x1b[11~")  # F1 as a VT220-style xterm sends it
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read(), catalogue([docs[1], docs[3], docs[2], docs[0]]))


NOBODY = 65534  # an owner other than the one who saves


class KeepingTheFile(EditorSession):
    """A save never loses entries, the file's owner or its link."""

    def save_with(self, answer):
        t = self.menu()
        t.send(F1)
        t.expect("Save anyway ? [Y/N]: ")
        question = t.row(22)
        t.send(answer)
        return question

    def test_more_than_225_entries_are_said_and_no_keeps_the_file(self):
        original = catalogue(lettered(300))
        self.write("FOLIVOX.CFG", original)
        t = self.start()
        self.menu()
        self.assertEqual(t.row(5), "You have configured 225 entries.")
        self.assertEqual(t.row(7), "FOLIVOX.CFG holds 300 entries; only 225 can be kept.")
        self.assertEqual(self.save_with("N"),
                         "Saving keeps entries 1 to 225 of FOLIVOX.CFG and drops the other 75.")
        self.menu()
        self.assertEqual(self.read(), original)
        self.save_with("Y")
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read(), catalogue(lettered(225)))

    def test_lone_cr_file_is_read_and_an_unreadable_one_is_not_written_over(self):
        # Lines from an old editor, each ended by a lone CR.
        self.write("FOLIVOX.CFG", catalogue(lettered(3)).replace(b"\r\n", b"\r"))
        t = self.start()
        self.menu()
        self.assertEqual(t.row(5), "You have configured 3 entries.")
        self.assertEqual(t.row(7), "")
        t.send(F1)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read(), catalogue(lettered(3)))

        unreadable = b"\xff\xfeF\x00O\x00L\x00\r\x00\n\x00"  # not a catalogue this reads
        self.write("FOLIVOX.CFG", unreadable)
        t = self.start()
        self.menu()
        self.assertEqual(t.row(7), "No entry could be read from FOLIVOX.CFG (12 bytes).")
        self.assertEqual(self.save_with("n"),
                         "No entry could be read from FOLIVOX.CFG: saving writes over its 12 bytes.")
        self.leave_without_saving()
        self.assertEqual(self.read(), unreadable)

    def test_root_keeps_the_owner_group_and_mode_of_the_door_users_file(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to save another user's file")
        self.write("FOLIVOX.CFG", catalogue(lettered(2)))
        path = os.path.join(self.dir, "FOLIVOX.CFG")
        os.chown(path, NOBODY, NOBODY)
        os.chmod(path, 0o600)
        t = self.start()
        self.menu().send("4")
        t.expect("Path:")
        t.send("\r\r\r")
        t.expect("has been added")
        self.menu().send(F1)
        self.assertEqual(t.wait_exit(), 0)
        st = os.stat(path)
        self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), (NOBODY, NOBODY, 0o600))
        self.assertEqual(self.read(), catalogue(lettered(2) + [("Unknown", "Unknown", 0, 1)]))

    def test_an_owner_that_cannot_be_kept_keeps_the_old_file(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to run the editor as another user")
        original = catalogue(lettered(2))
        self.write("FOLIVOX.CFG", original)
        os.chmod(os.path.join(self.dir, "FOLIVOX.CFG"), 0o666)  # root's, writable by all
        os.chown(self.dir, NOBODY, NOBODY)

        def as_nobody():
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        t = self.start(preexec_fn=as_nobody)
        self.menu().send(F1)
        t.expect("Hit any key...")
        self.assertEqual(t.row(22),
                         NOT_SAVED + "cannot keep its owner and group 0:0.")
        t.send(" ")
        self.leave_without_saving()
        self.assertEqual(self.read(), original)
        self.assertEqual(os.listdir(self.dir), ["FOLIVOX.CFG"])

    def test_a_link_is_saved_through_and_kept(self):
        library = os.path.join(self.dir, "library")
        os.mkdir(library)
        target = os.path.join(library, "folivox.cfg")
        with open(target, "wb") as f:
            f.write(catalogue(lettered(1)))
        os.symlink("library/folivox.cfg", os.path.join(self.dir, "FOLIVOX.CFG"))
        t = self.start()
        self.menu().send("2")
        t.expect("Enter new size: ")
        t.send("12\r")
        self.menu().send(F1)
        self.assertEqual(t.wait_exit(), 0)
        link = os.path.join(self.dir, "FOLIVOX.CFG")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), "library/folivox.cfg")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), catalogue(lettered(1), pagesize="12"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["FOLIVOX.CFG", "library"])
        self.assertEqual(os.listdir(library), ["folivox.cfg"])


class Failures(EditorSession):
    def test_failed_save_keeps_the_old_file_and_the_changes(self):
        original = catalogue(lettered(2))
        self.write("FOLIVOX.CFG", original)
        if os.geteuid() == 0:
            # Root writes into read-only directories; a file-size limit fails
            # the write as a full disk would.
            def preexec():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))
        else:
            os.chmod(self.dir, 0o555)
            preexec = None
        t = self.start(preexec_fn=preexec)
        self.menu().send("4")
        t.expect("Path:")
        t.send("\r\r\r")
        t.expect("has been added")
        self.menu().send(F1)
        t.expect(NOT_SAVED)
        row, col = t.find(NOT_SAVED)
        self.assertEqual((row, col), (22, 1))
        self.assertEqual(t.colour(22, 1)[0], 12)
        t.expect("Hit any key...")
        t.send(" ")
        self.menu()
        self.assertEqual(t.row(5), "You have configured 3 entries.")
        self.assertEqual(self.read(), original)
        self.assertEqual(os.listdir(self.dir), ["FOLIVOX.CFG"])
        self.leave_without_saving()

    def test_hangup_and_terminate_restore_the_terminal_without_saving(self):
        original = catalogue(lettered(2))
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig=sig):
                self.write("FOLIVOX.CFG", original)
                t = self.start()
                self.menu().send("2")
                t.expect("Enter new size: ")
                t.send("5\r")
                self.menu()
                t.kill(sig)
                t.read_until_ended()
                attrs = termios.tcgetattr(t.child.child_fd)
                self.assertEqual(t.wait_exit(), 128 + sig)
                self.assertTrue(attrs[3] & termios.ECHO and attrs[3] & termios.ICANON)
                self.assertIn(b"\x1b[?1049l", t.raw)  # back from the editor's screen
                self.assertEqual(self.read(), original)

    def test_terminal_smaller_than_80x24(self):
        self.write("FOLIVOX.CFG", catalogue(lettered(1)))
        t = self.start(rows=20, cols=70)
        t.expect("needs at least 80 columns and 24 rows;")
        self.assertEqual(t.wait_exit(), 1)

        t = self.start()
        self.menu()
        t.resize(20, 70)
        t.expect("needs at least 80 columns and 24 rows;")
        t.send("4")  # not acted on while the screen cannot be seen
        t.resize(24, 80)
        self.menu()
        self.assertEqual(t.row(5), "You have configured 1 entries.")
        self.leave_without_saving()


if __name__ == "__main__":
    unittest.main()
