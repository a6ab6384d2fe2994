#include "kit/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace kit {
namespace {

using namespace std::string_literals;

std::string Data(TelnetDecoder& decoder, const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        int b = decoder.Feed(static_cast<uint8_t>(c));
        if (b >= 0) out.push_back(static_cast<char>(b));
    }
    return out;
}

TEST(TelnetDecoder, ConsumesCommandsAndKeepsData) {
    const struct {
        const char* name;
        std::string in, data;
    } kCases[] = {
        {"plain", "ab\r\n\x80", "ab\r\n\x80"},
        {"negotiation", "a\xff\xfb\x01\xff\xfd\x03\xff\xfc\x18\xff\xfe\x1fz", "az"},
        {"IAC IAC is one 0xFF", "\xff\xff\xff\xff", "\xff\xff"},
        {"two-byte commands", "a\xff\xf1\xff\xf9z", "az"},
        {"subnegotiation", "a\xff\xfa\x1f\x00\x50\xff\xff\x00\x18\xff\xf0z"s, "az"},
        {"subnegotiation never closed", "\xff\xfa\x18\x01zz\xff\xfb\x01y", "y"},
        {"option byte 0xFF", "\xff\xfd\xffz", "z"},
    };
    for (const auto& c : kCases) {
        TelnetDecoder decoder;
        EXPECT_EQ(Data(decoder, c.in), c.data) << c.name;
    }
}

TEST(TelnetDecoder, CommandSplitAcrossReads) {
    TelnetDecoder decoder;
    EXPECT_EQ(Data(decoder, "a\xff"), "a");
    EXPECT_EQ(Data(decoder, "\xfb"), "");
    EXPECT_EQ(Data(decoder, "\x01z"), "z");
}

TEST(TelnetEscape, DoublesOnlyFF) {
    EXPECT_EQ(TelnetEscape("a\xff\x00\xfe\xff\xff"s), "a\xff\xff\x00\xfe\xff\xff\xff\xff"s);
    EXPECT_EQ(TelnetEscape(""), "");
    EXPECT_EQ(TelnetEscape("\xff"), "\xff\xff");
    EXPECT_EQ(TelnetEscape("\xff"
                           "ab"),
              "\xff\xff"
              "ab");
    EXPECT_EQ(TelnetEscape("no escape"), "no escape");
}

}  // namespace
}  // namespace kit
