// The line-reading rule and the paging commands, against small documents
// with CR LF and with bare LF line ends.
#include "door/pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_test_support.h"
#include "door/screen.h"
#include "door/state.h"

namespace door {
namespace {

// Runs the buffer reads and paging commands on generated documents whose lines read L1, L2 and so
// on, so that the buffer itself shows which lines were read. Numbered builds such a document, Span
// the buffer expected from it, and Buffer fetches the real one from the global viewer state S.
// Tests that draw or ask for input queue the caller's keys first and then run their body through
// RunScreen. What the caller saw is checked in two ways: on the screen model for the final
// picture, and in the raw output for text that is drawn over later.
std::string Numbered(int lines, const std::string& eol, bool last_eol = true) {
    std::string doc;
    for (int i = 1; i <= lines; ++i)
        doc += "L" + std::to_string(i) + (i < lines || last_eol ? eol : "");
    return doc;
}

std::vector<std::string> Buffer() {
    std::vector<std::string> out;
    // Compared as C strings, so bytes that a longer, earlier line left behind the NUL do not
    // count.
    for (int i = 0; i < kPageLines; ++i) out.emplace_back(S.view.data[i].data());
    return out;
}

// Lines first..last of a Numbered document, then empty-line markers.
std::vector<std::string> Span(int first, int last) {
    std::vector<std::string> out;
    // Span(41, 45) gives five lines and 15 markers; Span(0, 0) gives markers alone. A line ends in
    // a bare LF whatever the document uses, while the marker is LF CR, so an empty line that was
    // read differs from a row that was not reached.
    for (int i = first; i <= last && first > 0; ++i) out.push_back("L" + std::to_string(i) + "\n");
    while (out.size() < kPageLines) out.emplace_back("\n\r");
    return out;
}

// Holds one door with an ANSI caller and puts the document under test in slot 1 of the catalogue.
class Viewing : public ::testing::Test {
  protected:
    // Opens the document as the viewer does in view mode, without a page yet.
    void Open(const std::string& doc) {
        door_.dir().Write("doc.txt", doc);
        S.cat.d[1].path = door_.dir() / "doc.txt";
        S.cat.d[1].name = "Doc";
        S.sel.ViewAll = ViewMode::kView;
        ASSERT_TRUE(S.view.DiskFile.Open(S.cat.d[1].path));
        S.view.currentfile = 1;
        // FirstPage raises this to 1. Setting both counters here lets one test open several
        // documents in turn.
        S.view.pagenum = 0;
        S.view.advnum = 1;
    }
    // The page loop's first page.
    void FirstPage() {
        // Needed when a test opens one document after another: a short one would otherwise keep
        // lines of the last.
        ClearArray();
        ++S.view.pagenum;
        GetNewData();
    }
    template <typename F>
    void Run(F body) {
        // Queued behind the keys already typed, so a test must type its answers before it calls
        // Run.
        door_.line().Type("x", 60'000);
        door_.RunScreen(body);
    }
    DoorFixture door_;
};

TEST_F(Viewing, LineReadingRule) {
    const std::string l79(79, 'a'), l100(100, 'b');
    struct Case {
        const char* what;
        std::string doc;
        std::vector<std::string> first_page;
        // False for exactly 20 lines: all 20 reads succeed and none has met the end yet. In the
        // other cases a read fails within the first page.
        bool eof_after_first;
    } cases[] = {
        {"15 lines", Numbered(15, "\r\n"), Span(1, 15), true},
        {"15 LF lines", Numbered(15, "\n"), Span(1, 15), true},
        {"exactly 20", Numbered(20, "\r\n"), Span(1, 20), false},
        {"79 characters", l79 + "\r\nL2\r\n", {}, true},
        {"100 characters", l100 + "\nL2\n", {}, true},
        {"Ctrl-Z ends it",
         "L1\r\nL2\r\n\x1a"
         "L3\r\n",
         Span(1, 2), true},
        {"empty file", "", Span(0, 0), true},
        {"no final line end", "L1\nL2", Span(1, 2), true},
        {"a NUL ends the line", std::string("ab\0cd\nL2\n", 9), {}, true},
    };
    // The indexes 3, 4 and 8 are positions in the table above; a case added before them shifts
    // them.
    cases[3].first_page = Span(0, 0);
    cases[3].first_page[0] = l79 + "\n";
    // The 79 characters fill the piece, so the document's own line end is left for the next read
    // and comes back as an empty line.
    cases[3].first_page[1] = "\n";
    cases[3].first_page[2] = "L2\n";
    cases[4].first_page = Span(0, 0);
    cases[4].first_page[0] = std::string(79, 'b') + "\n";
    // 100 characters split into 79 and 21.
    cases[4].first_page[1] = std::string(21, 'b') + "\n";
    cases[4].first_page[2] = "L2\n";
    cases[8].first_page = Span(0, 0);
    // The read takes in the whole line, cd included, but the buffer line stops at the NUL; the
    // next read goes on with L2. The document is built with an explicit length of 9 because a
    // plain literal would end at that NUL.
    cases[8].first_page[0] = "ab\n";
    cases[8].first_page[1] = "L2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.doc);
        FirstPage();
        EXPECT_EQ(Buffer(), c.first_page);
        EXPECT_EQ(S.view.DiskFile.Eof(), c.eof_after_first);
        if (!c.eof_after_first) {  // the next page read finds nothing: an empty page
            FirstPage();
            EXPECT_EQ(Buffer(), Span(0, 0));
            EXPECT_TRUE(S.view.DiskFile.Eof());
        }
    }
}

TEST_F(Viewing, DrawingAPage) {
    Open("first\r\nform\ffeed\r\nlast\r\n");
    Run([&] {
        FirstPage();
        DrawPage();
        ShowPage();
        od_kernel();
    });
    const kit::ScreenModel& s = door_.screen();
    EXPECT_EQ(s.Row(1).substr(0, 13), " Viewing Doc ");
    EXPECT_EQ(s.AttrAt(1, 2), 0x1A);
    EXPECT_EQ(s.Row(2), "first");
    EXPECT_EQ(s.Row(3), "");  // a form feed shows as an empty row
    EXPECT_EQ(s.Row(4), "last");
    EXPECT_EQ(s.AttrAt(2, 1), 0x0A);
    // Row 23 is dsplines + 3 with 20 lines; the bracket opens in column 69 and closes in column
    // 79.
    EXPECT_EQ(s.Row(23), std::string(68, ' ') + "[Page 1   ]");
    // An empty-line marker brings its own LF CR, and WriteBufferLine adds the second CR.
    EXPECT_NE(door_.line().output.find("\n\r\r"), std::string::npos);  // LF, CR, CR
}

TEST_F(Viewing, PageZeroShowsNoDigits) {
    Run([] {
        S.view.pagenum = 0;
        ShowPage();
        od_kernel();
    });
    // The format's precision of 0 prints no digit for zero, and the width still keeps four blanks.
    EXPECT_EQ(door_.screen().Row(23), std::string(68, ' ') + "[Page     ]");
}

// Five digits and more fit the screen: the indicator ends in column 79, the
// cursor stays on the screen, and a shorter one leaves nothing behind.
TEST_F(Viewing, WidePageNumbersStayInsideTheScreen) {
    // The order matters: 9321 follows 12345 and 7 follows the ten-digit number, so a narrower
    // indicator has to blank out what a wider one left.
    const struct {
        int32_t page;
        std::string row;
    } kPages[] = {
        {12345, std::string(67, ' ') + "[Page 12345]"},
        {9321, std::string(68, ' ') + "[Page 9321]"},
        {2147483647, std::string(62, ' ') + "[Page 2147483647]"},
        {7, std::string(68, ' ') + "[Page 7   ]"},
    };
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.page);
        Run([&] {
            S.view.pagenum = p.page;
            ShowPage();
            od_kernel();
        });
        EXPECT_EQ(door_.screen().Row(23), p.row);
        EXPECT_EQ(door_.screen().CursorColumn(), 80);
        EXPECT_EQ(od_cursor_column(), 80);
    }
}

// Passing pages in bulk turns the spinner as one Animate call per page
// would, but draws only the last glyph.
TEST_F(Viewing, SpinnerForPagesPassedInBulk) {
    Run([this] {
        // The counter is 0 before the first call and 1 to 5 after it, so these are all its states.
        // Up to 23 pages give as many as five draws, which takes the four glyphs once round.
        for (uint16_t calls = 0; calls <= 5; ++calls) {
            for (int pages = 0; pages <= 23; ++pages) {
                ViewerState& v = S.view;
                v.animate_calls = calls;
                v.animate_glyph = 2;
                int drawn = -1;
                // The reference run: one Animate call for each page. The glyph is noted before the
                // call, since Animate moves it on after drawing; -1 means that nothing was drawn.
                for (int i = 0; i < pages; ++i) {
                    if (v.animate_calls % 5 == 0) drawn = v.animate_glyph;
                    Animate();
                }
                const uint16_t want_calls = v.animate_calls, want_glyph = v.animate_glyph;
                v.animate_calls = calls;
                v.animate_glyph = 2;
                od_set_cursor(23, 75);
                // Covers the reference run's glyph in the spinner's cell, so an x still there
                // afterwards shows that AnimatePages drew nothing.
                od_disp_str("x");
                AnimatePages(pages);
                od_kernel();
                EXPECT_EQ(v.animate_calls, want_calls) << calls << " " << pages;
                EXPECT_EQ(v.animate_glyph, want_glyph) << calls << " " << pages;
                // Index 74 is column 75, as the row string counts from 0.
                const char shown = door_.screen().Row(23)[74];
                EXPECT_EQ(shown, drawn < 0 ? 'x' : "\xDD\xDF\xDE\xDC"[drawn])
                    << calls << " " << pages;
            }
        }
    });
}

struct PagingCase {
    const char* what;
    int lines;
    bool last_eol;
    std::string keys;  // F A B E, and G followed by its answer up to ';'
    int first, last;   // lines then on the screen (0: none)
    int page, advance;
};

// The answers to [G]o to pg, typed in order.
void TypeAnswers(const std::string& keys, kit::FakeLine& line) {
    // G2; types 2 and Enter, and G; types Enter alone, which GoToPage takes as the page shown. The
    // answers are queued before the commands run.
    for (size_t g = keys.find('G'); g != std::string::npos; g = keys.find('G', g + 1))
        line.Type(keys.substr(g + 1, keys.find(';', g) - g - 1) + "\r");
}

void Press(const std::string& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
        switch (keys[i]) {
            case 'F':
                PageDown();
                break;
            case 'A':
                AdvanceLine();
                break;
            case 'B':
                PageUp();
                break;
            case 'E':
                FindEnd();
                break;
            case 'G':
                // Steps over the answer, so that its characters are not taken for commands; a G in
                // the keys therefore needs its semicolon.
                i = keys.find(';', i);
                GoToPage();
                break;
        }
    }
}

TEST_F(Viewing, PagingTable) {
    const PagingCase cases[] = {
        {"forward to the end and past it", 45, true, "FFFFF", 0, 0, 6, 1},
        {"advance once", 100, true, "A", 2, 21, 2, 2},
        {"advance twenty times", 100, true, std::string(20, 'A'), 21, 40, 2, 1},
        {"advance twenty-one times", 100, true, std::string(21, 'A'), 22, 41, 3, 2},
        {"advance at the end", 15, true, "A", 1, 15, 1, 1},
        {"back from page 3", 60, true, "FFB", 21, 40, 2, 1},
        {"back from page 2", 60, true, "FB", 1, 20, 1, 1},
        {"back on page 1", 60, true, "B", 1, 20, 1, 1},
        {"back after five advances from page 3", 100, true, "FFAAAAAB", 26, 45, 3, 6},
        {"back on the last page", 45, true, "FFB", 6, 25, 2, 1},
        {"end of 45 lines", 45, true, "E", 26, 45, 3, 1},
        {"end of 15 lines", 15, true, "E", 1, 15, 1, 1},
        {"end of exactly 40 lines", 40, true, "E", 21, 40, 3, 1},
        {"end without a last line end", 46, false, "E", 26, 45, 3, 1},
        {"after the end: an empty page", 45, true, "EF", 0, 0, 4, 1},
        {"after the end: the unended line", 46, false, "EF", 46, 46, 4, 1},
        {"go to 2", 45, true, "G2;", 21, 40, 2, 1},
        {"go to 0: the page shown", 45, true, "FG0;", 21, 40, 2, 1},
        {"go to nothing: the page shown", 100, true, "FFAAG;", 61, 80, 4, 1},
        {"go past the end", 45, true, "G99;", 41, 45, 3, 1},
        {"go to a negative page: the first", 45, true, "FFG-3;", 1, 20, 1, 1},
        // Numbers are not cut to 16 bits: past the last page, the last.
        {"go to 65536: past the end", 45, true, "FG65536;", 41, 45, 3, 1},
        {"go to 40000: past the end", 45, true, "FFG40000;", 41, 45, 3, 1},
        {"go to 70000: past the end", 45, true, "G70000;", 41, 45, 3, 1},
        {"go to 99999: past the end", 45, true, "FG99999;", 41, 45, 3, 1},
        {"go to 32767: past the end", 45, true, "G32767;", 41, 45, 3, 1},
        {"at most five digits", 45, true, "G123456;", 41, 45, 3, 1},
    };
    for (const char* eol : {"\r\n", "\n"}) {
        for (const PagingCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (eol[0] == '\r' ? " (CR LF)" : " (LF)"));
            // A new door for each case: pagenum and advnum are not set here, so the expected
            // numbers rest on the state it starts with.
            DoorFixture door;
            door.dir().Write("doc.txt", Numbered(c.lines, eol, c.last_eol));
            S.cat.d[1].path = door.dir() / "doc.txt";
            S.cat.d[1].name = "Doc";
            S.sel.ViewAll = ViewMode::kView;
            TypeAnswers(c.keys, door.line());
            door.line().Type("x", 60'000);
            door.RunScreen([&] {
                ASSERT_TRUE(S.view.DiskFile.Open(S.cat.d[1].path));
                S.view.currentfile = 1;
                FirstPage();
                // An advance at the end of the document draws nothing, so the row check below
                // needs the first page on the screen already.
                DrawPage();
                Press(c.keys);
                od_kernel();
            });
            EXPECT_EQ(Buffer(), Span(c.first, c.last));
            EXPECT_EQ(S.view.pagenum, c.page);
            EXPECT_EQ(S.view.advnum, c.advance);
            // With no lines expected, row 2 has no line text to compare.
            if (c.first > 0) {
                EXPECT_EQ(door.screen().Row(2), "L" + std::to_string(c.first));
            }
        }
    }
}

TEST_F(Viewing, GoToPageAsksInABox) {
    Open(Numbered(45, "\n"));
    door_.line().Type("2\r");
    Run([&] {
        FirstPage();
        GoToPage();
        od_kernel();
    });
    const std::string& out = door_.line().output;
    // Looked for in the raw output, since the working text and then the page are drawn over it.
    // Both texts are 34 columns wide, so the second covers the first.
    EXPECT_NE(out.find("Enter page number to find:        "), std::string::npos);
    EXPECT_NE(out.find("       ..... WORKING! .....       "), std::string::npos);
    // The input starts in column 51: the box's edge is in column 22, the 26 characters of the
    // question end in column 48, and two blanks follow.
    EXPECT_NE(out.find("\x1b[11;51H"), std::string::npos);
    EXPECT_EQ(door_.screen().Row(2), "L21");
}

TEST_F(Viewing, PlainCallerGetsTextInsteadOfBoxes) {
    // The test uses this door directly, because Run would go through the fixture's ANSI one.
    DoorFixture door(/*ansi=*/false);
    door.dir().Write("doc.txt", Numbered(45, "\r\n"));
    S.cat.d[1].path = door.dir() / "doc.txt";
    S.sel.ViewAll = ViewMode::kView;
    door.line().Type("3\r").Type("x", 60'000);
    door.RunScreen([&] {
        ASSERT_TRUE(S.view.DiskFile.Open(S.cat.d[1].path));
        S.view.currentfile = 1;
        FirstPage();
        GoToPage();
        FindEnd();
        od_kernel();
    });
    const std::string& out = door.line().output;
    EXPECT_NE(out.find("Enter page number to find: 3\r\n"), std::string::npos);
    EXPECT_EQ(door.Count("Working...\n\r"), 1);  // only [E]nd shows it
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace door
