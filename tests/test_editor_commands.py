"""foliedit's shell commands, run as a sysop's script runs them: no terminal,
data on standard output, messages on standard error, FOLIVOX.CFG changed
only where the command must and left byte for byte as it was otherwise."""

import fcntl
import json
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from test_editor import BIN, F1, TITLE, EditorSession, catalogue, lettered

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
NOBODY = 65534
ENV = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}


class Commands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="foliedit-cmd-")

    def tearDown(self):
        os.chmod(self.dir, 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))
        return full

    def read(self, name="FOLIVOX.CFG"):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_editor(self, *args, cwd=None, env=None, preexec_fn=None):
        return subprocess.run([BIN, *args], cwd=cwd or self.dir, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30, env=env or ENV,
                              preexec_fn=preexec_fn)

    def ok(self, *args, **kw):
        done = self.run_editor(*args, **kw)
        self.assertEqual((done.returncode, done.stderr), (0, b""), args)
        return done.stdout.decode("utf-8")

    def refused(self, args, message, code=1, name="FOLIVOX.CFG", **kw):
        """The command fails with message on stderr and leaves the file as it was."""
        before = self.read(name) if os.path.exists(self.path(name)) else None
        listing = sorted(os.listdir(self.dir))
        done = self.run_editor(*args, **kw)
        self.assertEqual(done.returncode, code, (args, done.stderr))
        self.assertEqual(done.stdout, b"", args)
        self.assertIn(message, done.stderr.decode("utf-8"), args)
        self.assertEqual(self.read(name) if before is not None else None, before, args)
        self.assertEqual(sorted(os.listdir(self.dir)), listing, args)

    def entries(self):
        """The catalogue as (path, description, security, category) bytes."""
        lines = self.read().replace(b"\r\n", b"\n").split(b"\n")
        count = int(lines[2])
        return [tuple(lines[5 + 4 * k: 9 + 4 * k]) for k in range(count)]


class Add(Commands):
    def test_a_folder_of_documents_then_list_and_json(self):
        self.write("MAIN.CFG", "2\r\nNews\r\nCaf\x82\r\n")
        for name in ("Zebra.txt", "apple.TXT", "notes", "Noël.txt"):
            self.write("bulletins/" + name, "text\r\n")
        outside = tempfile.mkdtemp(prefix="foliedit-outside-")
        self.addCleanup(shutil.rmtree, outside)
        with open(os.path.join(outside, "far.txt"), "w") as f:
            f.write("far\n")
        far = os.path.join(outside, "far.txt")
        names = sorted(os.listdir(self.path("bulletins")))
        files = [os.path.join(self.dir, "bulletins", n) for n in names]  # absolute, inside
        self.assertEqual(self.ok("add", *files, "--category", "café", "--security", "20"), "")
        self.ok("add", far, "--title", "Far away: Noël", "--category", "1")
        self.assertEqual(self.entries(), [
            (b"bulletins/No\xc3\xabl.txt", b"No\x89l", b"20", b"2"),
            (b"bulletins/Zebra.txt", b"Zebra", b"20", b"2"),
            (b"bulletins/apple.TXT", b"apple", b"20", b"2"),
            (b"bulletins/notes", b"notes", b"20", b"2"),
            (far.encode(), b"Far away: No\x89l", b"0", b"1"),
        ])
        self.assertTrue(self.read().startswith(b"FOLIVOX\r\n0\r\n5\r\n28\r\nNO\r\nbulletins/"))

        listing = self.ok("list").splitlines()
        self.assertEqual(listing[0], "1\t2\tCafé\t20\tbulletins/Noël.txt\tNoël")
        self.assertEqual(listing[4], f"5\t1\tNews\t0\t{far}\tFar away: Noël")
        # Another directory, the same library.
        self.assertEqual(self.ok("-C", self.dir, "list", cwd="/"), "\n".join(listing) + "\n")

        objects = [json.loads(line) for line in self.ok("list", "--json").splitlines()]
        self.assertEqual(objects[0], {"page_size": 28, "driver": "NO"})
        self.assertEqual(len(objects), 6)
        for number, (obj, entry) in enumerate(zip(objects[1:], self.entries()), 1):
            self.assertEqual(obj["number"], number)
            self.assertEqual(obj["path"].encode(), entry[0])
            self.assertEqual(obj["title"].encode("cp437"), entry[1])
            self.assertEqual(obj["security"], int(entry[2]))
            self.assertEqual(obj["category"], int(entry[3]))
            self.assertEqual(obj["category_name"], ["News", "Café"][obj["category"] - 1])
        # C locale: the catalogue's own bytes.
        plain = self.run_editor("list", env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"})
        self.assertEqual(plain.stdout.splitlines()[0],
                         b"1\t2\tCaf\x82\t20\tbulletins/No\xc3\xabl.txt\tNo\x89l")

    def test_colour_names_stay_in_the_title_and_leave_the_name(self):
        self.write("a.txt", "a")
        self.ok("add", "a.txt", "--title", "`BRIGHT RED`Hot`WHITE` news")
        obj = json.loads(self.ok("list", "--json").splitlines()[1])
        self.assertEqual((obj["title"], obj["name"]), ("`BRIGHT RED`Hot`WHITE` news", "Hot news"))

    def test_refusals_write_nothing(self):
        self.write("MAIN.CFG", "2\r\nNews\r\nLaw\r\n")
        self.write("FOLIVOX.CFG", catalogue(lettered(3)).replace(b"\r\n", b"\n"))
        for k in range(1, 4):
            self.write(f"doc{k}.txt", "x")
        self.write("good.txt", "x")
        self.write("dir/inside.txt", "x")
        self.write("tab\there.txt", "x")
        long_name = "l" * 75 + ".txt"  # 79 characters
        self.write(long_name, "x")
        cases = [
            (["add", "missing.txt"], "missing.txt: No such file or directory"),
            (["add", "good.txt", "missing.txt"], "missing.txt"),  # all or nothing
            (["add", "dir"], "dir: is a directory"),
            (["add", long_name], "is 79 characters long; a catalogue line holds at most 78"),
            (["add", "tab\there.txt"], "holds a control character"),
            (["add", "good.txt", "--title", "x" * 79], "is 79 characters long"),
            (["add", "good.txt", "--title", "a\x01b"], "holds a control character"),
            (["add", "good.txt", "--title", "5 €"], "which code page 437 has not"),
            (["add", "good.txt", "--category", "3"], "category 3 is outside MAIN.CFG's 1 to 2"),
            (["add", "good.txt", "--category", "Sport"], "category 'Sport' is not named in MAIN.CFG"),
            (["add", "good.txt", "--security", "65536"], "not a number from 0 to 65535"),
            (["add", "good.txt", "--security", "-1"], "not a number from 0 to 65535"),
            (["add", "doc2.txt"], "doc2.txt: listed already, as entry 2"),
            (["add", "./dir/../doc2.txt"], "listed already, as entry 2"),
            (["add", "good.txt", "good.txt"], "good.txt: listed already, as entry 4"),
            (["add", "good.txt", "--nonsense"], "--nonsense: unknown option", 2),
            (["add"], "add needs at least one FILE", 2),
            (["add", "good.txt", "doc1.txt", "--title", "T"], "same title", 2),
            (["frobnicate"], "unknown command frobnicate", 2),
        ]
        for case in cases:
            args, message = case[0], case[1]
            with self.subTest(args=args):
                self.refused(args, message, *case[2:])

    def test_more_than_225_entries_in_all(self):
        self.write("FOLIVOX.CFG", catalogue(lettered(224)))
        self.write("a.txt", "x")
        self.write("b.txt", "x")
        self.refused(["add", "a.txt", "b.txt"], "that makes 226 entries, more than 225")
        self.ok("add", "a.txt")
        self.assertEqual(len(self.entries()), 225)

    def test_a_file_it_cannot_keep_is_refused_not_shrunk(self):
        self.write("a.txt", "x")
        for data, message in ((catalogue(lettered(300)), "holds 300 entries, more than the 225"),
                              (b"\xff\xfeF\x00O\x00L\x00\r\x00\n\x00",
                               "no entry could be read from FOLIVOX.CFG (12 bytes)")):
            self.write("FOLIVOX.CFG", data)
            for args in (["add", "a.txt"], ["remove", "1"], ["sort", "name"],
                         ["settings", "--page-size", "5"]):
                with self.subTest(message=message, args=args):
                    self.refused(args, message)

    def test_a_new_catalogue_holds_just_the_files_added(self):
        self.write("a.txt", "x")
        self.ok("add", "a.txt")
        self.assertEqual(self.read(), b"FOLIVOX\r\n0\r\n1\r\n28\r\nNO\r\na.txt\r\na\r\n0\r\n1\r\n")


# A catalogue as an old editor and a sysop's text editor leave it: LF line
# ends, a last line without one, a reserved number with a leading zero, a
# line too long, numbers in forms the editor would rewrite.
HAND_MADE = (b"MYWORD\n007\n3\n12\nDSZ\n"
             b"b.txt\n`RED`Beta\n+5\n2\n"
             b"a.txt\n" + b"A" * 80 + b"\n0\n1\n"
             b"c.txt\nceta\n 9\n1")


class Change(Commands):
    def setUp(self):
        super().setUp()
        self.write("MAIN.CFG", "2\r\nNews\r\nLaw\r\n")
        for name in ("a.txt", "b.txt", "c.txt", "d.txt"):
            self.write(name, "x")
        self.write("FOLIVOX.CFG", HAND_MADE)

    def test_each_command_changes_only_its_lines(self):
        a_entry = b"a.txt\n" + b"A" * 80 + b"\n0\n1\n"
        cases = [
            (["set", "1", "--title", "Bêta"], HAND_MADE.replace(b"`RED`Beta", b"B\x88ta")),
            (["set", "3", "--security", "65535", "--category", "Law"],
             HAND_MADE.replace(b" 9\n1", b"65535\n2")),
            (["set", "2", "--path", "d.txt"], HAND_MADE.replace(b"a.txt\n", b"d.txt\n")),
            (["remove", "2"], HAND_MADE.replace(a_entry, b"").replace(b"\n3\n12", b"\n2\n12")),
            (["remove", "3", "1"], b"MYWORD\n007\n1\n12\nDSZ\n" + a_entry),
            (["sort", "name"], b"MYWORD\n007\n3\n12\nDSZ\n" + a_entry +
             b"b.txt\n`RED`Beta\n+5\n2\nc.txt\nceta\n 9\n1"),
            (["sort", "category"], b"MYWORD\n007\n3\n12\nDSZ\n" + a_entry +
             b"c.txt\nceta\n 9\n1\nb.txt\n`RED`Beta\n+5\n2\n"),
            (["settings", "--page-size", "5", "--driver", "fdsz"],
             HAND_MADE.replace(b"\n12\nDSZ\n", b"\n5\nFDSZ\n")),
            (["settings", "--page-size", "12"], HAND_MADE),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.write("FOLIVOX.CFG", HAND_MADE)
                self.assertEqual(self.ok(*args), "")
                self.assertEqual(self.read(), expected)

    def test_settings_are_printed(self):
        self.assertEqual(self.ok("settings"), "page-size 12\ndriver DSZ\n")

    def test_refusals_write_nothing(self):
        cases = [
            (["set", "4", "--title", "x"], "there is no entry 4 (the catalogue has 1 to 3)"),
            (["set", "0", "--title", "x"], "there is no entry 0"),
            (["set", "1", "--security", "+5"], "not a number from 0 to 65535"),
            (["set", "1", "--path", "missing.txt"], "missing.txt: No such file"),
            (["set", "1", "--path", "c.txt"], "c.txt: listed already, as entry 3"),
            (["set", "1", "--category", "7"], "category 7 is outside MAIN.CFG's 1 to 2"),
            (["set", "1"], "set needs something to change", 2),
            (["set", "--title", "x"], "set needs one entry number N", 2),
            (["remove", "1", "2", "3"], "a catalogue keeps at least one entry"),
            (["remove", "2", "4"], "there is no entry 4"),
            (["remove", "two"], "'two' is not an entry number", 2),
            (["remove"], "remove needs at least one entry number", 2),
            (["sort", "date"], "sort needs one order: name or category", 2),
            (["sort"], "sort needs one order", 2),
            (["settings", "--page-size", "29"], "page size '29' is not a number from 1 to 28"),
            (["settings", "--page-size", "0"], "page size '0'"),
            (["settings", "--driver", "YES"], "driver 'YES' is not NO, DSZ, GSZ or FDSZ"),
            (["settings", "extra"], "settings takes no operands", 2),
            (["list", "extra"], "list takes no operands", 2),
            (["-C", "/nonexistent", "list"], "/nonexistent: No such file or directory", 2),
        ]
        for case in cases:
            args, message = case[0], case[1]
            with self.subTest(args=args):
                self.refused(args, message, *case[2:])


class SaveGuarantees(Commands):
    """A command's write keeps what the full-screen editor's save keeps."""

    def setUp(self):
        super().setUp()
        self.write("a.txt", "x")

    def test_owner_group_and_mode_are_kept(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to write another user's file")
        path = self.write("FOLIVOX.CFG", catalogue(lettered(1)))
        os.chown(path, NOBODY, NOBODY)
        os.chmod(path, 0o640)
        self.ok("add", "a.txt")
        st = os.stat(path)
        self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), (NOBODY, NOBODY, 0o640))
        self.assertEqual(len(self.entries()), 2)

    def test_an_owner_that_cannot_be_kept_keeps_the_old_file(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to run the command as another user")
        path = self.write("FOLIVOX.CFG", catalogue(lettered(1)))
        os.chmod(path, 0o666)
        os.chmod(self.path("a.txt"), 0o644)
        os.chown(self.dir, NOBODY, NOBODY)

        def as_nobody():
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        self.refused(["add", "a.txt"], "cannot keep its owner and group 0:0", preexec_fn=as_nobody)

    def test_a_link_is_written_through_and_kept(self):
        os.mkdir(self.path("library"))
        self.write("library/folivox.cfg", catalogue(lettered(1)))
        os.symlink("library/folivox.cfg", self.path("FOLIVOX.CFG"))
        self.ok("add", "a.txt")
        self.assertEqual(os.readlink(self.path("FOLIVOX.CFG")), "library/folivox.cfg")
        self.assertEqual(self.read("library/folivox.cfg"),
                         catalogue(lettered(1) + [("a.txt", "a", 0, 1)]))
        self.assertEqual(sorted(os.listdir(self.path("library"))), ["folivox.cfg"])

    def test_a_failed_write_keeps_the_old_file(self):
        self.write("FOLIVOX.CFG", catalogue(lettered(1)))

        def full_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))

        self.refused(["add", "a.txt"], "FOLIVOX.CFG was not saved: cannot write the new file",
                     preexec_fn=full_disk)


def blocked_on(path):
    """Whether some process waits in /proc/locks for a lock on path's inode."""
    inode = str(os.stat(path).st_ino)
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            # "N: -> FLOCK ADVISORY WRITE PID MAJ:MIN:INODE START END"
            if len(fields) > 6 and fields[1] == "->" and fields[6].split(":")[-1] == inode:
                return True
    return False


class TwoWriters(Commands, EditorSession):
    """Two writers at once never lose an entry silently."""

    def setUp(self):
        Commands.setUp(self)
        self.term = None
        for name in ("a.txt", "b.txt", "c.txt"):
            self.write(name, "x")
        self.write("FOLIVOX.CFG", catalogue(lettered(1)))

    def tearDown(self):
        if self.term:
            self.term.close()
        Commands.tearDown(self)

    def test_a_command_waits_for_the_lock_and_then_reads_the_file_afresh(self):
        fd = os.open(self.dir, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            waiting = subprocess.Popen([BIN, "add", "b.txt"], cwd=self.dir, env=ENV,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            self.addCleanup(waiting.kill)
            self.wait_until(lambda: blocked_on(self.dir) or waiting.poll() is not None,
                            "the command waiting for the lock")
            self.assertIsNone(waiting.poll())
            # The lock holder writes meanwhile, as another command would.
            self.write("FOLIVOX.CFG", catalogue(lettered(1) + [("a.txt", "a", 0, 1)]))
        finally:
            os.close(fd)
        self.assertEqual(waiting.communicate(timeout=30), (b"", b""))
        self.assertEqual(waiting.returncode, 0)
        self.assertEqual([e[0] for e in self.entries()], [b"doc1.txt", b"a.txt", b"b.txt"])

    def test_commands_side_by_side_keep_every_entry(self):
        names = [f"n{k}.txt" for k in range(8)]
        for name in names:
            self.write(name, "x")
        runs = [subprocess.Popen([BIN, "add", name], cwd=self.dir, env=ENV,
                                 stdin=subprocess.DEVNULL) for name in names]
        self.assertEqual([r.wait(timeout=60) for r in runs], [0] * len(names))
        self.assertEqual(sorted(e[0] for e in self.entries()),
                         sorted([b"doc1.txt"] + [n.encode() for n in names]))

    def test_the_full_screen_editor_asks_before_writing_over_a_command(self):
        for answer in ("N", "Y"):
            with self.subTest(answer=answer):
                self.write("FOLIVOX.CFG", catalogue(lettered(1)))
                self.term = self.start()
                self.menu().send("2")
                self.term.expect("Enter new size: ")
                self.term.send("11\r")
                self.menu()
                self.ok("add", "a.txt")  # while the editor is open
                theirs = self.read()
                self.term.send(F1)
                self.term.expect("Write over it, losing that change ? [Y/N]: ")
                self.assertEqual(self.term.row(22),
                                 "FOLIVOX.CFG was changed by another program since it was read.")
                self.term.send(answer)
                if answer == "N":
                    self.menu()
                    self.assertEqual(self.read(), theirs)
                    self.leave_without_saving()
                else:
                    self.assertEqual(self.term.wait_exit(), 0)
                    self.assertEqual(self.read(), catalogue(lettered(1), pagesize="11"))
                self.term.close()
                self.term = None

    def wait_until(self, check, what, timeout=20):
        import time
        end = time.monotonic() + timeout
        while not check():
            if time.monotonic() > end:
                self.fail("timed out waiting for " + what)
            time.sleep(0.01)


class Check(Commands):
    def check(self, cwd=None, env=None):
        done = self.run_editor("check", cwd=cwd, env=env)
        return done.returncode, done.stdout.decode("utf-8").splitlines(), done.stderr

    def test_the_sample_library_is_clean(self):
        sample = os.path.join(SOURCE, "demo")
        # The driver is found beside the programs, as the door finds it.
        if os.access(sample, os.W_OK):  # else the log could not be made there, and it says so
            self.assertEqual(self.check(cwd=sample), (0, [], b""))
        copy = os.path.join(self.dir, "sample")
        shutil.copytree(sample, copy)
        self.assertEqual(self.check(cwd=copy), (0, [], b""))

    def test_a_library_seeded_with_each_problem(self):
        self.write("MAIN.CFG", "4\r\nNews\r\nLaw\r\n")  # 4 said, 2 named
        for name in ("ok.txt", "twice.txt", "locked.txt", "pic.ans"):
            self.write("docs/" + name, "text\r\n")
        self.write("docs/empty.txt", "")
        os.mkdir(self.path("docs/folder"))
        os.chmod(self.path("docs/locked.txt"), 0)
        os.chmod(self.path("docs/pic.ans"), 0)
        self.write("title.ans", "\x1b[1mTITLE\r\n")
        os.chmod(self.path("title.ans"), 0)
        self.write("DSZ.CFG", "30\r\nport 30\r\n1\r\n")  # no folivox.hlp
        docs = [
            ("docs/ok.txt", "Fine", 0, 1),                 # 6
            ("docs/missing.txt", "Gone", 0, 1),            # 10
            ("DOCS\\FOLDER", "A folder", 0, 1),            # 14
            ("docs/empty.txt", "Empty", 0, 1),             # 18
            ("docs/locked.txt", "Locked", 0, 1),           # 22
            ("docs/twice.txt", "Twice", 0, 2),             # 26
            ("DOCS\\TWICE.TXT", "Twice again", 0, 2),      # 30
            ("docs/ok.txt" + " " * 70, "Long", 0, 1),      # 34: a path line of 81
            ("docs/pics.ans", "No picture", 0, 1),         # 38
            ("docs/pic.ans", "Locked picture", 0, 1),      # 42
            ("docs/ok.txt", "Bad security", "high", 1),    # 46
            ("docs/ok.txt", "Negative", -5, 1),            # 50
            ("docs/ok.txt", "Beyond", 0, 5),               # 54
            ("docs/ok.txt", "Wraps", 0, 21),               # 58
        ]
        text = catalogue(docs, word="DSZ").replace(b"\r\n14\r\n28\r\n", b"\r\n12\r\n28\r\n", 1)
        self.write("FOLIVOX.CFG", text)
        os.mkdir(self.path("FOLIVOX.LOG"))
        # A foliedit with no driver beside it, and none on PATH.
        lonely = tempfile.mkdtemp(prefix="foliedit-bin-")
        self.addCleanup(shutil.rmtree, lonely)
        shutil.copy(BIN, lonely)
        done = subprocess.run([os.path.join(lonely, "foliedit"), "check"], cwd=self.dir,
                              env={"LC_ALL": "C.UTF-8", "PATH": "/nonexistent"},
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        code, lines, err = done.returncode, done.stdout.decode().splitlines(), done.stderr
        self.assertEqual(err, b"")
        self.assertEqual(code, 1)
        expected = [
            "MAIN.CFG:1: warning: says 4 categories but names only 2; callers see the others without a name",
            "FOLIVOX.CFG:34: warning: line of 81 characters; the door cuts it to 78",
            "FOLIVOX.CFG:3: warning: the count says 12 but 14 entries follow; the door takes those",
            "FOLIVOX.CFG:5: error: downloads use dsz, which is not in the door's directory, on PATH or beside the door",
            "DSZ.CFG:1: warning: port 30 is outside 0 to 24; the door ignores it",
            "DSZ.CFG:3: warning: a port number without its text; ignored",
            "FOLIVOX.CFG:10: error: docs/missing.txt: no such file",
            "FOLIVOX.CFG:14: error: DOCS\\FOLDER: is a directory",
            "FOLIVOX.CFG:18: warning: docs/empty.txt: is empty",
            "FOLIVOX.CFG:22: error: docs/locked.txt: cannot be read: Permission denied",
            "FOLIVOX.CFG:30: warning: DOCS\\TWICE.TXT: the same document as line 26",
            # The door opens the path as cut, blanks and all.
            "FOLIVOX.CFG:34: error: docs/ok.txt" + " " * 67 + ": no such file",
            "FOLIVOX.CFG:38: error: ANSI picture docs/pics.ans: no such file",
            "FOLIVOX.CFG:42: error: ANSI picture docs/pic.ans: cannot be read: Permission denied",
            "FOLIVOX.CFG:46: warning: docs/ok.txt: the same document as line 6",
            "FOLIVOX.CFG:48: error: security 'high' is not a number from 0 to 65535; the door reads 0",
            "FOLIVOX.CFG:50: warning: docs/ok.txt: the same document as line 6",
            "FOLIVOX.CFG:52: error: security '-5' is not a number from 0 to 65535; the door reads 65531",
            "FOLIVOX.CFG:54: warning: docs/ok.txt: the same document as line 6",
            "FOLIVOX.CFG:57: error: category 5 is beyond the 4 of MAIN.CFG; callers never see this document",
            "FOLIVOX.CFG:58: warning: docs/ok.txt: the same document as line 6",
            "FOLIVOX.CFG:61: warning: category 21 is read as 1 by the door",
            "title.ans: error: cannot be read: Permission denied",
            "folivox.hlp: warning: missing; callers who ask for help cannot open it",
            "FOLIVOX.LOG: error: the door could not append to it: Is a directory",
        ]
        if os.geteuid() == 0:
            expected = [e for e in expected if "Permission denied" not in e]
        self.maxDiff = None
        self.assertEqual(lines, expected)

    def test_exit_2_when_the_check_cannot_run(self):
        done = self.run_editor("check")
        self.assertEqual((done.returncode, done.stdout), (2, b""))
        self.assertIn(b"FOLIVOX.CFG: no such file", done.stderr)
        for command in ("list", "settings"):  # nor is there anything to print
            with self.subTest(command=command):
                self.refused([command], "FOLIVOX.CFG: no such file (foliedit add creates it)")


class Help(Commands):
    def test_each_command_has_its_help(self):
        for command in ("list", "add", "set", "remove", "sort", "settings", "check"):
            with self.subTest(command=command):
                out = self.ok(command, "--help")
                self.assertTrue(out.startswith(f"Usage: foliedit {command}"), out)
                self.assertTrue(all(len(line) <= 80 for line in out.splitlines()))
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
