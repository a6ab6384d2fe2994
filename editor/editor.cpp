/*
 * Runs a menu-driven editor over one catalogue held in memory. RunEditor loads it once, then calls
 * Menu for ever; a call draws the whole screen, reads one key and passes it to a function key or
 * to a numbered screen. The screens change e.cfg directly, and entries sit in cfg.d from index 1
 * to DocumentCount. The disk is written on the [F1] path alone, after any questions and under the
 * writers' lock. Both ways out throw ProgramExit through the endless loop, so a refused question
 * or a failed save simply returns to a fresh menu.
 */
#include "editor/editor.h"

#include <utility>
#include <vector>

#include "platform/dosfs.h"

namespace editor {
namespace {

using catalogue::EditorEntry;
using catalogue::kMaxDocuments;

// PC text colours.
constexpr int kGreen = 2;
constexpr int kCyan = 3;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

// Entries stand on rows 3 to 21 (count + 2), which leaves row 23 free for the prompt on a 24-row
// screen.
constexpr int kShowFilesPerScreen = 19;
// An entry takes three rows, so seven fill rows 2 to 22 below the heading and the prompt lands on
// row 23.
constexpr int kListFilesPerScreen = 7;

constexpr const char* kNotFound =
    "** This file was not found.  Be sure path and filename are correct. **";
// The 78 is written out here while ReadText compares with catalogue::kMaxLineChars, so the two
// have to be changed together.
constexpr const char* kTooLong = "** Too long: a catalogue line holds at most 78 characters. **";
constexpr const char* kIllegalNumber = "Illegal document number.  Hit any key...";

// An empty dir or "." gives the bare name, and a slash already at the end is not doubled: "door"
// and "door/" both give "door/" plus the name.
std::string InDir(const std::string& dir, const char* name) {
    if (dir.empty() || dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The file to replace: the existing catalogue under whatever case it was
// found, so that a save never leaves two catalogues side by side.
std::string CataloguePath(const Editor& e) {
    std::string path = InDir(e.dir, catalogue::kCatalogueFile);
    // With folivox.cfg on disk the save goes to that name. When nothing matches, the default name
    // below is returned, and the first save creates the file under it.
    if (auto found = dosfs::FindFirst(path)) return found->real_path;
    return path;
}

// The path goes to FindFirst as typed, without e.dir in front, and one match is enough, so a
// pattern such as docs/tax*.txt passes.
bool FileCheck(const std::string& path) { return dosfs::FindFirst(path).has_value(); }

// Serves both a new entry and the slot that a delete frees. The sort key in name is left alone,
// because SortEntries rebuilds it before use.
void ResetEntry(EditorEntry& entry) {
    entry.path = "Unknown";
    entry.description = "Unknown";
    entry.security = 0;
    entry.category = 1;
}

// A path or description typed at (1, row) in colour 2. A line longer than
// the file can carry would shift every later line when read back, so it is
// refused and asked for again.
std::string ReadText(Console& con, int row) {
    for (;;) {
        // kLineInput lets 80 characters through, two more than a catalogue line holds, so lines of
        // 79 and 80 characters get this far and are refused below. An empty line is returned as it
        // is; callers take it as "keep the value".
        std::string line = con.ReadLine(kLineInput);
        if (line.size() <= catalogue::kMaxLineChars) return line;
        // ReadLine has moved the cursor to the next row, so it must come back before the typed
        // text is wiped and the message put in its place.
        con.GotoXY(1, row);
        con.ClearEol();
        con.TextColor(kLightRed);
        con.Print(kTooLong);
        con.Pause(2000);
        // The next answer is echoed in the current colour, so green has to be restored before
        // asking again.
        con.TextColor(kGreen);
        con.GotoXY(1, row);
        con.ClearEol();
    }
}

// The entry's values in colour 2 on rows 3, 5, 7 (and 9 with categories),
// each followed by end (adding and changing write them differently).
void ShowEntry(Console& con, const EditorEntry& entry, bool categories, const char* end) {
    // GotoXY places each value, so line feeds in end cannot shift the value after it. The even
    // rows between the values stay free for the typed answers.
    con.TextColor(kGreen);
    con.GotoXY(1, 3);
    con.Printf("Path:     %s%s", entry.path.c_str(), end);
    con.GotoXY(1, 5);
    con.Printf("Desc:     %s%s", entry.description.c_str(), end);
    con.GotoXY(1, 7);
    con.Printf("Security: %d%s", entry.security, end);
    if (categories) {
        con.GotoXY(1, 9);
        con.Printf("Category: %d%s", entry.category, end);
    }
}

// The path question on row 4: true when it is answered (a found file, or
// Enter to keep the path), false after the not-found message, when the
// screen is drawn again.
bool AskPath(Console& con, EditorEntry& entry) {
    con.GotoXY(1, 4);
    con.ClearEol();
    std::string line = ReadText(con, 4);
    // Enter skips the file check, so an entry can keep "Unknown" or a path whose file has since
    // gone.
    if (line.empty()) return true;
    if (FileCheck(line)) {
        // The typed text is stored, not the name FindFirst matched, so a wildcard pattern stays a
        // pattern in the catalogue.
        entry.path = line;
        return true;
    }
    con.GotoXY(1, 4);
    con.TextColor(kLightRed);
    con.Print(kNotFound);
    con.Pause(2000);
    // The answer row still shows the message in light red. Both callers loop and draw the screen
    // again, and ShowEntry sets green before the next question.
    return false;
}

// Description at (1, 6) and security at (1, 8); Enter keeps the value.
void ReadDescriptionAndSecurity(Console& con, EditorEntry& entry) {
    con.GotoXY(1, 6);
    con.ClearEol();
    std::string line = ReadText(con, 6);
    if (!line.empty()) entry.description = line;
    con.GotoXY(1, 8);
    con.ClearEol();
    // Read without the length check of ReadText, because only the converted number is kept. Text
    // that is no number, such as "abc", becomes 0.
    line = con.ReadLine(kLineInput);
    if (!line.empty()) entry.security = catalogue::atoi(line);
}

// The category list under the last answer, then "Choose: ".
void AskCategory(Editor& e, EditorEntry& entry) {
    // The heading is printed at the cursor, without a GotoXY: the security answer on row 8 leaves
    // it on row 9, so the list starts there and covers the "Category:" line.
    Console& con = e.con;
    con.TextColor(kLightGreen);
    con.Print("*** Current Categories ***");
    con.TextColor(kGreen);
    con.NewLine();
    for (int i = 1; i <= e.cfg.CategoryCount; ++i) {
        con.Printf("%d) %s", i, e.cfg.cat_name[i].c_str());
        con.NewLine();
    }
    con.TextColor(kYellow);
    con.NewLine();
    con.Print("Choose: ");
    std::string line = con.ReadLine(kLineInput);
    // The number is stored unchecked. Both callers test it with CategoryOutOfRange afterwards,
    // which also catches an old value that Enter has kept.
    if (!line.empty()) entry.category = catalogue::atoi(line);
}

// An entry number outside 1 to the count, for deleting and changing.
void IllegalNumber(Console& con) {
    con.ClearScreen();
    // The message is 40 characters long, so starting at column 20 puts it near the middle of the
    // 80 columns.
    con.GotoXY(20, 12);
    con.TextColor(kLightRed);
    con.Print(kIllegalNumber);
    con.WaitAnyKey();
}

// AddEntry calls this even without MAIN.CFG, so the defaults must leave CategoryCount at 1 or
// more; with 0, category 1 itself would count as out of range and every added entry would show the
// reset message.
bool CategoryOutOfRange(const Editor& e, const EditorEntry& entry) {
    return entry.category > e.cfg.CategoryCount || entry.category < 1;
}

// Only the message: the caller sets the category to 1 itself. It is printed at the cursor in the
// current colour, so the caller chooses both.
void ReportCategoryReset(Console& con) {
    con.Print("Your category number is outside the allowable range.  It has been");
    con.NewLine();
    con.Print("set to 1.");
    con.NewLine();
    con.Pause(1000);
}

}  // namespace

void RunEditor(Editor& e) {
    // The defaults come first, because ReadConfig keeps them when the catalogue is missing; the
    // sort keys come last, because they are made from the loaded descriptions.
    ZeroRecords(e);
    ReadConfig(e);
    ExtractFilenames(e);
    for (;;) Menu(e);
}

void ZeroRecords(Editor& e) { catalogue::ZeroRecords(e.cfg); }

void ReadConfig(Editor& e) {
    // The message below announces a file that the first [F1] creates; nothing is written here.
    if (catalogue::LoadForEditor(e.dir, e.cfg)) return;
    e.con.TextColor(kLightRed);
    e.con.Print("Config file not found.  Creating one with defaults.");
    e.con.TextColor(kWhite);
    e.con.Pause(2000);
}

void ExtractFilenames(Editor& e) {
    // Adding or changing an entry does not refresh its name, so whoever sorts must call this
    // first, as SortEntries does.
    for (int k = 1; k <= e.cfg.DocumentCount; ++k)
        e.cfg.d[k].name = catalogue::ExtractName(e.cfg.d[k].description);
}

MenuKey ReadMenuKey(Console& con) {
    // The order matters: WaitKey marks the first key as reported, so FlushInput keeps it and drops
    // those typed behind it. Flushing without the wait would lose the first key too.
    con.WaitKey();
    con.FlushInput();
    int key = con.GetKey();
    // The zero only announces a function key; the second read takes its scan code, which would
    // otherwise turn up as the next plain key.
    if (key == 0) return {true, con.GetKey()};
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    return {false, key};
}

bool ReadAnswerYes(Console& con) {
    // No WaitKey comes before this flush, so a key typed ahead of the question is dropped and
    // cannot confirm it.
    con.FlushInput();
    int key = con.GetKey();
    if (key == 0) {
        // The scan code must be taken as well. Left in place it would be read later as a plain
        // key: that of F1, 0x3B, is also the character ';'.
        con.GetKey();
        return false;
    }
    return key == 'Y' || key == 'y';
}

namespace {

// The confirmation under the menu after a sort.
void SortFinished(Console& con, const char* message) {
    con.GotoXY(1, 22);
    con.TextColor(kWhite);
    con.Print(message);
    con.Pause(1000);
}

// The file held bytes but not one entry (a file of another kind, or one
// this reader cannot make out): saving would write a catalogue over it.
bool NothingWasRead(const catalogue::EditorCatalogue& c) {
    // A missing or empty file has 0 bytes and does not count, so a first save goes ahead without a
    // question. A file with a header and no entries does count.
    return c.file_bytes > 0 && c.entries_in_file == 0;
}

void DrawHeader(Console& con, const catalogue::EditorCatalogue& c) {
    con.TextColor(kLightCyan);
    con.Print("          *****  Quillorvane Text Door Configuration Edit Menu *****\n\n");
    con.GotoXY(1, 3);
    con.TextColor(kYellow);
    if (c.categories) {
        con.Print("MAIN.CFG has been found.  (Configured for category usage)");
    } else {
        con.Print("MAIN.CFG has not been found.  (No category usage)");
        con.NewLine();
        con.Print("New entries will be added to category 1.");
    }
}

void DrawCounts(Console& con, const catalogue::EditorCatalogue& c) {
    con.GotoXY(1, 5);
    // No colour is set before this line: it relies on the yellow that DrawHeader leaves, so the
    // two must run in that order.
    con.Print("You have configured");
    con.TextColor(kLightRed);
    con.Printf(" %d ", c.DocumentCount);
    con.TextColor(kYellow);
    con.Print("entries.");
    con.GotoXY(1, 6);
    con.Print("You may configure");
    con.TextColor(kLightRed);
    // With 3 entries configured this shows 225 - 3 = 222.
    con.Printf(" %d ", kMaxDocuments - c.DocumentCount);
    con.TextColor(kYellow);
    con.Print("more entries.");
}

// What the file held that a save would change, said on rows 7 and 8 until
// the program ends, so the sysop checks the list before saving.
void DrawFileNotices(Console& con, const catalogue::EditorCatalogue& c) {
    con.TextColor(kLightRed);
    con.GotoXY(1, 7);
    // Row 7 has room for one notice, so the order decides: a file from which nothing was read,
    // then entries beyond the limit, then a corrected count.
    if (NothingWasRead(c)) {
        con.Printf("No entry could be read from FOLIVOX.CFG (%lld bytes).",
                   static_cast<long long>(c.file_bytes));
    } else if (c.entries_in_file > kMaxDocuments) {
        con.Printf("FOLIVOX.CFG holds %d entries; only %d can be kept.", c.entries_in_file,
                   kMaxDocuments);
    } else if (c.count_corrected) {
        con.Print("The entry count in FOLIVOX.CFG was wrong; corrected to the entries found.");
    }
    // Tested apart from the chain above, since cut lines can occur together with any of those
    // cases; they have row 8 to themselves.
    if (c.lines_cut > 0) {
        con.GotoXY(1, 8);
        con.Printf("Lines of FOLIVOX.CFG longer than %d characters were cut to %d: %d.",
                   catalogue::kMaxLineChars, catalogue::kMaxLineChars, c.lines_cut);
    }
}

void DrawItems(Console& con) {
    struct Item {
        int row;
        const char* label;
        const char* text;
        int label_colour;
        int text_colour;
    };
    // The digits in the labels must agree with the cases in RunChoice. Row 17 is left blank to
    // part the numbered choices from the two exits.
    static constexpr Item kItems[] = {
        {9, "[2]  ", "Documents per page\n", kLightGreen, kGreen},
        {10, "[3]  ", "Enable/Disable download capability\n", kLightGreen, kGreen},
        {11, "[4]  ", "Add document association\n", kLightGreen, kGreen},
        {12, "[5]  ", "Delete document association\n", kLightGreen, kGreen},
        {13, "[6]  ", "Modify document association\n", kLightGreen, kGreen},
        {14, "[7]  ", "List current documents\n", kLightGreen, kGreen},
        {15, "[8]  ", "Sort entries alphabetically by filename\n", kLightGreen, kGreen},
        {16, "[9]  ", "Sort entries by category, then alphabetically\n", kLightGreen, kGreen},
        {18, "[F1] ", "Save changes and exit\n", kLightCyan, kCyan},
        {19, "[F2] ", "Abort changes and exit\n", kLightCyan, kCyan},
    };
    for (const Item& item : kItems) {
        con.GotoXY(1, item.row);
        con.TextColor(item.label_colour);
        con.Print(item.label);
        con.TextColor(item.text_colour);
        con.Print(item.text);
    }
    con.GotoXY(1, 21);
    con.TextColor(kLightGreen);
    con.Print("Choose: ");
}

// Asks before a save that would lose what the file holds: the entries past
// 225, or a file from which no entry could be read. True to go on.
bool SaveIsWanted(Editor& e) {
    Console& con = e.con;
    const auto& c = e.cfg;
    // entries_in_file is what the file held when it was read, not the present count, so the
    // question still comes after the sysop has deleted entries.
    if (!NothingWasRead(c) && c.entries_in_file <= kMaxDocuments) return true;
    con.GotoXY(1, 22);
    con.TextColor(kLightRed);
    if (NothingWasRead(c)) {
        con.Printf("No entry could be read from FOLIVOX.CFG: saving writes over its %lld bytes.",
                   static_cast<long long>(c.file_bytes));
    } else {
        // For a file of 300 entries this says that 1 to 225 are kept and 300 - 225 = 75 are
        // dropped.
        con.Printf("Saving keeps entries 1 to %d of FOLIVOX.CFG and drops the other %d.",
                   kMaxDocuments, c.entries_in_file - kMaxDocuments);
    }
    con.GotoXY(1, 23);
    con.Print("Save anyway ? [Y/N]: ");
    return ReadAnswerYes(con);
}

// Asks before writing over a file that another program (a shell command of
// this editor, another copy of it) has written since it was read, which the
// save would undo. True to go on.
bool OverwriteIsWanted(Editor& e) {
    Console& con = e.con;
    con.GotoXY(1, 22);
    // SaveIsWanted may have left its own question on rows 22 and 23, and a shorter line would not
    // cover it.
    con.ClearEol();
    con.TextColor(kLightRed);
    con.Print("FOLIVOX.CFG was changed by another program since it was read.");
    con.GotoXY(1, 23);
    con.ClearEol();
    con.Print("Write over it, losing that change ? [Y/N]: ");
    const bool yes = ReadAnswerYes(con);
    // The answered question is wiped so that it does not stay on screen while the lock is waited
    // for.
    for (int row : {22, 23}) {
        con.GotoXY(1, row);
        con.ClearEol();
    }
    return yes;
}

// Also used when the lock cannot be had. The second line is a promise to the sysop, so it may only
// be shown where the catalogue file has been left as it was.
void SaveFailed(Console& con, const std::string& error) {
    con.GotoXY(1, 22);
    con.ClearEol();
    con.TextColor(kLightRed);
    con.Printf("FOLIVOX.CFG was not saved: %s.", error.c_str());
    con.NewLine();
    con.ClearEol();
    con.Print("The old file is unchanged; your changes are still in memory.  Hit any key...");
    con.WaitAnyKey();
}

// [F1]: the save under the writers' lock, so that a shell command writing
// at the same moment is neither lost nor loses this save; the questions are
// asked before the lock is taken, so no other writer waits for an answer.
void SaveAndExit(Editor& e) {
    if (!SaveIsWanted(e)) return;
    const std::string path = CataloguePath(e);
    // The state of the file that may be written over: at first the one that was read, later the
    // one the sysop has accepted. It lasts for this call only, so consent does not carry over to
    // the next [F1].
    dosfs::FileStamp agreed = e.cfg.stamp;
    for (;;) {
        const dosfs::FileStamp now = dosfs::StampOf(path);
        if (now != agreed) {
            if (!OverwriteIsWanted(e)) return;
            agreed = now;
        }
        // Declared inside the loop so that the continue below lets go of the lock before the sysop
        // is asked again.
        dosfs::WriteLock lock;
        const std::string error = lock.Take(path, e.lock_wait_seconds);
        if (!error.empty()) {
            SaveFailed(e.con, error);
            return;
        }
        // Another writer may have finished between the first StampOf and Take. Say A was read and
        // B accepted: if the stamp is now C, the next round sees C differ from B and asks once
        // more; if it is still B, the save goes ahead.
        if (dosfs::StampOf(path) != agreed) continue;  // written again while the sysop answered
        // EndProgram leaves by an exception, so the lock's destructor still runs. After a failure
        // Save has already told the sysop, and the return leads back to the menu.
        if (Save(e)) EndProgram(0);
        return;
    }
}

// [F1] and [F2]; both end the program only when the sysop is sure.
void RunFunctionKey(Editor& e, int scan) {
    Console& con = e.con;
    if (scan == kScanF1) {
        SaveAndExit(e);
    } else if (scan == kScanF2) {
        con.TextColor(kLightRed);
        // Printed where DrawItems left the cursor, behind "Choose: " on row 21; 8 + 53 characters
        // still fit on the row.
        con.Print("Sure you want to exit and abort any changes ? [Y/N]: ");
        if (ReadAnswerYes(con)) EndProgram(0);
    }
}

void RunChoice(Editor& e, int key) {
    switch (key) {
        case '2':
            Edit_Page_Size(e);
            break;
        case '3':
            allowdownload(e);
            break;
        case '4':
            AddEntry(e);
            break;
        case '5':
            // The list stays on screen while the entry number is asked for, because ShowFiles
            // returns without waiting after its last page.
            ShowFiles(e);
            DeleteEntry(e);
            break;
        case '6':
            ShowFiles(e);
            Edit_Entry(e);
            break;
        case '7':
            ListFiles(e);
            break;
        case '8':
            Sort(e);
            SortFinished(e.con, "*** Finished sorting entries alphabetically. ***");
            break;
        case '9':
            Sort2(e);
            SortFinished(e.con, "*** Finished sorting entries by category, alphabetically. ***");
            break;
        // An unknown key does nothing; the menu is simply drawn again.
        default:
            break;
    }
}

}  // namespace

void Menu(Editor& e) {
    Console& con = e.con;
    con.ClearScreen();
    DrawHeader(con, e.cfg);
    DrawCounts(con, e.cfg);
    DrawFileNotices(con, e.cfg);
    DrawItems(con);
    MenuKey key = ReadMenuKey(con);
    if (key.function) {
        RunFunctionKey(e, key.code);
    } else {
        RunChoice(e, key.code);
    }
}

bool Save(Editor& e) {
    // No lock is taken here: SaveAndExit already holds it, and any other caller would have to take
    // it first.
    std::string error = catalogue::SaveCatalogue(CataloguePath(e), e.cfg);
    if (error.empty()) return true;
    SaveFailed(e.con, error);
    return false;
}

void Edit_Page_Size(Editor& e) {
    Console& con = e.con;
    con.FlushInput();
    con.ClearScreen();
    con.TextColor(kLightGreen);
    con.Print("Documents Displayed in Menu per Page\n\n");
    con.TextColor(kGreen);
    con.GotoXY(1, 3);
    con.Printf("Current Page Size:  %d\n", e.cfg.pagesize);
    con.GotoXY(1, 4);
    con.ClearEol();
    con.Print("Enter new size: ");
    std::string line = con.ReadLine(kLineInput);
    // No range is checked here, so 99 is kept in memory although the file then gets 28.
    if (!line.empty()) e.cfg.pagesize = catalogue::atoi(line);
}

void allowdownload(Editor& e) {
    Console& con = e.con;
    auto& c = e.cfg;
    con.FlushInput();
    // Kept so that a refused number can be undone.
    const int16_t old = c.dsztype;
    for (;;) {
        con.ClearScreen();
        con.TextColor(kLightGreen);
        con.Print("Changing the download permissives\n\n");
        con.TextColor(kGreen);
        con.GotoXY(1, 3);
        if (c.dsztype == catalogue::kDriverNone) {
            con.Print("Download capability is currently DISABLED.");
        } else {
            con.Print("Download capability is currently ENABLED.");
            con.NewLine();
            con.Print(c.dsztype == catalogue::kDriverDsz   ? "DSZ is selected."
                      : c.dsztype == catalogue::kDriverGsz ? "GSZ is selected."
                                                           : "FDSZ is selected.");
        }
        con.NewLine();
        con.NewLine();
        for (const char* choice :
             {"[1] Disable Downloads", "[2] DSZ  (.com or .exe)",
              "[3] GSZ  (Graphics version of DSZ)", "[4] FDSZ (Fossil version of DSZ)"}) {
            con.Print(choice);
            con.NewLine();
        }
        con.NewLine();
        con.Print("Enter choice: ");
        std::string line = con.ReadLine(kLineInput);
        if (line.empty()) {
            c.dsztype = old;
            return;
        }
        // Stored before it is checked, so the test below sees the value as the 16-bit field holds
        // it. The menu numbers are the stored driver values: 3 means GSZ.
        c.dsztype = catalogue::atoi(line);
        if (c.dsztype >= 1 && c.dsztype <= 4) return;
        con.NewLine();
        // Must be put back before the loop starts over, because the top of the screen is drawn
        // from this field. With GSZ set, typing 5 shows the error and then GSZ again.
        c.dsztype = old;
        con.Print("You must enter a number from 1 to 4.");
        con.Pause(1500);
    }
}

void AddEntry(Editor& e) {
    Console& con = e.con;
    auto& c = e.cfg;
    if (c.DocumentCount >= kMaxDocuments) {
        con.ClearScreen();
        con.TextColor(kLightRed);
        con.Print("Maximum number of documents reached.  Hit any key...");
        con.WaitAnyKey();
        return;
    }
    // The count grows before the questions, so the new slot is the last one: with 1 entry, k is 2.
    // There is no cancel from here on; Enter at each question leaves an "Unknown" entry.
    const int k = ++c.DocumentCount;
    EditorEntry& entry = c.d[k];
    for (;;) {
        // The slot may hold old data, since deleting only lowers the count, so it is reset before
        // it is shown.
        ResetEntry(entry);
        con.ClearScreen();
        con.TextColor(kLightGreen);
        con.Printf("Entry number %d", k);
        con.NewLine();
        ShowEntry(con, entry, c.categories, "");
        if (AskPath(con, entry)) break;
    }
    ReadDescriptionAndSecurity(con, entry);
    if (c.categories) AskCategory(e, entry);
    con.ClearScreen();
    // Runs with and without categories. With 2 categories an answer of 9 ends up as 1, and the
    // message takes the top of the screen just cleared.
    if (CategoryOutOfRange(e, entry)) {
        entry.category = 1;
        ReportCategoryReset(con);
    }
    con.Printf("*** Entry %d has been added. ***", k);
    con.Pause(1500);
}

void Edit_Entry(Editor& e) {
    Console& con = e.con;
    auto& c = e.cfg;
    con.FlushInput();
    con.NewLine();
    con.TextColor(kWhite);
    con.Print("Enter number of entry to edit: ");
    // Three characters are enough for the largest number, 225; a fourth is not taken, so typing
    // 1201 gives 120.
    const int k = catalogue::atoi(con.ReadLine(kNumberInput));
    for (;;) {
        con.ClearScreen();
        con.TextColor(kLightGreen);
        con.GotoXY(1, 1);
        con.Printf("Editing entry number %d\n\n", k);
        if (k > c.DocumentCount || k < 1) {
            IllegalNumber(con);
            return;
        }
        EditorEntry& entry = c.d[k];
        ShowEntry(con, entry, c.categories, "\n\n");
        if (AskPath(con, entry)) break;
    }
    EditorEntry& entry = c.d[k];
    ReadDescriptionAndSecurity(con, entry);
    // Without MAIN.CFG the category is neither asked for nor corrected, so the number read from
    // the file stays as it is.
    if (!c.categories) return;
    AskCategory(e, entry);
    // Also true when Enter kept an old number beyond the list, such as 7 with 5 categories.
    if (CategoryOutOfRange(e, entry)) {
        con.NewLine();
        entry.category = 1;
        con.TextColor(kYellow);
        ReportCategoryReset(con);
    }
}

void DeleteEntry(Editor& e) {
    Console& con = e.con;
    auto& c = e.cfg;
    if (c.DocumentCount <= 1) {
        con.ClearScreen();
        con.TextColor(kLightRed);
        con.Print("You must have at least one document defined.  Hit any key...");
        con.WaitAnyKey();
        return;
    }
    con.FlushInput();
    con.TextColor(kLightGreen);
    con.NewLine();
    con.Print("Enter number of entry to delete: ");
    const int k = catalogue::atoi(con.ReadLine(kNumberInput));
    if (k < 1 || k > c.DocumentCount) {
        IllegalNumber(con);
        return;
    }
    con.NewLine();
    con.NewLine();
    con.Printf("Sure you want to remove entry %d ? [Y/N]: ", k);
    if (!ReadAnswerYes(con)) return;
    con.NewLine();
    con.Print("*** Done ***");
    con.Pause(1000);
    // Closes the gap from the front: removing 2 of 4 moves entry 3 to 2 and then 4 to 3.
    for (int i = k; i < c.DocumentCount; ++i) c.d[i] = std::move(c.d[i + 1]);
    // The last slot has been moved from, or is the deleted entry itself, so it is reset while
    // DocumentCount still points at it; the count drops afterwards.
    ResetEntry(c.d[c.DocumentCount]);
    --c.DocumentCount;
}

void ShowFiles(Editor& e) {
    Console& con = e.con;
    auto heading = [&con] {
        con.ClearScreen();
        con.GotoXY(1, 1);
        con.TextColor(kLightGreen);
        con.Print("# Document Title\n");
    };
    heading();
    int count = 0;
    for (int k = 1; k <= e.cfg.DocumentCount; ++k) {
        ++count;
        con.GotoXY(1, count + 2);
        con.TextColor(kGreen);
        con.Printf("%d) %s\n", k, e.cfg.d[k].description.c_str());
        // Tested after printing, so a list of exactly 19 waits once and then leaves an empty page
        // under the heading. There is no wait at the end, because deleting and changing ask their
        // question on this screen.
        if (count == kShowFilesPerScreen) {
            con.GotoXY(1, 23);
            con.TextColor(kWhite);
            con.Print("Hit a key to continue...");
            con.WaitAnyKey();
            heading();
            count = 0;
        }
    }
}

void ListFiles(Editor& e) {
    Console& con = e.con;
    auto heading = [&con] {
        con.ClearScreen();
        con.TextColor(kLightBlue);
        con.GotoXY(1, 1);
        con.Print("                    *** Current Document Information ***");
        con.NewLine();
    };
    auto hit_a_key = [&con] {
        con.TextColor(kWhite);
        con.Print("Hit a key to continue...");
        con.WaitAnyKey();
    };
    heading();
    int on_screen = 0;
    for (int k = 1; k <= e.cfg.DocumentCount; ++k) {
        const EditorEntry& entry = e.cfg.d[k];
        con.TextColor(kLightGreen);
        // Cut and padded to 74 characters: with the longest prefix, "225) ", the line is 79 wide
        // and does not wrap, so an entry keeps to its rows.
        con.Printf("%d) %-74.74s", k, entry.description.c_str());
        con.NewLine();
        con.TextColor(kGreen);
        con.Printf("    %s", entry.path.c_str());
        con.NewLine();
        con.Printf("    Security: %d  Category: %d", entry.security, entry.category);
        con.NewLine();
        if (++on_screen == kListFilesPerScreen) {
            hit_a_key();
            heading();
            on_screen = 0;
        }
    }
    // Waits even after a full last page, since the menu clears the screen next: 7 entries take two
    // keys, 8 take two as well.
    hit_a_key();
}

namespace {

// Puts the entries in the order of one of the two sorts.
void SortEntries(Editor& e, bool by_category) {
    // Descriptions may have been edited since the names were last built, and the keys below are
    // copied from those names.
    ExtractFilenames(e);
    auto& d = e.cfg.d;
    const int n = e.cfg.DocumentCount;
    std::vector<catalogue::SortKey> keys;
    for (int k = 1; k <= n; ++k) keys.push_back({d[k].name, d[k].category});
    const std::vector<int> order = catalogue::SortOrder(keys, by_category);
    std::vector<EditorEntry> sorted;
    // SortOrder counts from 0 and d from 1, hence old + 1. For Zebra, apple, Mango the order is 1,
    // 2, 0, which takes d[2], d[3], d[1]. Each position must occur once, because the entries are
    // moved out.
    for (int old : order) sorted.push_back(std::move(d[old + 1]));
    for (int k = 1; k <= n; ++k) d[k] = std::move(sorted[static_cast<size_t>(k - 1)]);
}

}  // namespace

void Sort(Editor& e) { SortEntries(e, false); }

void Sort2(Editor& e) { SortEntries(e, true); }

}  // namespace editor
