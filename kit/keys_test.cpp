#include "kit/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kit {
namespace {

constexpr int kDelay = KeyDecoder::kEscapeDelayMs;

// One read from the caller, then wait_ms of silence (0 = none reported).
struct Chunk {
    std::string bytes;
    int wait_ms = 0;
};

struct KeyCase {
    const char* name;
    std::vector<Chunk> input;
    std::vector<int> keys;
};

std::vector<int> Decode(KeyDecoder& decoder, const std::vector<Chunk>& input) {
    std::vector<int> out;
    for (const Chunk& chunk : input) {
        for (char c : chunk.bytes) decoder.Feed(static_cast<uint8_t>(c), out);
        if (chunk.wait_ms > 0) decoder.Timeout(chunk.wait_ms, out);
    }
    return out;
}

const std::string kEsc = "\x1b";
const std::string kEndlessCsi = kEsc + "[" + std::string(200, '1');

const KeyCase kCases[] = {
    {"plain and high bytes", {{"aZ~ \x01\x80\xb0\xff"}}, {'a', 'Z', '~', ' ', 1, 0x80, 0xb0, 0xff}},
    {"CR", {{"\rx"}}, {kKeyEnter, 'x'}},
    {"LF alone", {{"\nx"}}, {kKeyEnter, 'x'}},
    {"CR LF is one Enter", {{"\r\nx"}}, {kKeyEnter, 'x'}},
    {"CR NUL is one Enter", {{std::string("\r\0x", 3)}}, {kKeyEnter, 'x'}},
    {"CR LF split across reads", {{"\r", kDelay - 1}, {"\n"}}, {kKeyEnter}},
    {"CR, silence, then LF is two Enters", {{"\r", kDelay}, {"\n"}}, {kKeyEnter, kKeyEnter}},
    {"CR CR is two Enters", {{"\r\r\n"}}, {kKeyEnter, kKeyEnter}},
    {"LF CR LF", {{"\n\r\n"}}, {kKeyEnter, kKeyEnter}},
    {"lone NUL dropped", {{std::string("a\0b", 3)}}, {'a', 'b'}},
    {"backspaces", {{"\x08\x7f"}}, {kKeyBackspace, kKeyBackspace}},

    {"UTF-8 letters are their code page 437 keys",
     {{"caf\xC3\xA9 \xC3\x9C\xE2\x96\x91"}},
     {'c', 'a', 'f', 0x82, ' ', 0x9A, 0xB0}},
    {"UTF-8 that code page 437 lacks is no key",
     {{"a\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80"
       "b"}},
     {'a', 'b'}},
    {"a UTF-8 sequence split across reads", {{"\xC3", kDelay - 1}, {"\xA9"}}, {0x82}},
    {"a lead byte alone is a key after the delay", {{"\xC3", kDelay}, {"\xA9"}}, {0xC3, 0xA9}},
    {"a lead byte then no continuation",
     {{"\xC3x\xE2\x94" + std::string("\x1b[A")}},
     {0xC3, 'x', 0xE2, 0x94, kKeyUp}},

    {"lone ESC waits for the delay", {{kEsc, kDelay - 1}}, {}},
    {"lone ESC after the delay", {{kEsc, kDelay}, {"a"}}, {kKeyEscape, 'a'}},
    {"ESC then a letter", {{kEsc + "x"}}, {kKeyEscape, 'x'}},
    {"ESC then CR LF", {{kEsc + "\r\n"}}, {kKeyEscape, kKeyEnter}},
    {"ESC ESC then an arrow", {{kEsc + kEsc + "[A"}}, {kKeyEscape, kKeyUp}},

    {"CSI arrows",
     {{kEsc + "[A" + kEsc + "[B" + kEsc + "[C" + kEsc + "[D"}},
     {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
    {"SS3 arrows", {{kEsc + "OA" + kEsc + "OD"}}, {kKeyUp, kKeyLeft}},
    {"arrow split after ESC", {{kEsc, kDelay - 1}, {"[A"}}, {kKeyUp}},
    {"arrow split after [", {{kEsc + "[", kDelay - 1}, {"Bq"}}, {kKeyDown, 'q'}},
    {"modified arrow", {{kEsc + "[1;5C"}}, {kKeyRight}},
    {"home and end forms",
     {{kEsc + "[H" + kEsc + "[F" + kEsc + "OH" + kEsc + "OF" + kEsc + "[1~" + kEsc + "[4~" + kEsc +
       "[7~" + kEsc + "[8~" + kEsc + "[K"}},
     {kKeyHome, kKeyEnd, kKeyHome, kKeyEnd, kKeyHome, kKeyEnd, kKeyHome, kKeyEnd, kKeyEnd}},
    {"editing and page keys",
     {{kEsc + "[2~" + kEsc + "[3~" + kEsc + "[5~" + kEsc + "[6~" + kEsc + "[@" + kEsc + "[V" +
       kEsc + "[U"}},
     {kKeyInsert, kKeyDelete, kKeyPageUp, kKeyPageDown, kKeyInsert, kKeyPageUp, kKeyPageDown}},
    {"F1 forms: xterm, linux console, rxvt, modified",
     {{kEsc + "OP" + kEsc + "[[A" + kEsc + "[11~" + kEsc + "[1;2P" + kEsc + "[11^"}},
     {kKeyF1, kKeyF1, kKeyF1, kKeyF1, kKeyF1}},
    {"linux console F5", {{kEsc + "[[E"}}, {kKeyF1 + 4}},
    {"vt100 F5-F10",
     {{kEsc + "Ot" + kEsc + "Ou" + kEsc + "Ov" + kEsc + "Ol" + kEsc + "Ow" + kEsc + "Ox"}},
     {kKeyF1 + 4, kKeyF1 + 5, kKeyF1 + 6, kKeyF1 + 7, kKeyF1 + 8, kKeyF1 + 9}},
    {"xterm F5-F12",
     {{kEsc + "[15~" + kEsc + "[17~" + kEsc + "[21~" + kEsc + "[23~" + kEsc + "[24;5~"}},
     {kKeyF1 + 4, kKeyF1 + 5, kKeyF1 + 9, kKeyF1 + 10, kKeyF12}},
    {"rxvt shifted F11", {{kEsc + "[23$x"}}, {kKeyF1 + 10, 'x'}},

    {"unknown sequences leak nothing",
     {{kEsc + "[99~" + kEsc + "[?1;2c" + kEsc + "[24;80R" + kEsc + "Oz" + kEsc + "[Z" + "k"}},
     {kKeyUnknown, kKeyUnknown, kKeyUnknown, kKeyUnknown, kKeyUnknown, 'k'}},
    {"sequence cut by a control byte", {{kEsc + "[12\r"}}, {kKeyUnknown, kKeyEnter}},
    {"sequence cut by a high byte", {{kEsc + "[\xb0"}}, {kKeyUnknown, 0xb0}},
    {"unfinished sequence after the delay", {{kEsc + "[1;", kDelay}, {"z"}}, {kKeyUnknown, 'z'}},
    {"endless CSI is one unknown key", {{kEndlessCsi + "Az"}}, {kKeyUnknown, 'z'}},
    {"endless CSI ended by silence", {{kEndlessCsi, kDelay}, {"z"}}, {kKeyUnknown, 'z'}},
};

TEST(KeyDecoder, DecodesTable) {
    for (const KeyCase& c : kCases) {
        KeyDecoder decoder;
        EXPECT_EQ(Decode(decoder, c.input), c.keys) << c.name;
    }
}

TEST(KeyDecoder, PendingOnlyInsideSequences) {
    KeyDecoder decoder;
    std::vector<int> out;
    EXPECT_FALSE(decoder.Pending());
    decoder.Feed('\r', out);
    EXPECT_FALSE(decoder.Pending());  // the Enter is already out
    decoder.Feed(0x1b, out);
    EXPECT_TRUE(decoder.Pending());
    decoder.Feed('[', out);
    EXPECT_TRUE(decoder.Pending());
    decoder.Reset();
    EXPECT_FALSE(decoder.Pending());
    decoder.Feed('A', out);
    EXPECT_EQ(out, (std::vector<int>{kKeyEnter, 'A'}));
}

}  // namespace
}  // namespace kit
