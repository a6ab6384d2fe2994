#include "catalogue/catalogue_file.h"

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "platform/test_dir.h"

namespace catalogue {
namespace {

// Files as sysops' editors leave them: every line end the readers take,
// long lines, a last line without an end, a half entry, a Ctrl-Z.
const std::string kFiles[] = {
    "FOLIVOX\r\n0\r\n2\r\n28\r\nNO\r\na.txt\r\nAlpha\r\n5\r\n1\r\nb.txt\r\nBeta\r\n0\r\n2\r\n",
    "FOLIVOX\n007\n1\n12\nDSZ\na.txt\nAlpha\n+5\n1",
    "FOLIVOX\r0\r1\r28\rGSZ\ra.txt\r\rAlpha\r\r\r1\r",
    "W\r\r\n0\r\n1\r\n28\r\nNO\r\na.txt\r\n" + std::string(90, 'x') + "\r\n1\r\n1\r\nhalf\r\n",
    "W\r\n0\r\n1\r\n28\r\nNO\r\na.txt\r\nA\r\n1\r\n1\r\n\x1a"
    "after\r\n",
    "W\r\n0\r\n",
    "",
};

TEST(CatalogueFile, GivesBackEveryByteAndReadsAsTheEditorDoes) {
    for (const std::string& bytes : kFiles) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const CatalogueFile f = CatalogueFile::Parse(bytes);
        EXPECT_EQ(f.Bytes(), bytes);

        TestDir dir;
        dir.Write("FOLIVOX.CFG", bytes);
        EditorCatalogue c;
        ZeroRecords(c);
        ASSERT_TRUE(LoadForEditor(dir.path(), c));
        ASSERT_EQ(static_cast<int>(f.entries.size()), c.entries_in_file);
        EXPECT_EQ(FieldText(f.header[kReservedLine]), c.reserved_text);
        EXPECT_EQ(FieldNumber(f.header[kNumberLine]), c.reserved_number);
        for (size_t k = 0; k < f.entries.size(); ++k) {
            const EditorEntry& e = c.d[k + 1];
            EXPECT_EQ(FieldText(f.entries[k][kPathLine]), e.path);
            EXPECT_EQ(FieldText(f.entries[k][kDescriptionLine]), e.description);
            EXPECT_EQ(FieldNumber(f.entries[k][kSecurityLine]), e.security);
            EXPECT_EQ(FieldNumber(f.entries[k][kCategoryLine]), e.category);
        }
    }
}

TEST(CatalogueFile, NewLinesTakeTheFilesLineEndsAndOldOnesStay) {
    struct Case {
        std::string before, after;
    } cases[] = {
        // LF file, last line without an end: it gets one, the new entry LF.
        {"W\n07\n1\n28\nNO\na.txt\nAlpha\n5\n1",
         "W\n07\n2\n28\nNO\na.txt\nAlpha\n5\n1\nb\nB\n0\n1\n"},
        // Lone CRs stay lone CRs; the count line is rewritten, nothing else.
        {"W\r0\r1\r28\rNO\ra\rA\r0\r1\r", "W\r0\r2\r28\rNO\ra\rA\r0\r1\rb\rB\r0\r1\r"},
        // A half entry at the end stays at the end, as it was.
        {"W\r\n0\r\n1\r\n28\r\nNO\r\na\r\nA\r\n0\r\n1\r\nhalf\n",
         "W\r\n0\r\n2\r\n28\r\nNO\r\na\r\nA\r\n0\r\n1\r\nb\r\nB\r\n0\r\n1\r\nhalf\n"},
        // Bytes after a Ctrl-Z stay after it.
        {"W\r\n0\r\n1\r\n28\r\nNO\r\na\r\nA\r\n0\r\n1\r\n\x1azz",
         "W\r\n0\r\n2\r\n28\r\nNO\r\na\r\nA\r\n0\r\n1\r\nb\r\nB\r\n0\r\n1\r\n\x1azz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.before));
        CatalogueFile f = CatalogueFile::Parse(c.before);
        f.entries.push_back(f.NewEntry("b", "B", 0, 1));
        f.FixCount();
        EXPECT_EQ(f.Bytes(), c.after);
    }
}

TEST(CatalogueFile, LinesKeepTheirPlacesWhenNeighboursChange) {
    // Mixed line ends: removing the middle entry puts an empty line ended by
    // LF after a lone CR, which would read as one line end.
    CatalogueFile f = CatalogueFile::Parse(
        "W\r0\r3\r28\rNO\ra\rA\r0\r1\r"
        "b\rB\r0\r1\n\nC\n0\n1\n");
    ASSERT_EQ(f.entries.size(), 3u);
    f.entries.erase(f.entries.begin() + 1);
    f.FixCount();
    const CatalogueFile again = CatalogueFile::Parse(f.Bytes());
    ASSERT_EQ(again.entries.size(), 2u);
    EXPECT_EQ(again.entries[1][kPathLine].text, "");
    EXPECT_EQ(again.entries[1][kDescriptionLine].text, "C");
}

TEST(CatalogueFile, CountLineIsTouchedOnlyWhenItIsWrong) {
    CatalogueFile f = CatalogueFile::Parse("W\r\n0\r\n001\r\n28\r\nNO\r\na\r\nA\r\n0\r\n1\r\n");
    f.FixCount();
    EXPECT_EQ(f.header[kCountLine].text, "001");
    f.entries.clear();
    f.FixCount();
    EXPECT_EQ(f.header[kCountLine].text, "0");
}

TEST(CatalogueFile, UnreadableIsAFileWithBytesButNoCatalogue) {
    EXPECT_FALSE(CatalogueFile::Parse("").Unreadable(0));
    EXPECT_FALSE(CatalogueFile::Parse("W\r\n0\r\n0\r\n28\r\nNO\r\n").Unreadable(17));
    EXPECT_TRUE(CatalogueFile::Parse("W\r\n0\r\n").Unreadable(6));
    const std::string utf16(
        "\xff\xfe"
        "F\0O\0L\0\r\0\n\0",
        12);
    EXPECT_TRUE(CatalogueFile::Parse(utf16).Unreadable(utf16.size()));
    EXPECT_FALSE(CatalogueFile::Parse(kFiles[0]).Unreadable(10));
}

TEST(SortOrder, IsTheEditorsExchangeSort) {
    // Equal titles B and B' change places, as the exchange sort leaves them.
    EXPECT_EQ(SortOrder({{"B", 1}, {"B", 1}, {"A", 1}}, false), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(SortOrder({{"q", 3}, {"z", 1}, {"a", 3}, {"b", 2}}, true),
              (std::vector<int>{1, 3, 2, 0}));
}

TEST(IsAnsiPicture, IsAPathThatHoldsDotAnsInAnyCase) {
    EXPECT_TRUE(IsAnsiPicture("docs/SUNSET.ANS"));
    EXPECT_TRUE(IsAnsiPicture("pics\\x.ans"));
    EXPECT_TRUE(IsAnsiPicture("a.answers/x.txt"));
    EXPECT_FALSE(IsAnsiPicture("ans.txt"));
    EXPECT_FALSE(IsAnsiPicture("x.an"));
}

}  // namespace
}  // namespace catalogue
