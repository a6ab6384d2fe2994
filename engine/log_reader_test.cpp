// The log tally against reading the log line by line as a text stream does,
// on logs the writer leaves and on logs edited by hand.
#include "engine/log_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine_test_params.h"
#include "engine/engine_test_support.h"
#include "platform/test_dir.h"

namespace engine {
namespace {

// Each case runs on the widest and the portable loops.
class LogTallyTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { UseBaselineLogLoops(GetParam()); }
    void TearDown() override { UseBaselineLogLoops(false); }
    LogTally Tally(const std::string& log, int64_t length = -1) {
        dir_.Write("FOLIVOX.LOG", log);
        dosfs::ExclusiveFile f;
        EXPECT_EQ(f.Open(dir_ / "FOLIVOX.LOG", false), dosfs::OpenError::kNone);
        return TallyLog(f, length < 0 ? static_cast<int64_t>(log.size()) : length);
    }
    void ExpectSame(const LogTally& got, const LogTally& want, const std::string& what) {
        for (int k = 0; k < kLogTexts; ++k)
            EXPECT_EQ(got.counts[k], want.counts[k]) << kPromisedWords[k] << ", " << what;
        EXPECT_EQ(got.lines, want.lines) << what;
        EXPECT_EQ(got.first_date, want.first_date) << what;
        EXPECT_EQ(got.last_entry_date, want.last_entry_date) << what;
    }
    TestDir dir_;
};

std::string Line(const std::string& date, const std::string& text) {
    return date + " 14:05 " + text + "\r\n";
}

TEST_P(LogTallyTest, CountsAndDatesOfTheWritersLines) {
    struct Case {
        const char* what;
        std::string log;
        std::vector<int64_t> counts;  // entries, views, searches, Find All, downloads
        const char* first;
        const char* last_entry;
    } cases[] = {
        {"three calls",
         Line("3\\7\\1996", "Ada entered door") + Line("3\\7\\1996", "Ada exited door") +
             Line("3\\8\\1996", "Bob entered door") + Line("3\\8\\1996", "Bob exited door") +
             Line("12\\21\\1996", "Cy entered door") + Line("12\\21\\1996", "Cy exited door"),
         {3, 0, 0, 0, 0},
         "3\\7\\1996",
         "12\\21\\1996"},
        {"one call, two views and a search",
         Line("3\\7\\1996", "Ada entered door") + Line("3\\7\\1996", "Ada viewed Tax rules") +
             Line("3\\7\\1996", "Ada viewed Rates") + Line("3\\7\\1996", "Ada searched for TAX") +
             Line("3\\7\\1996", "Ada exited door"),
         {1, 2, 1, 0, 0},
         "3\\7\\1996",
         "3\\7\\1996"},
        {"a Find All counts once under Find All and once under searches",
         Line("3\\7\\1996", "Ada searched all files via Find All") +
             Line("3\\7\\1996", "Ada searched for TAX") +
             Line("3\\7\\1996", "Ada downloaded Rates") +
             Line("3\\7\\1996", "Error: Rates not found"),
         {0, 0, 1, 1, 1},
         "3\\7\\1996",
         "3\\7\\1996"},
        {"a title holding other texts counts under each, once",
         Line("3\\7\\1996", "Ada viewed What I downloaded and viewed"),
         {0, 1, 0, 0, 1},
         "3\\7\\1996",
         "3\\7\\1996"},
        {"case matters",
         Line("1\\1\\2000", "ENTERED DOOR Viewed find all"),
         {0, 0, 0, 0, 0},
         "1\\1\\2000",
         "1\\1\\2000"},
        {"empty log", "", {0, 0, 0, 0, 0}, "", ""},
        {"last line without a line end",
         "1\\2\\1999  9:30 Ada entered door",
         {1, 0, 0, 0, 0},
         "1\\2\\1999",
         "1\\2\\1999"},
        {"a line longer than a buffer is one line",
         "1\\2\\1999 " + std::string(300, 'x') + " viewed " + std::string(200, 'y') +
             " viewed\r\nnext viewed\r\n",
         {0, 2, 0, 0, 0},
         "1\\2\\1999",
         "1\\2\\1999"},
        {"a carriage return inside a text is dropped",
         "5\\5\\2005 Ada entered\r door\r\r\n",
         {1, 0, 0, 0, 0},
         "5\\5\\2005",
         "5\\5\\2005"},
        {"Ctrl-Z ends the log",
         Line("3\\7\\1996", "Ada entered door") + "\x1a" + Line("4\\7\\1996", "Bob entered door"),
         {1, 0, 0, 0, 0},
         "3\\7\\1996",
         "3\\7\\1996"},
        {"a first line without blanks is its own date",
         "nodate\r\n",
         {0, 0, 0, 0, 0},
         "nodate",
         "nodate"},
    };
    for (const Case& c : cases) {
        const LogTally t = Tally(c.log);
        for (int k = 0; k < kLogTexts; ++k)
            EXPECT_EQ(t.counts[k], c.counts[static_cast<size_t>(k)])
                << c.what << ": " << kPromisedWords[k];
        EXPECT_EQ(t.first_date, c.first) << c.what;
        EXPECT_EQ(t.last_entry_date, c.last_entry) << c.what;
        ExpectSame(t, ReadLineByLine(c.log), c.what);
    }
}

TEST_P(LogTallyTest, CountsPastSixteenBits) {
    std::string log;
    for (int i = 0; i < 40000; ++i) log += "3\\7\\1996 14:05 A entered door\r\n";
    EXPECT_EQ(Tally(log).counts[kEnteredDoor], 40000);
}

TEST_P(LogTallyTest, ReadsOnlyUpToTheNotedLength) {
    const std::string log =
        Line("3\\7\\1996", "Ada entered door") + Line("4\\7\\1996", "Bob entered door");
    const LogTally t = Tally(log, static_cast<int64_t>(log.size() / 2 + 5));
    EXPECT_EQ(t.counts[kEnteredDoor], 1);
    EXPECT_EQ(t.last_entry_date, "3\\7\\1996");
}

// Logs of every awkward shape, several blocks long, so that texts, dates
// and lines fall across block ends.
std::string RandomLog(std::mt19937& rng, size_t bytes) {
    static const char* kPieces[] = {
        "entered door",       "viewed", "searched for", "Find All", "downloaded",   "exited door",
        "Error: x not found", "ed",     "entered",      " door",    "Find",         "wed",
        "searched",           "loaded", "xx",           " ",        "12\\21\\1996", "\t"};
    std::string log;
    while (log.size() < bytes) {
        const int shape = static_cast<int>(rng() % 20);
        if (shape == 0) log += std::string(rng() % 400, 'q');  // long lines
        if (shape == 1) log += std::string(1, static_cast<char>(rng() % 32));
        for (int n = static_cast<int>(rng() % 6); n > 0; --n) {
            std::string piece = kPieces[rng() % std::size(kPieces)];
            if (rng() % 25 == 0 && piece.size() > 2)
                piece.insert(1 + rng() % (piece.size() - 1), "\r");
            log += piece;
        }
        switch (rng() % 8) {
            case 0:
                log += "\n";
                break;
            case 1:
                log += "\r\r\n";
                break;
            case 2:
                break;
            default:
                log += "\r\n";
                break;
        }
    }
    if (rng() % 4 == 0) log.insert(rng() % log.size(), "\x1a");
    return log;
}

TEST_P(LogTallyTest, AgreesWithReadingLineByLine) {
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        const size_t size = round % 4 == 0 ? 600'000 : 2000 + rng() % 50'000;
        const std::string log = RandomLog(rng, size);
        ExpectSame(Tally(log), ReadLineByLine(log), "round " + std::to_string(round));
    }
}

// Each text placed across the end of the first block, at every shift.
TEST_P(LogTallyTest, TextsAcrossTheBlockEnd) {
    constexpr size_t kBlock = 128 * 1024;
    for (int k = 0; k < kLogTexts; ++k) {
        const std::string word = kPromisedWords[k];
        for (size_t shift = 0; shift <= word.size() + 1; ++shift) {
            std::string log;
            while (log.size() < kBlock - 300) log += "1\\1\\1990 12:00 filler line\r\n";
            log += "9\\9\\1999 12:00 ";
            log.resize(kBlock - shift, 'z');
            log += word + " tail\r\n2\\2\\2002 end\r\n";
            ExpectSame(Tally(log), ReadLineByLine(log), word + " shift " + std::to_string(shift));
        }
    }
}

// A carriage return that a text stream drops from inside a text, placed
// just past the 64 bytes that hold the start of the text.
TEST_P(LogTallyTest, CarriageReturnInsideATextAfterWhereItStarts) {
    for (int k = 0; k < kLogTexts; ++k) {
        const std::string word = kPromisedWords[k];
        for (size_t cut = 1; cut < word.size(); ++cut) {
            for (size_t start = 40; start < 72; ++start) {
                std::string log(start, 'z');
                log += word.substr(0, cut) + "\r" + word.substr(cut) + "\r\n";
                const LogTally got = Tally(log);
                EXPECT_EQ(got.counts[k], 1) << word << " cut " << cut << " start " << start;
                ExpectSame(got, ReadLineByLine(log), word + " cut " + std::to_string(cut));
            }
        }
    }
}

// A text whose "ed" is the first byte of a 64-byte stretch, after a
// stretch with no, one or two other candidates, and what may follow it
// there: a Ctrl-Z, a dropped carriage return, the same text again in the
// same line or in the next.
TEST_P(LogTallyTest, TextsWhoseEdStartsAStretch) {
    const struct {
        const char* word;
        size_t e;  // where its "ed" starts
    } words[] = {{"entered door", 5}, {"viewed", 4}, {"searched for", 6}, {"downloaded", 8}};
    const char* fillers[] = {"", "xed", "xed zed", "a\r\nxed"};
    for (const auto& w : words) {
        const std::string word = w.word;
        const std::string tails[] = {" tail\r\n", "\x1a after\r\n", "\rx\r\n", " " + word + "\r\n",
                                     "\r\n" + word + "\r\n"};
        for (const char* filler : fillers) {
            for (size_t ed = 62; ed <= 66; ++ed) {
                for (const std::string& tail : tails) {
                    std::string log = filler;
                    log.resize(ed - w.e, 'z');
                    log += word + tail;
                    ExpectSame(Tally(log), ReadLineByLine(log),
                               word + " ed at " + std::to_string(ed));
                }
            }
        }
    }
}

// A line holding a text twice, where the scan stops between the two and
// resumes: at a dropped carriage return, or at the end of a block (the line
// carried into the next or, longer than the carry, not). It counts once.
TEST_P(LogTallyTest, ATextTwiceInALineAcrossAResumedScan) {
    constexpr size_t kBlock = 128 * 1024;
    for (int k = 0; k < kLogTexts; ++k) {
        const std::string word = kPromisedWords[k];
        for (size_t gap : {size_t{3}, size_t{40}, size_t{70}, size_t{300}}) {
            for (size_t start : {size_t{10}, size_t{60}, kBlock - 30, kBlock - 100, kBlock - 400}) {
                for (const char* between : {"x\ry", "xy", "\x1a"}) {
                    std::string log;
                    while (log.size() + 40 < start) log += "1\\1\\1990 12:00 filler line\r\n";
                    log.resize(start, 'z');
                    log += word + std::string(gap, 'q') + between + word + "\r\n" + word + "\r\n";
                    ExpectSame(
                        Tally(log), ReadLineByLine(log),
                        word + " gap " + std::to_string(gap) + " start " + std::to_string(start));
                }
            }
        }
    }
}

// What lies in memory before a block's data is no part of the log: here a
// "download" left there from an earlier block, just before a line that
// starts with "ed".
TEST_P(LogTallyTest, NothingBeforeTheBlockIsRead) {
    constexpr size_t kBlock = 128 * 1024;
    std::string log;
    auto fill_to = [&log](size_t end) {
        while (log.size() + 30 < end) log += "1\\1\\1990 12:00 filler line\r\n";
        log += std::string(end - log.size() - 2, 'y') + "\r\n";
    };
    fill_to(kBlock - 18);
    log += "download" + std::string(10, 'x') +
           " rest of the line\r\n";  // the last 18 bytes of block 1
    fill_to(2 * kBlock - 10);
    log += "ed" + std::string(8, 'x') + " more\r\n";  // the last 10 of block 2
    log += "2\\2\\2002 end\r\n";
    ASSERT_EQ(log.substr(2 * kBlock - 10, 2), "ed");
    const LogTally t = Tally(log);
    EXPECT_EQ(t.counts[kDownloaded], 0);
    ExpectSame(t, ReadLineByLine(log), "stale bytes");
}

// A call that ends during the tally (the service throws) ends it there:
// the throw reaches the caller and no more is read.
TEST(LogTallyService, AnEndedCallStopsTheTally) {
    TestDir dir;
    std::string log;
    while (log.size() < (8u << 20)) log += "3\\7\\1996 14:05 Ada entered door\r\n";
    dir.Write("FOLIVOX.LOG", log);
    dosfs::ExclusiveFile f;
    ASSERT_EQ(f.Open(dir / "FOLIVOX.LOG", false), dosfs::OpenError::kNone);
    int served = 0;
    EXPECT_THROW(TallyLog(f, static_cast<int64_t>(log.size()),
                          [&served] {
                              if (++served == 2) throw std::runtime_error("carrier lost");
                          }),
                 std::runtime_error);
    EXPECT_EQ(served, 2);
}

INSTANTIATE_TEST_SUITE_P(Loops, LogTallyTest, EveryLoops(), LoopsName);

}  // namespace
}  // namespace engine
