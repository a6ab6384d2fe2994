/*
 * Checks the two steps in the order the driver runs them: words are parsed into a request, and the
 * request becomes an lrzsz command. Words and Join convert between lines and word lists so that
 * cases can be written as plain text. This works only for names without spaces, so the test with
 * such a name passes its list directly.
 */
#include "driver/send_command.h"

#include <gtest/gtest.h>

#include <sstream>

namespace driver {
namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& w : v) s += (s.empty() ? "" : " ") + w;
    return s;
}

// Every command form a door writes, with what lrzsz is asked to do.
TEST(SendCommand, DoorFormsGiveTheLrzszSender) {
    const struct {
        const char* words;
        const char* lrzsz;
    } cases[] = {
        {"port 1 handshake on sx DOCS/TAX.TXT", "sx -q -- DOCS/TAX.TXT"},
        {"port 1 handshake on sc a.txt", "sx -q -- a.txt"},
        {"port 1 handshake on sx -k a.txt", "sx -q -k -- a.txt"},
        {"port 2 handshake both sb a.txt", "sb -q -k -- a.txt"},
        {"port 2 handshake on sz a.txt", "sz -q -e -- a.txt"},
        {"1 sz a.txt", "sz -q -e -- a.txt"},                       // FDSZ's bare port number
        {"pB19200 pF sz a.txt b.txt", "sz -q -e -- a.txt b.txt"},  // anything DSZ.CFG holds
        {"SZ a.txt", "sz -q -e -- a.txt"},
        {"sb -k a.txt", "sb -q -k -- a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        SendRequest r;
        // ASSERT_EQ leaves the test at the first failed parse, so LrzszCommand is not run on an
        // incomplete request.
        ASSERT_EQ(ParseSendCommand(Words(c.words), r), "");
        EXPECT_EQ(Join(LrzszCommand(r)), c.lrzsz);
    }
}

TEST(SendCommand, FileNamesArriveWhole) {
    SendRequest r;
    // Spaces and shell characters must come out as one unchanged argument, not split or expanded.
    ASSERT_EQ(ParseSendCommand({"port", "1", "sz", "my doc; rm -rf $HOME `x`.txt"}, r), "");
    const std::vector<std::string> cmd = LrzszCommand(r);
    EXPECT_EQ(cmd.back(), "my doc; rm -rf $HOME `x`.txt");
    EXPECT_EQ(cmd[cmd.size() - 2], "--");
}

TEST(SendCommand, Refusals) {
    // In turn: no words, no send command, no file, an unknown letter, two files for XModem.
    for (const char* words :
         {"", "port 1 handshake on", "port 1 sz", "sq a.txt", "sx a.txt b.txt"}) {
        SCOPED_TRACE(words);
        SendRequest r;
        EXPECT_NE(ParseSendCommand(Words(words), r), "");
    }
}

}  // namespace
}  // namespace driver
