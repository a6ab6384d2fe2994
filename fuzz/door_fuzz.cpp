// A whole call of the door against a caller who sends anything at any
// prompt, on the fake line and clock. The first byte picks the caller's
// terminal, logging, a library with or without categories, and how long the
// caller waits before each byte (long waits reach the inactivity warning and
// the time limit); the rest is what the caller types. The call ends when the
// input is used up (the caller hangs up).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "door/lifecycle.h"
#include "door/state.h"
#include "fuzz/scratch.h"
#include "kit/fake_line.h"
#include "kit/kit.h"

namespace {

std::string Lines(int n, const std::string& word) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += word + " line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    return s;
}

void MakeLibrary(const std::string& dir, bool categories) {
    const std::string docs =
        "FOLIVOX\r\n0\r\n6\r\n4\r\nDSZ\r\n"
        "docs/long.txt\r\n`BRIGHT YELLOW`A long document\r\n10\r\n1\r\n"
        "DOCS\\SHORT.TXT\r\nShort `RED`one\r\n0\r\n2\r\n"
        "docs/pic.ans\r\nA picture\r\n10\r\n1\r\n"
        "docs/missing.txt\r\nNot there\r\n10\r\n2\r\n"
        "docs/secret.txt\r\nSysop only\r\n200\r\n1\r\n"
        "docs/tax.txt\r\nTax and rate\r\n10\r\n2\r\n";
    fuzz::WriteFile(dir + "/FOLIVOX.CFG", docs);
    if (categories) fuzz::WriteFile(dir + "/MAIN.CFG", "2\r\nFirst things\r\nSecond things\r\n");
    fuzz::WriteFile(dir + "/docs/long.txt", Lines(130, "tax") +
                                                "\x0c"
                                                "after a page break\r\n" +
                                                Lines(40, "rate"));
    fuzz::WriteFile(dir + "/docs/short.txt", "one\r\ntwo\r\n");
    fuzz::WriteFile(dir + "/docs/pic.ans",
                    "\x1b[1;31mRED\x1b[0m\r\n\x1a"
                    "SAUCE");
    fuzz::WriteFile(dir + "/docs/secret.txt", "secret\r\n");
    fuzz::WriteFile(dir + "/docs/tax.txt",
                    Lines(45, "tax rate") + std::string(200, 'x') + "\r\nend");
    fuzz::WriteFile(dir + "/folivox.hlp", Lines(25, "help"));
    fuzz::WriteFile(dir + "/title.ans", "\x1b[1;33mTITLE\x1b[0m\r\n");
    fuzz::WriteFile(dir + "/title.asc", "TITLE\r\n");
    fuzz::WriteFile(dir + "/s_on.asc", "single line on\r\n");
    fuzz::WriteFile(dir + "/s_off.asc", "single line off\r\n");
    fuzz::WriteFile(dir + "/door.cfg", "InactivityTimeout 300\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MakeLibrary(fuzz::InScratch("flat"), false);
        MakeLibrary(fuzz::InScratch("categories"), true);
        for (int a = 0; a < 2; ++a)
            fuzz::WriteFile(fuzz::InScratch(a ? "ansi/DOOR32.SYS" : "plain/DOOR32.SYS"),
                            std::string("2\n-1\n38400\nBBS\n1\nAda Lovelace\nada\n50\n60\n") +
                                (a ? "1" : "0") + "\n1\n");
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    static const int kWaitMs[] = {0, 1500, 61'000, 250'000};
    const int wait = kWaitMs[(flags >> 3) & 3];
    const std::string library = fuzz::InScratch(flags & 4 ? "categories" : "flat");
    if (chdir(library.c_str()) != 0) std::abort();
    unlink("FOLIVOX.LOG");

    kit::Reset();
    door::ResetDoor();
    auto line = std::make_unique<kit::FakeLine>();
    for (size_t i = 1; i < size; ++i) line->Type(std::string(1, static_cast<char>(data[i])), wait);
    kit::UseLine(std::move(line));
    std::vector<std::string> args = {
        "folivox", fuzz::InScratch(flags & 1 ? "ansi/DOOR32.SYS" : "plain/DOOR32.SYS")};
    if (flags & 2) args.push_back("/L");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const int code = door::RunDoor(static_cast<int>(argv.size()), argv.data());
    FUZZ_CHECK(code == kExitNormal || code == kExitCarrierLost || code == kExitTimeUp ||
               code == kExitInactivity);
    kit::Reset();
    door::ResetDoor();
    return 0;
}
