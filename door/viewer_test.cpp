// The viewer's command loop against a scripted caller: selections are set
// up as the document list leaves them.
#include "door/viewer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "door/door_test_support.h"
#include "door/state.h"

namespace door {
namespace {

// Numbers the lines from both ends inclusive, so a line's text tells where it stands in its
// document. With the defaults, L1 to L9 take 4 bytes each and L10 to L99 take 5; the sizes
// expected in the page headers follow from that.
std::string Lines(int from, int to, const std::string& word = "L",
                  const std::string& eol = "\r\n") {
    std::string s;
    for (int i = from; i <= to; ++i) s += word + std::to_string(i) + eol;
    return s;
}

// Tests call Doc, then Select, then View, and afterwards read the output, the log and the global
// S. Doc writes only into the directory of door_, so a test that builds a second DoorFixture has
// to write its files and catalogue entries by hand; Select touches only S and serves either door.
class ViewerTest : public ::testing::Test {
  protected:
    explicit ViewerTest(bool ansi = true) : door_(ansi) {}

    // The content "missing" is a marker, not text: the catalogue entry is made but no file is
    // written, so the viewer meets a document it cannot find.
    void Doc(int n, const std::string& content, uint16_t security = 10, std::string path = "") {
        if (path.empty()) path = "doc" + std::to_string(n) + ".txt";
        if (content != "missing") door_.dir().Write(path, content);
        S.cat.d[n].path = path;
        S.cat.d[n].name = "Document " + std::to_string(n);
        S.cat.d[n].security = security;
    }
    void Select(std::initializer_list<int16_t> docs, ViewMode view_all = ViewMode::kView,
                const std::string& search = "", bool single = false) {
        // The list starts at slot 1 and ends with kEndOfList: {1, 2} fills slots 1 and 2 and puts
        // the end in slot 3. An empty list puts the end in slot 1, so no document is shown at all.
        int k = 1;
        for (int16_t d : docs) S.sel.filenum[k++] = d;
        S.sel.filenum[k] = kEndOfList;
        S.sel.ViewAll = view_all;
        S.sel.search = engine::SearchText(search);
        S.sel.Single_Line = single;
    }
    // Runs the viewer; the caller types keys, one every five seconds (after
    // any pause), then waits.
    int View(const std::string& keys, bool logging = true, bool stay = true) {
        for (char c : keys) door_.line().Type(std::string(1, c), 5000);
        // One more key, ten minutes later, keeps the line up while the viewer finishes. Without it
        // the script runs out and the door takes that for a lost carrier, which
        // HangUpInTheMiddleOfAPage relies on.
        if (stay) door_.line().Type("x", 600'000);
        // The result is -1 when GetData returns by itself, and the door's exit code when the door
        // ended first.
        return door_.RunScreen([logging] {
            S.session.logging = logging;
            GetData();
        });
    }
    const std::string& Out() { return door_.line().output; }
    std::string Log() const { return door_.dir().Read("FOLIVOX.LOG"); }
    int Count(const std::string& s) const { return door_.Count(s); }

    DoorFixture door_;
};

// The same helpers for a caller without ANSI, where notices come as plain lines and no escape
// sequence may be sent.
class PlainViewerTest : public ViewerTest {
  protected:
    PlainViewerTest() : ViewerTest(false) {}
};

const char kViewed1[] = "3\\7\\1996  9:05 Ada Lovelace viewed Document 1\r\n";
const char kViewed2[] = "3\\7\\1996  9:05 Ada Lovelace viewed Document 2\r\n";

TEST_F(ViewerTest, TwoDocumentsWithFileCompleteBetween) {
    Doc(1, Lines(1, 30));
    Doc(2, Lines(1, 5, "M"));
    Select({1, 2});
    // Enter at the first page brings L21 to L30, and the second Enter answers the pause between
    // the files. Document 2 fits on one page and leads straight to the closing prompt, which
    // passes over the space and the Enter and takes the m.
    EXPECT_EQ(View("\r\r \rm"), -1);
    EXPECT_EQ(S.session.ans, NextStep::kBack);
    EXPECT_EQ(Count("File complete. Hit any key for next file..."), 1);

    // ScreenAt rebuilds the screen as it stood once the marker had been sent for the given time,
    // so a page can be checked even though later output has overwritten it.
    const kit::ScreenModel first = ScreenAt(Out(), " for More...\n\r", 1);
    EXPECT_EQ(first.Row(1).substr(0, 20), " Viewing Document 1 ");
    // L1 to L9 make 9 * 4 = 36 bytes and L10 to L30 make 21 * 5 = 105, together 141.
    EXPECT_NE(first.Row(1).find("       141  "), std::string::npos);  // the file's size
    EXPECT_EQ(first.Row(2), "L1");
    // A page holds 20 document lines, in rows 2 to 21, between the header in row 1 and the
    // commands in row 22.
    EXPECT_EQ(first.Row(21), "L20");
    EXPECT_EQ(first.Row(22),
              "[M]enu, [E]nd, [F]wrd, [B]ack, [A]dv line, [G]o to pg, [Enter] for More...");
    // The command letter in column 2 is light red, the bracket after it light cyan. Rows and
    // columns count from 1.
    EXPECT_EQ(first.AttrAt(22, 2), 0x0C);
    EXPECT_EQ(first.AttrAt(22, 3), 0x0B);

    const kit::ScreenModel complete = ScreenAt(Out(), "next file...");
    EXPECT_EQ(complete.Row(2), "L21");
    // The second page has ten lines, in rows 2 to 11. The empty rows below prove that nothing of
    // the first page or its command line was left standing.
    EXPECT_EQ(complete.Row(12), "");
    EXPECT_EQ(complete.Row(22), "");
    EXPECT_EQ(complete.Row(23).substr(0, 43), "File complete. Hit any key for next file...");

    const kit::ScreenModel& last = door_.screen();
    EXPECT_EQ(last.Row(1).substr(0, 20), " Viewing Document 2 ");
    EXPECT_EQ(last.Row(2), "M1");
    EXPECT_EQ(last.Row(23).substr(0, 45), "Operation complete!  [Q]uit to BBS, [M]enu : ");
    EXPECT_EQ(last.Row(23).substr(68), "[Page 1   ]");
    // Each document is logged once, in the order shown, however many pages it had.
    EXPECT_EQ(Log(), std::string(kViewed1) + kViewed2);
}

TEST_F(ViewerTest, ClosingPromptAnswers) {
    for (const char* key : {"q", "Q", "M", "m"}) {
        DoorFixture door;
        // With an empty selection GetData goes directly to the closing prompt. The x typed first
        // is no answer there, so the prompt must go on waiting for the key under test.
        S.sel.filenum[1] = kEndOfList;
        S.sel.ViewAll = ViewMode::kView;
        door.line().Type("x", 1000).Type(key, 1000).Type("x", 60'000);
        door.RunScreen([] { GetData(); });
        EXPECT_EQ(S.session.ans, key[0] == 'q' || key[0] == 'Q' ? NextStep::kOn : NextStep::kBack)
            << key;
    }
}

TEST_F(ViewerTest, MenuLeavesAtOnceAndLogsTheDocumentOnce) {
    Doc(1, Lines(1, 50));
    Doc(2, Lines(1, 5));
    Select({1, 2});
    // The M comes at the second page's command line. It skips the rest of document 1, all of
    // document 2 and the closing prompt, so document 2 must not appear in the log and the open
    // file must have been closed on the way out.
    View("\rM");
    EXPECT_EQ(S.session.ans, NextStep::kBack);
    EXPECT_EQ(Count("Operation "), 0);
    EXPECT_EQ(Log(), kViewed1);
    EXPECT_FALSE(S.view.DiskFile.IsOpen());
}

TEST_F(ViewerTest, FullPageSearchDrawsOnlyTheMatchingPage) {
    std::string doc = Lines(1, 44) + "L45 the Tax line\r\n" + Lines(46, 100);
    Doc(1, doc);
    Select({1}, ViewMode::kSearch, "TAX");
    View("\rq");
    // The line end in the pattern keeps L10 and its like from matching; only the first line of
    // page 1 would.
    EXPECT_EQ(Out().find("L1\n"), std::string::npos);
    EXPECT_EQ(Out().find("Page 1 "), std::string::npos);
    const kit::ScreenModel page = ScreenAt(Out(), " for More");
    EXPECT_EQ(page.Row(1).substr(0, 32), " Searching Document 1           ");
    EXPECT_NE(page.Row(1).find("for TAX"), std::string::npos);
    EXPECT_EQ(page.Row(2), "L41");
    EXPECT_EQ(page.Row(6), "L45 the Tax line");
    // The matching line is bright white, while its neighbours on the page keep the usual light
    // green. "Tax" is found by "TAX", so the search takes no notice of case.
    EXPECT_EQ(page.AttrAt(6, 1), 0x0F);
    EXPECT_EQ(page.AttrAt(5, 1), 0x0A);
    EXPECT_EQ(page.AttrAt(7, 1), 0x0A);
    EXPECT_NE(Out().find("Page 3   "), std::string::npos);
    // The 100 lines make five pages. The search runs on to the end after the match, and the page
    // number is left one past the last page.
    EXPECT_EQ(S.view.pagenum, 6);
    EXPECT_GE(Count("\xDD"), 1);  // the spinner turned
}

TEST_F(ViewerTest, FullPageSearchPassesLongStretchesInBulk) {
    std::string doc =
        Lines(1, 14999, "line ", "\n") + "the tax form\n" + Lines(15001, 40000, "line ", "\n");
    Doc(1, doc);
    Select({1}, ViewMode::kSearch, "TAX&FORM");
    View("\rq");
    const kit::ScreenModel page = ScreenAt(Out(), " for More");
    EXPECT_EQ(page.Row(2), "line 14981");
    EXPECT_EQ(page.Row(21), "the tax form");
    EXPECT_EQ(page.Row(22).substr(0, 7), "[M]enu,");
    EXPECT_NE(Out().find("Page 750 "), std::string::npos);
    // The 40000 lines are 2000 full pages, and the number again ends one past them. Pages passed
    // in bulk must be counted like those read one by one.
    EXPECT_EQ(S.view.pagenum, 2001);
    // Every fifth page turns the spinner: 2001 pages leave it at the glyph
    // of the 401st drawing, however many of them were drawn.
    EXPECT_EQ(S.view.animate_glyph, 401 % 4);
}

// The header takes row 1 and the first 20 matches rows 2 to 21, which brings the prompt. After
// Enter the screen is wiped and the list goes on in row 1 without a new header, so matches 21 to
// 30 fill rows 1 to 10. They do not fill the screen, hence only one prompt.
TEST_F(ViewerTest, SingleLineDisplayFillsTwentyRowsThenWipes) {
    Doc(1, Lines(1, 30, "tax "));
    Select({1}, ViewMode::kSearch, "TAX", true);
    View("\rq");
    const kit::ScreenModel full = ScreenAt(Out(), " for More");
    EXPECT_EQ(full.Row(1), "*** Searching Document 1 for \"TAX\" ***");
    EXPECT_EQ(full.Row(2), "tax 1");
    EXPECT_EQ(full.Row(21), "tax 20");
    // Only matching lines are listed here, so they keep the usual light green and none is set off
    // in white.
    EXPECT_EQ(full.AttrAt(2, 1), 0x0A);
    const kit::ScreenModel& last = door_.screen();
    EXPECT_EQ(last.Row(1), "tax 21");
    EXPECT_EQ(last.Row(10), "tax 30");
    EXPECT_EQ(last.Row(11), "");
    EXPECT_EQ(Count(" for More"), 1);
}

TEST_F(ViewerTest, RefusedAndMissingDocumentsInViewMode) {
    Doc(1, Lines(1, 3), 100);
    Doc(2, "missing");
    Doc(3, Lines(1, 3));
    Select({1, 2, 3});
    // Each space answers the pause after a notice; the Enter is passed over at the closing prompt
    // and q ends it.
    View("  \rq");
    const kit::ScreenModel refused = ScreenAt(Out(), "next file...", 1);
    // The box has 62 columns between its sides, and the title is centred with the odd blank on the
    // left: 20 + 23 + 19 = 62. The message row is padded to the same width.
    EXPECT_EQ(refused.Row(10), std::string(8, ' ') + "\xB3" + std::string(20, ' ') +
                                   "***** PLEASE NOTE *****" + std::string(19, ' ') + "\xB3");
    EXPECT_EQ(refused.Row(11), std::string(8, ' ') +
                                   "\xB3 Security level is too low to access Document 1" +
                                   std::string(15, ' ') + "\xB3");
    EXPECT_EQ(refused.AttrAt(10, 30), 0xCF);  // flashing bright white on red
    const kit::ScreenModel missing = ScreenAt(Out(), "next file...", 2);
    EXPECT_EQ(missing.Row(10), std::string(8, ' ') + "\xB3" + std::string(19, ' ') +
                                   "***** NOTIFY SYSOP *****" + std::string(19, ' ') + "\xB3");
    EXPECT_EQ(missing.Row(11), std::string(8, ' ') + "\xB3 Cannot access Document 2" +
                                   std::string(37, ' ') + "\xB3");
    // Both notices hold the screen for a second and a half before the key is asked for. The
    // readable document adds no such pause.
    EXPECT_EQ(door_.line().pauses, (std::vector<int>{1500, 1500}));
    // A missing file is logged as an error, while a refusal for security leaves no line in the
    // log.
    EXPECT_EQ(Log(),
              "3\\7\\1996  9:05 Error: Document 2 not found\r\n"
              "3\\7\\1996  9:05 Ada Lovelace viewed Document 3\r\n");
}

// Linux has no hidden attribute: a document whose name starts with a dot is
// an ordinary document.
TEST_F(ViewerTest, DotFileDocumentOpensWithItsSizeAndDate) {
    Doc(1, Lines(1, 3), 10, "docs/.notes.txt");
    // The date is set by hand because the header shows it; a freshly written file would carry the
    // day of the test run.
    ASSERT_TRUE(SetFileDate(door_.dir() / "docs/.notes.txt", 1994, 3, 7));
    Select({1});
    View("q");
    EXPECT_EQ(Count("Cannot access"), 0);
    const kit::ScreenModel page = ScreenAt(Out(), "Operation");
    EXPECT_EQ(page.Row(1).substr(0, 20), " Viewing Document 1 ");
    // Three lines of 4 bytes give the size of 12.
    EXPECT_NE(page.Row(1).find("        12  03\\07\\94"), std::string::npos) << page.Row(1);
    EXPECT_EQ(page.Row(2), "L1");
    EXPECT_EQ(Log().rfind(kViewed1, 0), 0u);
}

TEST_F(ViewerTest, RefusesOnlyDocumentsAboveTheCallersLevel) {
    Doc(1, Lines(1, 3), 49);
    Doc(2, Lines(1, 3), 50);  // the caller's own level
    Doc(3, Lines(1, 3), 51);
    Select({1, 2, 3});
    // Levels 49 and 50 open and 51 is refused: the caller's level must be at least the document's,
    // and equal is enough.
    View("\r \r q");
    EXPECT_EQ(Count("Security level is too low to access"), 1);
    EXPECT_EQ(Count("Security level is too low to access Document 3"), 1);
    EXPECT_EQ(door_.line().pauses, std::vector<int>{1500});
    EXPECT_EQ(Log(), std::string(kViewed1) + kViewed2);
}

TEST_F(PlainViewerTest, RefusalsAndAnsiDocumentsForAPlainCaller) {
    Doc(1, Lines(1, 3), 100);
    Doc(2, "missing");
    Doc(3, "\x1b[1mpicture", 10, "art.ans");
    // The three kinds of notice in one run: too high a security level, a file that is not there,
    // and a picture that cannot be shown without ANSI.
    Select({1, 2, 3});
    View("  kq");
    EXPECT_NE(Out().find("*** Security level is too low to access Document 1 ***\n\r"),
              std::string::npos);
    EXPECT_NE(Out().find("*** Cannot access Document 2 ***\n\rNotify Sysop!\n\r"),
              std::string::npos);
    EXPECT_NE(Out().find("\n\rYou must have ANSI graphics to view Document 3.\n\rHit any key..."),
              std::string::npos);
    // This covers the whole run, the picture's own bytes included: a plain caller must not receive
    // a single escape character.
    EXPECT_EQ(Out().find('\x1b'), std::string::npos);
    EXPECT_EQ(Log(),
              "3\\7\\1996  9:05 Error: Document 2 not found\r\n");  // the ANSI one is not viewed
}

TEST_F(ViewerTest, AnsiDocumentsGoToTheAnsiDisplay) {
    Doc(1, "\x1b[1;33mPICTURE\x1b[0m\r\n", 10, "art.ans");
    // The file is plain text, but its directory name contains ".ANS", and that is enough to send
    // it to the ANSI display instead of the pager. No "Viewing" header is drawn for it, though it
    // is logged like the others.
    Doc(2, "plain text\r\n", 10, "TEXT.ANSWERS/READ.ME");
    Doc(3, Lines(1, 2));
    Select({1, 2, 3});
    View("k k \rq");
    EXPECT_NE(Out().find("PICTURE"), std::string::npos);
    EXPECT_NE(Out().find("plain text"), std::string::npos);
    EXPECT_EQ(Out().find("Viewing Document 2"), std::string::npos);
    // After a document that is not paged the indicator shows no number.
    EXPECT_EQ(Count("next file..."), 2);
    EXPECT_EQ(Count("Page     "), 2);
    EXPECT_NE(Log().find(kViewed1), std::string::npos);
    EXPECT_NE(Log().find(kViewed2), std::string::npos);
}

TEST_F(ViewerTest, SearchWithoutMatchesShowsTheFailedBox) {
    Doc(1, Lines(1, 50));
    // The second document is above the caller's level. In a full-page search it must neither stop
    // for a key nor hide the failure box, which is why the single q is enough to finish.
    Doc(2, Lines(1, 50), 100);
    Select({1, 2}, ViewMode::kSearch, "ZEBRA");
    View("q");
    const kit::ScreenModel& s = door_.screen();
    EXPECT_EQ(s.Row(10), std::string(8, ' ') + "\xB3 The search failed to find ZEBRA" +
                             std::string(30, ' ') + "\xB3");
    // Yellow on green, read at the first letter of the message: the side of the box is column 9
    // and a blank column 10.
    EXPECT_EQ(s.AttrAt(10, 11), 0x2E);
    EXPECT_EQ(s.Row(23).substr(0, 19), "Operation complete!");
    EXPECT_EQ(Count("next file..."), 0);  // no pause after a document without matches
    EXPECT_EQ(Log(), "");
}

TEST_F(PlainViewerTest, FailedBoxAsText) {
    // Nothing is selected, so the failure box depends only on nothing having been found, not on
    // any document having been searched.
    Select({}, ViewMode::kSearch, "ZEBRA");
    View("q");
    EXPECT_NE(Out().find("\n\r\n\r        \xDA" + std::string(62, '\xC4') +
                         "\xBF\n\r        \xB3 The search failed "
                         "to find ZEBRA" +
                         std::string(29, ' ') + " \xB3\n\r"),
              std::string::npos);
}

// Control characters the caller typed into the search text are shown as
// blanks wherever the text appears; the search itself uses them as typed.
TEST(TypedControlCharacters, ShownAsBlanksButMatchedAsTyped) {
    // The literal is cut after each escape because a hex escape takes in every hex digit that
    // follows; "\x0bB" would be read as one character.
    const std::string typed =
        "A\x0b"
        "B\x0c"
        "C\x09"
        "D\x07"
        "E";
    struct Case {
        const char* where;
        bool ansi;
        bool single;
        const char* document;  // "" for none: the failure box; matched in capitals
        int row;               // 0: plain text, looked for in what was sent
        const char* shown;
        const char* drawn_by;  // the screen is read once this has been sent
    } cases[] = {
        {"failure box", true, false, "", 10, "        \xB3 The search failed to find A B C D E",
         "Operation"},
        {"failure box, plain", false, false, "", 0, "\xB3 The search failed to find A B C D E", ""},
        {"page header", true, false,
         "a\x0b"
         "b\x0c"
         "c\x09"
         "d\x07"
         "e\r\n",
         1, "for A B C D E", "Operation"},
        {"single-line header", true, true,
         "a\x0b"
         "b\x0c"
         "c\x09"
         "d\x07"
         "e\r\n",
         1, "*** Searching Document 1 for \"A B C D E\" ***", "Operation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        DoorFixture door(c.ansi);
        // A case without a document selects nothing, which leads to the failure box. The empty
        // file written below is then never looked at.
        S.sel.filenum[1] = *c.document ? 1 : kEndOfList;
        S.sel.filenum[2] = kEndOfList;
        door.dir().Write("doc1.txt", c.document);
        S.cat.d[1].path = "doc1.txt";
        S.cat.d[1].name = "Document 1";
        S.sel.ViewAll = ViewMode::kSearch;
        S.sel.Single_Line = c.single;
        S.sel.search = engine::SearchText(typed);
        door.line().Type("q", 5000).Type("x", 60'000);
        door.RunScreen([] { GetData(); });
        const std::string& out = door.line().output;
        // The documents hold the same text in small letters, so a capital A before the control
        // character can only come from the typed search text.
        EXPECT_EQ(out.find("A\x0b"), std::string::npos);
        if (c.row == 0) {
            EXPECT_NE(out.find(c.shown), std::string::npos);
        } else {
            const kit::ScreenModel at = ScreenAt(out, c.drawn_by);
            EXPECT_NE(at.Row(c.row).find(c.shown), std::string::npos) << at.Row(c.row);
        }
        // The blanks are for display only. If they were written back into the selection, the
        // search would no longer match the documents above.
        EXPECT_EQ(S.sel.search.text(), typed);
    }
}

TEST_F(ViewerTest, SearchModeLogsOnlyDocumentsWithSomethingShown) {
    Doc(1, Lines(1, 5, "tax "));
    Doc(2, Lines(1, 5));
    Doc(3, "missing");
    Select({1, 2, 3}, ViewMode::kSearch, "TAX", true);
    View("q");
    // Document 2 was searched without a match and leaves no line. The missing document 3 is logged
    // as an error even in a search, since that line is about the file and not about what the
    // caller saw.
    EXPECT_EQ(Log(), std::string(kViewed1) + "3\\7\\1996  9:05 Error: Document 3 not found\r\n");
}

TEST_F(ViewerTest, NoLogFileWhenLoggingIsOff) {
    Doc(1, Lines(1, 5));
    Doc(2, "missing");
    Select({1, 2});
    View("\r q", /*logging=*/false);
    // Neither the view of document 1 nor the error for document 2 may create the file, so its
    // absence covers both kinds of entry.
    EXPECT_FALSE(dosfs::FindFirst(door_.dir() / "FOLIVOX.LOG"));
}

TEST_F(ViewerTest, DownloadKey) {
    Doc(1, Lines(1, 50));
    Select({1});
    S.cat.permit_download = false;
    // The d turns to page 2 and the first Enter to page 3, which starts at L41. That is the last
    // page, so the second Enter falls on the closing prompt and does nothing.
    View("d\r\rq");  // [D] is More without downloads
    EXPECT_NE(Out().find("] for More...\n\r"), std::string::npos);
    EXPECT_EQ(door_.screen().Row(2), "L41");

    // With downloads, [D] opens the File Download Menu; the page is drawn
    // again when it returns.
    DoorFixture door;
    door.dir().Write("doc1.txt", Lines(1, 50));
    S.cat.d[1].path = "doc1.txt";
    S.cat.d[1].name = "Document 1";
    S.cat.dsztype = catalogue::kDriverDsz;
    Select({1});
    S.cat.permit_download = true;
    for (char c : std::string("dz\rq")) door.line().Type(std::string(1, c), 5000);
    door.line().Type("x", 60'000);
    door.RunScreen([] { GetData(); });
    const std::string& out = door.line().output;
    // With [D]nld in it the command line is already 79 characters long, and it ends without the
    // three dots it has otherwise.
    EXPECT_EQ(ScreenAt(out, " for More\n\r").Row(22),
              "[M]enu, [D]nld, [E]nd, [F]wrd, [B]ack, [A]dv line, [G]o to pg, [Enter] for More");
    EXPECT_NE(ScreenAt(out, "to abort: ").Row(2).find("File Download Menu"), std::string::npos);
    // Stops the test here if no program was started, since the next line reads the first entry.
    ASSERT_EQ(door.line().spawned.size(), 1u);
    EXPECT_EQ(door.line().spawned[0].back(), "doc1.txt");
    const kit::ScreenModel again = ScreenAt(out, " for More", 2);
    EXPECT_EQ(again.Row(1).substr(0, 20), " Viewing Document 1 ");
    EXPECT_EQ(again.Row(2), "L1");
    EXPECT_EQ(again.Row(21), "L20");
    // The Enter typed after the download moves on from page 1, so the reader's place in the
    // document survives the menu.
    EXPECT_EQ(ScreenAt(out, " for More", 3).Row(2), "L21");
}

TEST_F(ViewerTest, HangUpInTheMiddleOfAPage) {
    Doc(1, Lines(1, 50));
    Select({1});
    // The Enter brings page 2 and then the script is over. The door must leave through its
    // carrier-lost exit, with the file closed and the farewell sent once.
    EXPECT_EQ(View("\r", true, /*stay=*/false), kExitCarrierLost);
    EXPECT_EQ(Count("Thanks!"), 1);
    EXPECT_FALSE(S.view.DiskFile.IsOpen());
    // There is no "viewed" line: a document cut off by a hang-up is not logged as viewed.
    EXPECT_EQ(Log(), "3\\7\\1996  9:05 Ada Lovelace exited door\r\n");
}

// The single-line display keeps to rows 1 to 21: lines that would not fit
// wait for the prompt under a full screen.
TEST_F(ViewerTest, SingleLineRefusalsThatWouldOverflow) {
    Doc(1, Lines(1, 19, "tax "));
    Doc(2, "missing");
    Doc(3, Lines(1, 3), 100);
    Select({1, 2, 3}, ViewMode::kSearch, "TAX", true);
    // The header and 19 matches fill rows 1 to 20. The notice for the missing file needs two rows
    // and only row 21 is free, so the prompt comes first and both lines move to the next screen.
    // The one-line refusal follows them in row 3.
    View("\rq");
    const kit::ScreenModel before = ScreenAt(Out(), " for More");
    EXPECT_EQ(before.Row(20), "tax 19");
    EXPECT_EQ(before.Row(21), "");
    const kit::ScreenModel& after = door_.screen();
    EXPECT_EQ(after.Row(1), "*** Cannot access Document 2 ***");
    EXPECT_EQ(after.Row(2), "Notify Sysop!");
    EXPECT_EQ(after.Row(3), "*** Security level is too low to access Document 3 ***");
    EXPECT_EQ(after.Row(23).substr(0, 19), "Operation complete!");
}

TEST_F(ViewerTest, SingleLineRefusalOnTheLastRow) {
    Doc(1, Lines(1, 19, "tax "));
    Doc(2, Lines(1, 3), 100);
    Doc(3, Lines(1, 2, "tax "));
    Select({1, 2, 3}, ViewMode::kSearch, "TAX", true);
    // Here the notice after row 20 is a single line, so it still fits in row 21 and the prompt
    // comes after it, not before. Document 3 then starts on a fresh screen with its header in row
    // 1.
    View("\rq");
    const kit::ScreenModel full = ScreenAt(Out(), " for More");
    EXPECT_EQ(full.Row(21), "*** Security level is too low to access Document 2 ***");
    const kit::ScreenModel& next = door_.screen();
    EXPECT_EQ(next.Row(1), "*** Searching Document 3 for \"TAX\" ***");
    EXPECT_EQ(next.Row(3), "tax 2");
}

TEST_F(ViewerTest, HeaderOnTheLastRowShowsNothingOfTheDocumentBefore) {
    // The prompt comes up when document 2 has its header in row 21 but none of its lines shown
    // yet. One run advances a line from there, the other goes by way of the [D] key; both must
    // come out at the same final screen.
    for (const char* keys : {"A\rq", "Da\rq"}) {
        SCOPED_TRACE(keys);
        DoorFixture door;
        door.dir().Write("doc1.txt", Lines(1, 19, "tax "));
        door.dir().Write("doc2.txt", "tax first\r\nsecond\r\ntax third\r\n");
        for (int n : {1, 2}) {
            S.cat.d[n].path = "doc" + std::to_string(n) + ".txt";
            S.cat.d[n].name = "Document " + std::to_string(n);
        }
        S.cat.permit_download = true;
        Select({1, 2}, ViewMode::kSearch, "TAX", true);
        for (const char* k = keys; *k; ++k) door.line().Type(std::string(1, *k), 5000);
        door.line().Type("x", 60'000);
        door.RunScreen([] { GetData(); });
        const std::string& out = door.line().output;
        const kit::ScreenModel header = ScreenAt(out, " for More");
        EXPECT_EQ(header.Row(21), "*** Searching Document 2 for \"TAX\" ***");
        if (keys[0] == 'A') {
            const kit::ScreenModel command = ScreenAt(out, " for More", 2);
            EXPECT_NE(command.Row(1).find("Searching Document 2"), std::string::npos);
            // The 19 matches of document 1 stood in these rows and must not be passed off as lines
            // of document 2.
            for (int r = 2; r <= 20; ++r) EXPECT_EQ(command.Row(r), "") << r;
            EXPECT_EQ(command.Row(21), "tax first");  // advanced into the document's first line
        }
        const kit::ScreenModel& last = door.screen();
        // Enter lists document 2 from its beginning, even after the advance had already shown its
        // first line, and "second" is left out because it does not match.
        EXPECT_EQ(last.Row(1), "tax first");
        EXPECT_EQ(last.Row(2), "tax third");
        EXPECT_EQ(last.Row(3), "");
    }
}

// A UTF-8 document as the viewer draws it for a code page 437 caller: lines
// cut by columns, each character in code page 437 or a form of its width.
TEST_F(ViewerTest, Utf8DocumentIsDrawnByColumnsInCodePage437) {
    // A line holds 78 columns, counted in columns and not in bytes. 78 accented letters are 156
    // bytes and still one row; 39 of these wide characters fill a row and push the x to the next.
    // After 77 letters a wide one does not fit and moves down whole.
    const std::string wide = "\xE4\xB8\xAD";  // two columns
    auto rep = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    struct Case {
        std::string line;
        std::vector<std::string> rows;
    };
    // Beyond the cutting, the cases cover dashes and curly quotes turned into plain ones, "?" for
    // letters that code page 437 lacks, a combining accent that takes no column and is dropped,
    // and a byte that is not valid UTF-8 and passes through unchanged.
    const Case cases[] = {
        {"Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xBC"
         "ber stra\xC3\x9F"
         "e",
         {"Caf\x82 na\x8Bve - \"q\" \x81"
          "ber stra\xE1"
          "e"}},
        {rep("\xC3\xA9", 78), {rep("\x82", 78)}},
        {rep("\xD0\x96", 79), {rep("?", 78), "?"}},
        {rep(wide, 39) + "x", {rep("??", 39), "x"}},
        {rep("a", 77) + wide, {rep("a", 77), "??"}},
        {"e\xCC\x81t\xC3\xA9", {"et\x82"}},
        {"bad \x82 byte", {"bad \x82 byte"}},
        {"\xC2\xBD \xE2\x96\x91\xE2\x96\x92 \xE2\x95\x94\xE2\x95\x90 \xCE\xB1\xCE\xA3",
         {"\xAB \xB0\xB1 \xC9\xCD \xE0\xE4"}},
    };
    // The document opens with a UTF-8 byte order mark, which must not show up in the first row.
    std::string doc = "\xEF\xBB\xBF";
    std::vector<std::string> rows;
    for (const Case& c : cases) {
        doc += c.line + "\r\n";
        rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    }
    Doc(1, doc);
    Select({1});
    View("\rm");
    const kit::ScreenModel first = ScreenAt(Out(), " for More...\n\r", 1);
    for (size_t k = 0; k < rows.size(); ++k)
        EXPECT_EQ(first.Row(static_cast<int>(k) + 2), rows[k]) << "row " << k + 2;
    // The eight cases make 11 rows, in rows 2 to 12 under the header. Row 13 must be empty, or
    // some line was cut once too often.
    EXPECT_EQ(first.Row(static_cast<int>(rows.size()) + 2), "");
}

}  // namespace
}  // namespace door
