// Find All: every catalogue document searched for the caller's text, one
// result line per document that holds a matching line, screen by screen.
#include "door/find_all.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "door/log.h"
#include "door/long_read.h"
#include "door/pages.h"
#include "door/screen.h"
#include "door/search_entry.h"
#include "door/state.h"
#include "engine/scan.h"
#include "engine/search.h"
#include "engine/utf8_scan.h"
#include "engine/utf8_text.h"
#include "kit/kit.h"
#include "platform/dosfs.h"

namespace door {

using engine::FindMatchLine;
using engine::kPieceChars;
using engine::LineFinder;
using engine::ScanCache;
using engine::SearchTerms;

namespace {

constexpr int kFirstResultRow = 2;

using kit::Ansi;

void Heading() {
    od_printf(
        "`BRIGHT GREEN BLUE` Searching ALL available files for `BRIGHT WHITE BLUE`%-43.43s`BRIGHT "
        "GREEN`\n\r",
        Printable(S.sel.search.text()).c_str());
    od_set_attrib(0x0A);
}

bool Confirmed() {
    WipeScreen();
    if (Ansi()) {
        const std::string bar(56, '\xC4');
        od_set_cursor(1, 12);
        od_printf("`WHITE RED`\xDA%s`BRIGHT BLACK RED`\xBF", bar.c_str());
        od_set_cursor(2, 12);
        od_printf(
            "`WHITE RED`\xB3`BRIGHT YELLOW RED`You are about perform a search across every listed "
            "file.`BRIGHT BLACK RED`\xB3");
        od_set_cursor(3, 12);
        od_printf(
            "`WHITE RED`\xB3`BRIGHT YELLOW RED`This will take a while.  Still want to do it? "
            "[Y/N]:    "
            "`BRIGHT BLACK RED`\xB3");
        od_set_cursor(4, 12);
        od_printf("`WHITE RED`\xC0`BRIGHT BLACK RED`%s\xD9", bar.c_str());
        od_set_cursor(3, 65);
        od_set_attrib(0x0E);
    } else {
        od_printf("You are about perform a search across every listed file.\n\r");
        od_printf("This will take a while.  Still want to do it? [Y/N]: ");
    }
    return od_get_answer("YN") == 'Y';
}

// Find All's own reading of the documents: the open one, its raw blocks
// for the bulk scans and a page buffer, apart from the viewer's.
struct Reader {
    dosfs::TextFile file;
    ScanCache cache;
    std::array<PageLine, kPageLines + 1> page{};
    engine::DocumentEncoding encoding = engine::DocumentEncoding::kCp437;
};

// The next page of the open document read as the viewer reads it, and
// every line of it tested: whether one matches.
bool PageMatches(Reader& r) {
    const int lines = std::min<int>(S.view.dsplines, static_cast<int>(r.page.size()));
    for (int i = 0; i < lines; ++i) std::memcpy(r.page[i].data(), "\n\r", 3);
    if (Ansi()) Animate();
    for (int i = 0; i < lines; ++i)
        if (!ReadBufferLine(r.file, r.encoding, r.page[i])) break;
    for (int i = 0; i < lines; ++i)
        if (BufferLineMatches(r.page[i], r.encoding)) return true;
    return false;
}

// Whether the document's line that starts at raw offset start matches, in
// any of the buffer lines it is cut into. The file is left after it. A
// line may be the whole document: the read goes on for each block's worth
// of it.
bool LineMatches(Reader& r, int64_t start, LongRead& read) {
    constexpr int kPiecesPerBlock = (128 * 1024) / kPieceChars;
    r.file.Seek(start);
    bool ended = false;
    PageLine instring;  // one piece of the line
    for (int pieces = 1; !ended && ReadBufferLine(r.file, r.encoding, instring, &ended); ++pieces) {
        if (BufferLineMatches(instring, r.encoding)) return true;
        if (pieces % kPiecesPerBlock == 0) read.Block(LongRead::kPagesPerTurn);
    }
    return false;
}

// The rest of a UTF-8 document, from the page read: its lines are matched
// in the form the caller sees.
bool Utf8DocumentMatches(Reader& r) {
    if (r.file.Eof()) return false;
    LongRead read(true);
    auto per_block = [&read] { read.Block(LongRead::kPagesPerTurn); };
    return engine::AnyUtf8LineMatches(r.file, r.cache, r.file.Tell(), S.sel.search, per_block);
}

// Whether reading the open document page by page would meet a matching
// line, answered without the page walk: a bulk scan from its start finds
// the next line that could match, and only that line is read and tested.
// Every page holds a whole number of the document's lines' pieces, so the
// lines tested are the walk's, and the walk's lines that are never read
// (the empty-line markers of a page the document does not fill) hold no
// term the scan can look for. The empty text matches those too, so every
// document that opens.
bool DocumentMatches(Reader& r) {
    const SearchTerms& terms = S.sel.search.terms();
    if (terms.mode == SearchTerms::Mode::kPlain && terms.terms[0].empty()) {
        if (Ansi()) Animate();
        return true;
    }
    if (r.encoding == engine::DocumentEncoding::kUtf8) {
        // The bulk scan cuts lines into pieces as the walk does, from the
        // document's start, and stops at the first line that matches: the
        // first page needs no reading of its own, line by line.
        if (Ansi()) Animate();  // the first page's turn
        return Utf8DocumentMatches(r);
    }
    const LineFinder finder(terms);
    if (!finder.usable()) {  // a term holds a line end: only the walk answers
        for (;;) {
            if (PageMatches(r)) return true;
            if (r.file.Eof()) return false;
        }
    }
    if (Ansi()) Animate();  // the first page's turn
    LongRead read(true);
    auto per_block = [&read] { read.Block(LongRead::kPagesPerTurn); };
    while (!r.file.Eof()) {
        const int64_t line = FindMatchLine(r.file, r.cache, r.file.Tell(), finder, per_block);
        if (line < 0) return false;
        if (LineMatches(r, line, read)) return true;
    }
    return false;
}

// How the open document is read. A document read as its first bytes show
// has them read into the blocks of its bulk scan, which then reads only
// the rest of its first block. Most code page 437 documents begin in plain
// ASCII, which says code page 437 as the full look would, at a fraction of
// its cost.
engine::DocumentEncoding EncodingOf(Reader& r) {
    if (od_control.config.documents != kit::Documents::kAuto) return DocumentEncodingOf(r.file);
    const std::string_view head = engine::DocumentHead(r.file, r.cache, engine::kSniffBytes);
    if (engine::AllAscii(head)) return engine::DocumentEncoding::kCp437;
    return engine::SniffEncoding(head);
}

// The outcome of document n on its result rows; returns the rows used.
int Report(int16_t n, Reader& r, int row, bool& found) {
    const DocumentEntry& e = S.cat.d[n];
    if (e.security > od_control.user_security) {
        od_set_attrib(0x0C);
        od_set_cursor(row, 1);
        od_printf("*** Security level is too low to access `BRIGHT WHITE`%.30s `BRIGHT RED`***\n\r",
                  e.name.c_str());
        return 1;
    }
    if (!r.file.Open(e.path)) {
        od_set_attrib(0x0C);
        od_set_cursor(row, 1);
        od_printf(
            "`BRIGHT YELLOW`*** `BRIGHT RED`Cannot access `BRIGHT WHITE`%.35s `BRIGHT "
            "YELLOW`***\n\r",
            e.name.c_str());
        od_printf("`BRIGHT RED`Notify Sysop!\n\r");
        return 2;
    }
    r.cache.Forget();  // blocks of the document before
    r.encoding = EncodingOf(r);
    const bool matches = DocumentMatches(r);
    r.file.Close();
    if (!matches) return 0;
    od_set_cursor(row, 1);
    od_printf("`BRIGHT GREEN`Found in `BRIGHT RED`%3.1d`RED`)`BRIGHT WHITE`%s\n\r", n,
              e.name.c_str());
    found = true;
    return 1;
}

}  // namespace

void FindAll() {
    SelectionState& sel = S.sel;
    const int16_t count = S.cat.SavedDocumentCount;
    for (int k = 1; k < kTableSize; ++k) sel.filenum[k] = kEndOfList;
    for (int k = 1; k <= count && k < kTableSize - 1; ++k) sel.filenum[k] = static_cast<int16_t>(k);

    if (!Confirmed()) return;
    od_printf("\n\r");
    od_set_cursor(7, 1);
    if (S.session.logging) LogData(LogEvent::kFindAll, 0);
    if (GetSearchString(/*search_all=*/true) != 0) return;

    const int full = S.view.dsplines + 2;  // the first row past a screen of results
    WipeScreen();
    int row = kFirstResultRow;
    Heading();
    bool found = false;
    Reader reader;
    for (int k = 1; k < kTableSize && sel.filenum[k] != kEndOfList; ++k) {
        row += Report(sel.filenum[k], reader, row, found);
        od_kernel();  // a hang-up between documents ends the call here
        if (row >= full) {
            od_set_cursor(full + 1, 1);
            od_clr_line();
            od_printf(
                "`bright cyan`[`BRIGHT RED`M`bright cyan`]enu, [`BRIGHT RED`Enter`BRIGHT CYAN`] to "
                "continue... : ");
            od_set_cursor(full + 1, 45);
            const int key = od_get_key(true);
            if (key == 'm' || key == 'M') return;
            WipeScreen();
            row = kFirstResultRow;
            Heading();
        }
    }

    if (!found) SearchFailedBox();
    od_clear_keybuffer();
    od_set_cursor(full, 1);
    od_clr_line();
    od_set_cursor(full + 1, 1);
    od_clr_line();
    od_set_cursor(full + 1, 1);
    od_printf(
        "`bright cyan`Operation `FLASHING BRIGHT RED`complete`bright cyan`!  [`BRIGHT RED`Q`bright "
        "cyan`]uit "
        "to BBS, [`BRIGHT RED`M`bright cyan`]enu : ");
    od_set_cursor(full + 1, 45);
    if (od_get_answer("MQ") == 'Q') od_exit(0);
}

}  // namespace door
