// ANSI pictures: sent whole up to the DOS end-of-file mark, the prompt,
// and the download offer.
#include "door/ansi.h"

#include <gtest/gtest.h>

#include "door/door_test_support.h"
#include "door/state.h"

namespace door {
namespace {

const char kPicture[] = "\x1b[2J\x1b[1;33mSUNSET\x1b[0m\r\n\xDB\xDB";
const char kSauce[] = "\x1aSAUCE00Sunset                             Artist";

// The picture as document 4, first in the selection; the caller types keys.
void ShowPicture(DoorFixture& door, const std::string& keys, bool downloads) {
    door.dir().Write("art/sunset.ans", std::string(kPicture) + kSauce);
    S.cat.d[4].path = "ART\\SUNSET.ANS";
    S.cat.d[4].name = "Sunset";
    S.cat.dsztype = catalogue::kDriverDsz;
    S.sel.filenum[1] = 4;
    S.sel.filenum[2] = kEndOfList;
    S.cat.permit_download = downloads;
    for (char c : keys) door.line().Type(std::string(1, c), 1000);
    door.line().Type("x", 600'000);
    door.RunScreen([] {
        ShowAnsi(1);
        od_printf("<returned>");
        od_kernel();
    });
}

class AnsiTest : public ::testing::Test {
  protected:
    void Run(const std::string& keys, bool downloads) { ShowPicture(door_, keys, downloads); }
    int Pictures() const { return door_.Count("SUNSET"); }
    const std::string& Out() { return door_.line().output; }

    DoorFixture door_;
};

TEST(Ansi, PromptsAndKeys) {
    const struct {
        bool downloads;
        const char* keys;
        const char* prompt;
        int pictures;
        size_t transfers;
    } cases[] = {
        {true, "\r", "[D]ownload ANSI,  [Enter] to continue...", 1, 0},
        {true, "x", "[D]ownload ANSI,  [Enter] to continue...", 1, 0},
        {true, "dz", "[D]ownload ANSI,  [Enter] to continue...", 2, 1},
        {true, "Da", "[D]ownload ANSI,  [Enter] to continue...", 2, 0},  // aborted: picture again
        {false, "d", "[Enter] to continue...", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        DoorFixture door;
        ShowPicture(door, c.keys, c.downloads);
        const std::string& out = door.line().output;
        kit::ScreenModel first;
        first.Feed(out.substr(0, out.find("continue...") + 11));
        EXPECT_EQ(first.Row(1), "SUNSET");
        EXPECT_EQ(first.Row(2), "\xDB\xDB");
        EXPECT_EQ(first.Row(23), c.prompt);
        EXPECT_EQ(first.AttrAt(23, 2), 0x0C);
        EXPECT_EQ(door.Count("SUNSET"), c.pictures);
        EXPECT_EQ(door.Count("SAUCE"), 0);
        EXPECT_EQ(door.Count("continue..."), 1);  // no second prompt
        EXPECT_EQ(door.line().spawned.size(), c.transfers);
        // After a download the picture stands again and nothing waits for a key.
        EXPECT_EQ(door.screen().Row(1), "SUNSET");
        if (c.pictures == 2) {
            EXPECT_EQ(door.screen().Row(2), "\xDB\xDB<returned>");
        } else {
            EXPECT_EQ(door.screen().Row(23), std::string(c.prompt) + "<returned>");
        }
    }
}

TEST_F(AnsiTest, DownloadSendsThePictureFileAsFound) {
    Run("dy", true);
    ASSERT_EQ(door_.line().spawned.size(), 1u);
    EXPECT_EQ(door_.line().spawned[0].back(), "art/sunset.ans");
    EXPECT_NE(Out().find("Size of \xAE"), std::string::npos);
}

// The picture is the document's own file, not a screen file's variant:
// a last part without an extension is no base name for .ANS or .ASC.
TEST(Ansi, APathWithoutExtensionIsSentAsNamed) {
    for (const char* keys : {"\r", "da"}) {
        SCOPED_TRACE(keys);
        DoorFixture door;
        door.dir().Write("pics.ans/sunset", kPicture);
        door.dir().Write("pics.ans/sunset.asc", "DECOY");
        door.dir().Write("pics.ans/sunset.ans", "DECOY");
        S.cat.d[4].path = "PICS.ANS\\SUNSET";
        S.cat.d[4].name = "Sunset";
        S.sel.filenum[1] = 4;
        S.sel.filenum[2] = kEndOfList;
        S.cat.permit_download = true;
        for (char c : std::string(keys)) door.line().Type(std::string(1, c), 1000);
        door.line().Type("x", 600'000);
        door.RunScreen([] { ShowAnsi(1); });
        EXPECT_EQ(door.Count("DECOY"), 0);
        EXPECT_EQ(door.Count("SUNSET"), std::string(keys) == "da" ? 2 : 1);
    }
}

TEST_F(AnsiTest, PictureInUtf8) {
    door_.dir().Write("door.cfg", "Charset UTF8\n");
    od_control.config_path = door_.dir() / "door.cfg";
    Run("\r", true);
    EXPECT_NE(Out().find("SUNSET\x1b[0m\r\n\u2588\u2588"), std::string::npos);
    EXPECT_EQ(Out().find('\xDB'), std::string::npos);
}

}  // namespace
}  // namespace door
