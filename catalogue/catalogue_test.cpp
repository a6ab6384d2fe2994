/*
 * Runs the door's and the editor's readers over small files written to a fresh test directory and
 * checks the fields they fill in. Cfg and Entries build the file text, and Cfg takes the header
 * values as text so that a test can make them wrong. Editor tests call ZeroRecords before
 * LoadForEditor, because a failed load leaves the defaults in place, and then compare what
 * FormatCatalogue or SaveCatalogue would write back. The number, title and comparison functions
 * are tested first, without files.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "platform/test_dir.h"

namespace catalogue {
namespace {

// Only the low 16 bits count: 65536 is 0x10000 and gives 0, 32768 gives -32768 and 65535 gives -1.
// The twenty-digit number gives -1, as the largest long does when cut to 16 bits. In "- 4" the
// blank after the sign ends the number before any digit, so the result is 0.
TEST(Atoi, ReadsLikeTheStandardConversionIn16Bits) {
    struct Case {
        const char* text;
        int16_t value;
    } cases[] = {
        {"12", 12},        {" 12abc", 12}, {"+7", 7},   {"-3", -3},
        {"abc", 0},        {"", 0},        {"007", 7},  {"65536", 0},
        {"32768", -32768}, {"65535", -1},  {"\t 5", 5}, {"99999999999999999999", -1},
        {"- 4", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(atoi(c.text), c.value) << c.text;
}

// Two backquotes side by side enclose an empty name and both go. With an unmatched one the text
// before it is kept, its trailing blank included.
TEST(ExtractName, DropsColourNames) {
    struct Case {
        const char* description;
        const char* name;
    } cases[] = {
        {"`BRIGHT RED`Tax rules", "Tax rules"},
        {"Price `RED`list`WHITE` 1994", "Price list 1994"},
        {"Two``ticks", "Twoticks"},
        {"Half `open", "Half "},
        {"Plain title", "Plain title"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractName(c.description), c.name) << c.description;
}

// The direction of folding matters for '_' (95): it is above 'C' (67) but below 'c' (99), so
// folding to small letters would turn the third result round. Code 0xE9 is 233 unsigned; as a
// signed char it would be negative and sort before every letter.
TEST(CompareTitles, FoldsLettersOnlyAndPrefixesSortFirst) {
    EXPECT_LT(CompareTitles("apple", "Mango"), 0);
    EXPECT_EQ(CompareTitles("TAX", "tax"), 0);
    EXPECT_GT(CompareTitles("AB_", "ABC"), 0);  // '_' sorts after capitals
    EXPECT_LT(CompareTitles("AB", "ABC"), 0);
    EXPECT_GT(CompareTitles("\xE9", "z"), 0);  // high codes compare unsigned
}

// Puts the five header lines, ended by CR LF, before docs. docs is added as it is, so a test may
// give its entries other line ends or leave the last one without any.
std::string Cfg(const std::string& count, const std::string& pagesize, const std::string& word,
                const std::string& docs) {
    return "FOLIVOX\r\n0\r\n" + count + "\r\n" + pagesize + "\r\n" + word + "\r\n" + docs;
}

// The second entry ends its lines with LF alone while the others use CR LF, so the reader has to
// settle the line end line by line. Page size 40 is above the limit and becomes 28. Category 20 is
// the highest one kept.
TEST(DoorLoader, LoadsDocumentsAndCorrectsRanges) {
    TestDir dir;
    dir.Write("FOLIVOX.CFG", Cfg("3", "40", "FDSZ",
                                 "a.txt\r\n`RED`Alpha\r\n10\r\n0\r\n"
                                 "b.txt\nBeta\n65535\n21\n"
                                 "c.txt\r\nGamma\r\n-1\r\n20\r\n"));
    DoorCatalogue c;
    ASSERT_EQ(LoadForDoor(dir.path(), c), LoadResult::kLoaded);
    EXPECT_FALSE(c.categories);
    EXPECT_EQ(c.CategoryCount, 1);
    EXPECT_EQ(c.DocumentCount, 3);
    EXPECT_EQ(c.pagesize, 28);
    EXPECT_EQ(c.dsztype, kDriverFdsz);
    EXPECT_TRUE(c.permit_download);
    EXPECT_EQ(c.d[1].description, "`RED`Alpha");
    EXPECT_EQ(c.d[1].category, 1);  // 0 becomes 1
    EXPECT_EQ(c.d[2].category, 1);  // 21 becomes 1
    EXPECT_EQ(c.d[2].security, 65535);
    EXPECT_EQ(c.d[3].security, 65535);  // -1 as unsigned
    EXPECT_EQ(c.d[3].category, 20);
}

// FDSZ also contains DSZ, yet must give 4 and not 2. When two words stand on the line, DSZ beats
// GSZ here, whereas the editor takes GSZ from the same line. Small letters do not match, and
// downloads are permitted for every kind except 1.
TEST(DoorLoader, DriverWords) {
    struct Case {
        const char* word;
        int16_t dsztype;
        bool permit;
    } cases[] = {{"FDSZ", 4, true}, {"DSZ", 2, true},     {"GSZ", 3, true},     {"NO", 1, false},
                 {"", 1, false},    {"ZMODEM", 1, false}, {"GSZ DSZ", 2, true}, {"dsz", 1, false}};
    for (const Case& k : cases) {
        TestDir dir;
        dir.Write("FOLIVOX.CFG", Cfg("0", "28", k.word, ""));
        DoorCatalogue c;
        LoadForDoor(dir.path(), c);
        EXPECT_EQ(c.dsztype, k.dsztype) << k.word;
        EXPECT_EQ(c.permit_download, k.permit) << k.word;
    }
}

// The file holds one entry more than fits. Record 225 must be the last document, since the record
// after the documents is kept for the help entry.
TEST(DoorLoader, CountAbove225ReadsOnly225Documents) {
    std::string docs;
    for (int k = 1; k <= 226; ++k) docs += "d" + std::to_string(k) + "\nDoc\n0\n1\n";
    TestDir dir;
    dir.Write("FOLIVOX.CFG", Cfg("300", "28", "NO", docs));
    DoorCatalogue c;
    LoadForDoor(dir.path(), c);
    EXPECT_EQ(c.DocumentCount, 225);
    EXPECT_EQ(c.d[225].path, "d225");
}

// Each path carries its entry's number, so checking the path of the last record shows that no
// entry was lost or shifted. The lines are already in the form the editor writes, so the text can
// be compared with FormatCatalogue's result directly.
std::string Entries(int from, int to) {
    std::string docs;
    for (int k = from; k <= to; ++k) docs += "d" + std::to_string(k) + "\r\nDoc\r\n0\r\n1\r\n";
    return docs;
}

// A count line that is negative or disagrees with the entries in the file
// never costs an entry: both programs load the complete entries present.
TEST(CountLine, CorruptCountsLoadTheCompleteEntriesPresent) {
    // As 16-bit numbers, 40000 becomes -25536 and 99999 becomes -31073, so both are negative. A
    // count of 300 with 300 entries is right even though only 225 are loaded, so nothing is
    // corrected; with 226 entries it is wrong, and the flag is set although 225 are loaded again.
    // A single blank line at the end is less than an entry and does not upset the count.
    struct Case {
        const char* count;
        int present;
        const char* tail;  // after the complete entries
        int loaded;
        bool corrected;
    } cases[] = {
        {"15", 15, "", 15, false},
        {"0", 0, "", 0, false},
        {"40000", 15, "", 15, true},  // negative as a 16-bit number
        {"99999", 15, "", 15, true},
        {"-1", 15, "", 15, true},
        {"3", 15, "", 15, true},                 // entries beyond the count
        {"20", 15, "", 15, true},                // the file ends early
        {"2", 1, "b.txt\r\nBeta\r\n", 1, true},  // half an entry is no entry
        {"1", 1, "\r\n", 1, false},              // a blank line after the last entry
        {"300", 300, "", 225, false},            // more than the catalogue holds, as counted
        {"300", 226, "", 225, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.count) + " for " + std::to_string(c.present));
        TestDir dir;
        dir.Write("FOLIVOX.CFG", Cfg(c.count, "28", "NO", Entries(1, c.present) + c.tail));
        DoorCatalogue door;
        LoadForDoor(dir.path(), door);
        EXPECT_EQ(door.DocumentCount, c.loaded);
        EditorCatalogue editor;
        ZeroRecords(editor);
        LoadForEditor(dir.path(), editor);
        EXPECT_EQ(editor.DocumentCount, c.loaded);
        EXPECT_EQ(editor.count_corrected, c.corrected);
        // With nothing loaded there is no last entry to look at.
        if (c.loaded > 0) {
            const std::string last = "d" + std::to_string(c.loaded);
            EXPECT_EQ(door.d[c.loaded].path, last);
            EXPECT_EQ(editor.d[c.loaded].path, last);
            // A save writes the number of entries loaded, not the count line it read, and leaves
            // out the half entry and whatever lay beyond 225.
            EXPECT_EQ(FormatCatalogue(editor), "FOLIVOX\r\n0\r\n" + std::to_string(c.loaded) +
                                                   "\r\n28\r\nNO\r\n" + Entries(1, c.loaded));
        }
    }
}

// The search goes on after the inserted text, which matters when to contains from: changing CR LF
// to CR CR LF would otherwise find the same LF again and never end. from must not be empty.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A file from an old editor may end its lines with a lone CR; one that went
// through two conversions may end them with CR CR LF. Both readers see the
// same lines in every form, blank lines included.
TEST(LineReading, LfCrLfAndALoneCrEachEndALine) {
    // The empty description is the hard case. With lone CRs it becomes "b.txt\r\r20", where the
    // two CRs must count as two line ends; with CR CR LF it becomes "b.txt\r\r\n\r\r\n", where
    // each run must count as one.
    const std::string crlf = Cfg("3", "10", "DSZ",
                                 "a.txt\r\nAlpha\r\n10\r\n2\r\n"
                                 "b.txt\r\n\r\n20\r\n1\r\n"     // an empty description
                                 "c.txt\r\nGamma\r\n30\r\n2");  // no end on the last line
    const std::string main_crlf = "2\r\nFirst\r\nSecond\r\n";
    // In the last case the Ctrl-Z and "d.txt" are separate literals, because the d would otherwise
    // be read as another digit of the hex escape. What follows the Ctrl-Z must not count as a
    // fourth entry or a further category.
    struct Case {
        const char* name;
        std::string cfg, main;
    } cases[] = {
        {"CR LF", crlf, main_crlf},
        {"LF", Replace(crlf, "\r\n", "\n"), Replace(main_crlf, "\r\n", "\n")},
        {"lone CR", Replace(crlf, "\r\n", "\r"), Replace(main_crlf, "\r\n", "\r")},
        {"CR CR LF", Replace(crlf, "\r\n", "\r\r\n"), Replace(main_crlf, "\r\n", "\r\r\n")},
        {"mixed", Replace(Replace(crlf, "Alpha\r\n", "Alpha\r"), "20\r\n", "20\n"),
         Replace(main_crlf, "First\r\n", "First\r")},
        {"Ctrl-Z after", crlf + "\r\n\x1A" + "d.txt\r\n", main_crlf + "\x1A" + "junk\r"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestDir dir;
        dir.Write("FOLIVOX.CFG", k.cfg);
        dir.Write("MAIN.CFG", k.main);
        DoorCatalogue door;
        ASSERT_EQ(LoadForDoor(dir.path(), door), LoadResult::kLoaded);
        EditorCatalogue editor;
        ZeroRecords(editor);
        ASSERT_TRUE(LoadForEditor(dir.path(), editor));
        // These flags would show a lost or extra line: without the empty description only eleven
        // lines would follow the header, which is two complete entries against a count of 3.
        EXPECT_FALSE(door.count_corrected);
        EXPECT_FALSE(editor.count_corrected);
        EXPECT_EQ(door.DocumentCount, 3);
        EXPECT_EQ(door.pagesize, 10);
        EXPECT_EQ(door.dsztype, kDriverDsz);
        EXPECT_EQ(door.d[1].description, "Alpha");
        EXPECT_EQ(door.d[2].path, "b.txt");
        EXPECT_EQ(door.d[2].description, "");
        EXPECT_EQ(door.d[2].security, 20);
        EXPECT_EQ(door.d[3].category, 2);
        EXPECT_EQ(door.CategoryCount, 2);
        EXPECT_EQ(door.cat_name[1], "First");
        EXPECT_EQ(door.cat_name[2], "Second");
        EXPECT_EQ(editor.CategoryCount, 2);
        EXPECT_EQ(editor.cat_name[2], "Second");
        EXPECT_EQ(editor.entries_in_file, 3);
        // Whatever line ends were read, the editor writes CR LF, and it gives the last line the
        // end it lacked.
        EXPECT_EQ(FormatCatalogue(editor), crlf + "\r\n");
    }
}

// A hand-edited line of 79 characters or more is read whole: its field keeps
// what a line carries and every later line stays in its place.
TEST(LineReading, LongLinesAreCutAndShiftNothing) {
    // 79 is the shortest length that is cut, by one character. The long lines stand before short
    // ones, so a remainder read as a line of its own would push the later fields out of place.
    const std::string p79(79, 'p'), q300(300, 'q'), d100(100, 'd');
    TestDir dir;
    dir.Write("FOLIVOX.CFG",
              Cfg("2", "28", "NO",
                  p79 + "\r\nFirst\r\n10\r\n2\r\n" + q300 + "\r\n" + d100 + "\r\n20\r\n3\r\n"));
    dir.Write("MAIN.CFG", "3\r\n" + std::string(90, 'c') + "\r\nTwo\r\nThree\r\n");
    DoorCatalogue door;
    LoadForDoor(dir.path(), door);
    EditorCatalogue editor;
    ZeroRecords(editor);
    LoadForEditor(dir.path(), editor);
    // The lines of 79, 300 and 100 characters are counted; the 90-character name in MAIN.CFG is
    // cut too but not counted here.
    EXPECT_EQ(editor.lines_cut, 3);
    EXPECT_FALSE(editor.count_corrected);
    // The same checks run on both results. The lambdas hide the different types: the door's
    // unsigned fields and the editor's signed ones both come out as int, so the comparisons and
    // any failure message use plain numbers.
    for (int program = 0; program < 2; ++program) {
        SCOPED_TRACE(program == 0 ? "door" : "editor");
        auto path = [&](int k) { return program == 0 ? door.d[k].path : editor.d[k].path; };
        auto desc = [&](int k) {
            return program == 0 ? door.d[k].description : editor.d[k].description;
        };
        auto security = [&](int k) {
            return program == 0 ? door.d[k].security : editor.d[k].security;
        };
        auto category = [&](int k) {
            return program == 0 ? door.d[k].category : editor.d[k].category;
        };
        const auto& names = program == 0 ? door.cat_name : editor.cat_name;
        EXPECT_EQ(program == 0 ? door.DocumentCount : editor.DocumentCount, 2);
        EXPECT_EQ(path(1), std::string(78, 'p'));
        EXPECT_EQ(desc(1), "First");
        EXPECT_EQ(security(1), 10);
        EXPECT_EQ(category(1), 2);
        EXPECT_EQ(path(2), std::string(78, 'q'));
        EXPECT_EQ(desc(2), std::string(78, 'd'));
        EXPECT_EQ(security(2), 20);
        EXPECT_EQ(category(2), 3);
        EXPECT_EQ(names[1], std::string(78, 'c'));
        EXPECT_EQ(names[2], "Two");
        EXPECT_EQ(names[3], "Three");
    }
}

// The count line agrees with the 300 entries, so this is the limit at work and not a correction.
// The difference between entries_in_file and DocumentCount, 75 here, is what a save would drop.
TEST(EditorFiles, CountsEveryEntryInTheFileAndItsSize) {
    TestDir dir;
    const std::string text = Cfg("300", "28", "NO", Entries(1, 300));
    dir.Write("FOLIVOX.CFG", text);
    EditorCatalogue c;
    ZeroRecords(c);
    LoadForEditor(dir.path(), c);
    EXPECT_EQ(c.DocumentCount, 225);
    EXPECT_EQ(c.entries_in_file, 300);
    EXPECT_EQ(c.file_bytes, static_cast<int64_t>(text.size()));
    EXPECT_EQ(c.lines_cut, 0);
}

// There is no FOLIVOX.CFG in either directory, so the load reports it missing, but the categories
// must be filled in all the same. The count of 25 is held to 20, and the names after the twentieth
// are not taken.
TEST(DoorLoader, Categories) {
    TestDir dir;
    std::string main = "25\r\n";
    for (int i = 1; i <= 25; ++i) main += "Cat " + std::to_string(i) + "\r\n";
    dir.Write("MAIN.CFG", main);
    DoorCatalogue c;
    EXPECT_EQ(LoadForDoor(dir.path(), c), LoadResult::kCatalogueMissing);
    EXPECT_TRUE(c.categories);
    EXPECT_EQ(c.CategoryCount, 20);
    EXPECT_EQ(c.cat_name[20], "Cat 20");

    // A second directory and a new catalogue keep the first file and its twenty names out of this
    // case.
    TestDir dir2;
    dir2.Write("main.cfg", "2\nFirst\nLast without end");  // any case, no final line end
    DoorCatalogue c2;
    LoadForDoor(dir2.path(), c2);
    EXPECT_EQ(c2.CategoryCount, 2);
    EXPECT_EQ(c2.cat_name[2], "Last without end");
}

// The editor keeps numbers the door would correct: the category count of -3, for which no name is
// read, and the categories 0 and 21, which are also written back. Writing does tidy the form: 007
// becomes 7, +12 becomes 12, page size 40 becomes 28 and the two driver words become the one that
// was recognised.
TEST(EditorFiles, ReadsAsStoredAndWritesNormalised) {
    TestDir dir;
    dir.Write("MAIN.CFG", "-3\nIgnored\n");
    dir.Write("FOLIVOX.CFG",
              "MYWORD\r\n007\r\n2\r\n40\r\nGSZ DSZ\r\n"
              "a.txt\r\nAlpha\r\n+12\r\n0\r\nb.txt\r\n`RED`Beta\r\n-1\r\n21\r\n");
    EditorCatalogue c;
    ZeroRecords(c);
    ASSERT_TRUE(LoadForEditor(dir.path(), c));
    EXPECT_TRUE(c.categories);
    EXPECT_EQ(c.CategoryCount, -3);
    EXPECT_EQ(c.cat_name[1], "");
    EXPECT_EQ(c.dsztype, kDriverGsz);  // last word found wins
    EXPECT_EQ(c.d[1].category, 0);
    EXPECT_EQ(c.d[2].category, 21);
    EXPECT_EQ(FormatCatalogue(c),
              "MYWORD\r\n7\r\n2\r\n28\r\nGSZ\r\n"
              "a.txt\r\nAlpha\r\n12\r\n0\r\nb.txt\r\n`RED`Beta\r\n-1\r\n21\r\n");
}

// An empty configuration is not one without entries: ZeroRecords leaves DocumentCount at 1, so the
// text holds one entry with the path and description "Unknown".
TEST(EditorFiles, DefaultsWhenMissing) {
    TestDir dir;
    EditorCatalogue c;
    ZeroRecords(c);
    EXPECT_FALSE(LoadForEditor(dir.path(), c));
    EXPECT_FALSE(c.categories);
    EXPECT_EQ(FormatCatalogue(c),
              "FOLIVOX\r\n0\r\n1\r\n28\r\nNO\r\nUnknown\r\nUnknown\r\n0\r\n1\r\n");
}

// The mode is set by hand before the save, so the check does not depend on the umask the test runs
// under.
TEST(EditorFiles, SaveReplacesWholeAndKeepsPermissions) {
    TestDir dir;
    dir.Write("FOLIVOX.CFG", "old");
    chmod((dir / "FOLIVOX.CFG").c_str(), 0640);
    EditorCatalogue c;
    ZeroRecords(c);
    EXPECT_EQ(SaveCatalogue(dir / "FOLIVOX.CFG", c), "");
    EXPECT_EQ(dir.Read("FOLIVOX.CFG"), FormatCatalogue(c));
    struct stat st;
    stat((dir / "FOLIVOX.CFG").c_str(), &st);
    // The mask removes the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The old text is no catalogue, which does not matter here: it only has to be recognisable byte
// for byte after the failed save.
TEST(EditorFiles, FailedSaveLeavesOldFileWhole) {
    TestDir dir;
    dir.Write("FOLIVOX.CFG", "old catalogue");
    EditorCatalogue c;
    ZeroRecords(c);
    // A file-size limit makes the write fail as a full disk would, even for root.
    rlimit old_limit;
    // The old limit is saved because it holds for the whole process and the later code needs it
    // back.
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Once it is ignored,
    // the write returns an error that SaveCatalogue can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old_limit;
    // Ten bytes are fewer than the first two header lines need. Only the soft limit is lowered, so
    // it can be raised again without special rights.
    tiny.rlim_cur = 10;
    setrlimit(RLIMIT_FSIZE, &tiny);
    std::string error = SaveCatalogue(dir / "FOLIVOX.CFG", c);
    // The limit is put back before the checks, so that it cannot cut off their own output when
    // that goes to a file.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_NE(error, "");
    EXPECT_EQ(dir.Read("FOLIVOX.CFG"), "old catalogue");
    // One directory entry means that only the old file is there; a temporary file left behind
    // would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);  // no leftovers
}

}  // namespace
}  // namespace catalogue
