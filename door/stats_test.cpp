// The statistics screen and the file properties list against a scripted
// caller, and the count of a log that other nodes keep writing.
#include "door/stats.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "door/door_test_support.h"
#include "door/loader.h"
#include "door/state.h"

namespace door {

using engine::kLogTexts;
using engine::kLogTextWords;
using engine::LogTally;

namespace {

// One log line in the shape the count reads: date, time, text, CR and LF. The time is fixed
// because no figure depends on it.
std::string Line(const std::string& date, const std::string& text) {
    return date + " 14:05 " + text + "\r\n";
}

// Three entries and one viewing, with no search or download, so the expected figures are 3, 1, 0,
// 0 and 0. The exits must add to none of them.
const std::string kThreeCalls =
    Line("3\\7\\1996", "Ada entered door") + Line("3\\7\\1996", "Ada exited door") +
    Line("3\\8\\1996", "Bob entered door") + Line("3\\8\\1996", "Bob viewed Rates") +
    Line("3\\8\\1996", "Bob exited door") + Line("12\\21\\1996", "Cy entered door") +
    Line("12\\21\\1996", "Cy exited door");

const char kPrompt[] = "[F]ile Properties,  [M]ain category menu...";

// The keys come after a second, for the menu prompt; the x follows much later. Logging is set
// inside the screen function, just before Doorstats reads it.
int ShowStats(DoorFixture& door, const std::string& keys, bool logging = true) {
    door.line().Type(keys, 1000).Type("x", 600'000);
    return door.RunScreen([logging] {
        S.session.logging = logging;
        Doorstats();
    });
}

// Label and dots are given apart so that a wrong number of dots is easy to spot. Together they
// fill 33 columns in each row, which puts the values in column 34.
std::string Figure(const std::string& label, const std::string& dots, const std::string& value) {
    return label + dots + value;
}

TEST(DoorStatistics, FiguresFromTheLog) {
    for (bool logging : {true, false}) {
        SCOPED_TRACE(logging ? "logging on" : "logging off, the log still counted");
        DoorFixture door;
        door.dir().Write("FOLIVOX.LOG", kThreeCalls);
        EXPECT_EQ(ShowStats(door, "m", logging), -1);
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(1), std::string(22, ' ') + "*** Quillorvane Text Door Stats ***");
        EXPECT_EQ(s.AttrAt(1, 1), 0x1E);
        // The logging row is the only one that differs between the two rounds; the figures come
        // from the log in both.
        EXPECT_EQ(s.Row(2),
                  Figure("Logging is currently", ".............", logging ? "ON" : "OFF"));
        EXPECT_EQ(s.Row(3), Figure("First logged entry into door", ".....", "3\\7\\1996"));
        EXPECT_EQ(s.Row(4), Figure("Last logged entry into door", "......", "12\\21\\1996"));
        EXPECT_EQ(s.Row(5), "");
        EXPECT_EQ(s.Row(6), Figure("Logged entries into door", ".........", "3"));
        EXPECT_EQ(s.Row(7), Figure("Number of files viewed", "...........", "1"));
        EXPECT_EQ(s.Row(8), Figure("Searches performed", "...............", "0"));
        EXPECT_EQ(s.Row(9), Figure("Find All searches performed", "......", "0"));
        EXPECT_EQ(s.Row(10), Figure("Files downloaded", ".................", "0"));
        EXPECT_EQ(s.Row(12), kPrompt);
        // The label of row 6 has 24 characters, so column 25 is its first dot and column 34 its
        // figure: one sample from each of the three colours.
        EXPECT_EQ(s.AttrAt(6, 1), 0x0E);   // label
        EXPECT_EQ(s.AttrAt(6, 25), 0x03);  // dots
        EXPECT_EQ(s.AttrAt(6, 34), 0x0B);  // figure
        EXPECT_EQ(s.AttrAt(12, 2), 0x0C);
        // The caller typed a small m; the stored answer is the capital.
        EXPECT_EQ(S.sel.response, 'M');
    }
}

// The first three cases replace the figures with one red line. The empty log is a readable log, so
// its figures appear with blank dates and zeros.
TEST(DoorStatistics, LogsThatGiveNoFigures) {
    struct Case {
        const char* what;
        int make;  // 0 none, 1 empty file, 2 a directory in its place, 3 a pipe
        std::string row3, row4;
        int row3_attr;
    } cases[] = {
        {"no log", 0, "There is no current log file!", "", 0x0C},
        {"a log that cannot be read", 2, "The log file cannot be read!", "", 0x0C},
        {"a pipe that no one writes, not waited on", 3, "The log file cannot be read!", "", 0x0C},
        {"an empty log", 1, "First logged entry into door.....",
         "Last logged entry into door......", 0x0E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorFixture door;
        if (c.make == 1) door.dir().Write("FOLIVOX.LOG", "");
        if (c.make == 2) std::filesystem::create_directory(door.dir() / "FOLIVOX.LOG");
        if (c.make == 3) {
            // The owner may read and write this pipe, so its being refused comes from the kind of
            // file and not from its permissions.
            ASSERT_EQ(mkfifo((door.dir() / "FOLIVOX.LOG").c_str(), 0600), 0);
        }
        ShowStats(door, "m");
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(3), c.row3);
        EXPECT_EQ(s.AttrAt(3, 1), c.row3_attr);
        EXPECT_EQ(s.Row(4), c.row4);
        if (c.make == 1) {
            EXPECT_EQ(s.Row(6), "Logged entries into door.........0");
        }
        // With figures the last one is on row 10 and the prompt on row 12, after a blank row. With
        // a message on row 3 the same spacing gives row 5.
        EXPECT_EQ(s.Row(c.make == 1 ? 12 : 5), kPrompt);
    }
}

TEST(DoorStatistics, PlainCallerGetsTheSameLines) {
    DoorFixture door(false);
    door.dir().Write("FOLIVOX.LOG", kThreeCalls);
    ShowStats(door, "m");
    // The colour names in the door's texts must leave no escape sequence behind for a caller
    // without ANSI.
    EXPECT_EQ(door.line().output.find('\x1b'), std::string::npos);
    EXPECT_NE(door.line().output.find("Last logged entry into door......12\\21\\1996\n\r\n\r"),
              std::string::npos);
    EXPECT_NE(
        door.line().output.find("Files downloaded.................0\n\r\n\r[F]ile Properties"),
        std::string::npos);
}

// A damaged or hand-edited log must not drive the caller's terminal: its
// date fields are shown blanked as typed text is.
TEST(DoorStatistics, DatesFromAHostileLogAreShownBlanked) {
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI caller" : "plain caller");
        DoorFixture door(ansi);
        // The first and the last entry carry escape sequences, a bell and backspaces where the
        // date belongs. The ordinary line between them must not become either of the two dates
        // shown.
        door.dir().Write("FOLIVOX.LOG", "\033[2J\033]0;EVIL\007\033[31mX entered door\r\n" +
                                            Line("3\\8\\1996", "Bob entered door") +
                                            "\033[1;1HY\b\b entered door\r\n");
        ShowStats(door, "m");
        const std::string& out = door.line().output;
        const size_t first = out.find("First logged entry into door");
        const size_t prompt = out.find("ile Properties,");
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(prompt, std::string::npos);
        // The search is kept to the stretch between the first figure and the prompt, because the
        // rest of an ANSI screen may rightly contain sequences such as the one that clears it.
        const std::string figures = out.substr(first, prompt - first);
        // The door's own colours put escape characters among the figures for an ANSI caller, so
        // particular sequences are looked for. A plain caller's figures may contain no escape at
        // all.
        for (const char* seq : {"\x1b]", "\x07", "\b", "\x1b[2J", "\x1b[1;1H"})
            EXPECT_EQ(figures.find(seq), std::string::npos) << seq + 1;
        if (!ansi) {
            EXPECT_EQ(figures.find('\x1b'), std::string::npos);
            continue;
        }
        const kit::ScreenModel& s = door.screen();
        EXPECT_EQ(s.Row(1), std::string(22, ' ') + "*** Quillorvane Text Door Stats ***");
        // Each control character becomes one blank and the printable rest stays: the bell and the
        // escape after EVIL make the two blanks there.
        EXPECT_EQ(s.Row(3), Figure("First logged entry into door", ".....", " [2J ]0;EVIL  [31mX"));
        EXPECT_EQ(s.Row(4), Figure("Last logged entry into door", "......", " [1;1HY"));
        // Still the colour of a figure: the colour change written in the log had no effect.
        EXPECT_EQ(s.AttrAt(3, 40), 0x0B);
    }
}

TEST(DoorStatistics, LogHeldByAnotherNodeLeavesTheFiguresOut) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.LOG", kThreeCalls);
    // Stays open until the test ends, so the door finds the log in use at every attempt.
    dosfs::ExclusiveFile other;
    ASSERT_EQ(other.Open(door.dir() / "FOLIVOX.LOG", true), dosfs::OpenError::kNone);
    // The answer arrives at 7000 ms, past the five seconds the door spends waiting for the log.
    door.line().Type("m", 7000).Type("x", 600'000);  // after the wait
    door.RunScreen([] { Doorstats(); });
    // Five seconds in steps of 100 ms make about 50 pauses. Far fewer would mean giving up early,
    // and far more a wait beyond the limit.
    EXPECT_GT(door.line().pauses.size(), 45u);  // retried, not spun
    EXPECT_LT(door.line().pauses.size(), 55u);
    const kit::ScreenModel& s = door.screen();
    EXPECT_EQ(s.Row(3), "");
    EXPECT_EQ(s.Row(4), kPrompt);      // under the title, whatever the spinner did
    EXPECT_NE(door.Count("\xDD"), 0);  // the spinner turned meanwhile
}

// A caller on the real clock; each time the call is serviced, the line
// looks whether another node could take the log now, and takes its time.
class ProbeLine final : public kit::Line {
  public:
    ProbeLine(std::string log, int service_ms) : log_(std::move(log)), service_ms_(service_ms) {}
    void Write(const char*, size_t) override {}
    void Flush() override {}
    // A timeout of 0 is a poll made while the call is serviced, and this is where the log is
    // probed. Any other timeout is a wait for a key and gets an m, so that no prompt can hang the
    // test.
    int ReadByte(int timeout_ms) override {
        if (timeout_ms != 0) return 'm';
        dosfs::ExclusiveFile probe;
        ++probes;
        if (probe.Open(log_, false) == dosfs::OpenError::kNone) ++free;
        // Closed before the sleep: a probe that kept the log would itself hold up the writers
        // whose waiting is measured.
        probe.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(service_ms_));
        return kit::kNoByte;
    }
    bool CarrierLost() override { return false; }
    // Real time, as the other nodes are real processes and a scripted clock would not move with
    // them.
    int64_t MonotonicMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::tm LocalTime() override { return {}; }
    void Pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    kit::SpawnResult Spawn(const std::vector<std::string>&, const kit::SpawnWatch&) override {
        return {};
    }
    // free counts the probes that got the log. It equals probes exactly when the log was available
    // at each look.
    int probes = 0, free = 0;

  private:
    std::string log_;
    int service_ms_;
};

// The door's kit on a ProbeLine, in a scratch directory.
class ProbeFixture {
  public:
    // The session file has to exist and info_path has to name it before od_init runs. The change
    // of directory is needed because CountLog opens the log by its bare name.
    explicit ProbeFixture(int service_ms) {
        kit::FreshKit();
        ResetDoor();
        dir_.Write("DOOR32.SYS", kit::Door32(true));
        auto line = std::make_unique<ProbeLine>(dir_ / "FOLIVOX.LOG", service_ms);
        // Kept before the line is moved into the kit, so that the tests can still read its
        // counters.
        line_ = line.get();
        kit::UseLine(std::move(line));
        od_control.info_path = dir_ / "DOOR32.SYS";
        od_init();
        char cwd[4096];
        // Remembered for the destructor; if the directory cannot be told, the fixture stays where
        // it is.
        old_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
        [[maybe_unused]] int rc = chdir(dir_.path().c_str());
    }
    // Leaves the scratch directory first; dir_ is a member and is destroyed after this body has
    // run.
    ~ProbeFixture() {
        [[maybe_unused]] int rc = chdir(old_.c_str());
        kit::Reset();
        ResetDoor();
    }
    const TestDir& dir() const { return dir_; }
    ProbeLine& line() { return *line_; }

  private:
    TestDir dir_;
    ProbeLine* line_ = nullptr;
    std::string old_;
};

// Whole lines until at least bytes are reached, entries and viewings in turn. The same argument
// gives the same text, so a test can build it again to learn its length.
std::string Filler(size_t bytes) {
    std::string log;
    for (int i = 0; log.size() < bytes; ++i)
        log += Line("3\\7\\1996", i % 2 ? "Ada viewed Rates" : "Ada entered door");
    return log;
}

TEST(DoorStatistics, OtherNodesCanWriteWhileTheLogIsCounted) {
    ProbeFixture door(0);
    // 3 MiB, enough for the count to service the call while it is still reading.
    door.dir().Write("FOLIVOX.LOG", Filler(3 << 20));
    LogTally t;
    ASSERT_EQ(CountLog(t), LogState::kCounted);
    // Without this check the next one would pass with 0 equal to 0 if the call had never been
    // serviced.
    EXPECT_GT(door.line().probes, 0);
    EXPECT_EQ(door.line().free, door.line().probes);
}

// Steps on by one character after a match, so overlapping matches would count as well; the words
// searched for here cannot overlap themselves.
int Occurrences(const std::string& s, const std::string& word) {
    int n = 0;
    for (size_t at = s.find(word); at != std::string::npos; at = s.find(word, at + 1)) ++n;
    return n;
}

// Sixteen nodes append 500 lines each, taking the lock as the log writer
// does, while the statistics are counted again and again on a call that is
// slow to service: no line is lost or torn, each count is that of the
// lines present when it started, and no writer waits for the counting.
TEST(DoorStatistics, CountsWhileSixteenNodesAppend) {
    constexpr int kNodes = 16, kLines = 500;
    // Each text contains at most one of the words counted at the end. The Find All text has
    // "searched all", not "searched for", so it adds to one figure only, and the exit text adds to
    // none.
    const char* kTexts[] = {"entered door",     "viewed Rates",
                            "searched for TAX", "searched all files via Find All",
                            "downloaded Rates", "exited door"};
    ProbeFixture door(200);  // a count services the call twice, 200 ms each time
    const std::string log = door.dir() / "FOLIVOX.LOG";
    door.dir().Write("FOLIVOX.LOG", Filler(2 << 20));

    std::vector<pid_t> nodes;
    for (int n = 0; n < kNodes; ++n) {
        const pid_t pid = fork();
        if (pid == 0) {
            int64_t longest_us = 0;
            for (int i = 0; i < kLines; ++i) {
                const std::string line = "3\\7\\1996 14:05 Node" + std::to_string(n) + " " +
                                         kTexts[(i + n) % 6] + " #" + std::to_string(i) + "\r\n";
                // Opened anew for each line, as flock ties the lock to the open file: a descriptor
                // shared between processes would not keep them apart. O_APPEND puts the line at
                // the end wherever that is by then.
                const int fd = open(log.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
                // Started after the open, so that only the wait for the lock is measured.
                const auto t0 = std::chrono::steady_clock::now();
                flock(fd, LOCK_EX);
                longest_us = std::max<int64_t>(
                    longest_us, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - t0)
                                    .count());
                // The line goes out in one write. A short one ends the node with 255, a value the
                // waiting time below cannot produce.
                if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    _exit(255);
                // Closing the descriptor gives up the lock, so it is held for one line and not
                // during the sleep.
                close(fd);
                usleep(3000);  // the writers outlast several counts, even on a loaded machine
            }
            // An exit status has 8 bits, so the longest wait is passed in milliseconds and capped
            // at 250. _exit skips the destructors, which in a child would clean up the fixture the
            // parent is still using.
            _exit(static_cast<int>(std::min<int64_t>(longest_us / 1000, 250)));
        }
        nodes.push_back(pid);
    }
    struct Count {
        int64_t before, length;
        LogTally tally;
    };
    std::vector<Count> counts;
    int running = kNodes;
    while (running > 0) {
        Count c;
        // Taken before the count starts. The log only grows, so this is the least the noted length
        // may be.
        c.before = static_cast<int64_t>(std::filesystem::file_size(log));
        ASSERT_EQ(CountLog(c.tally, &c.length), LogState::kCounted);
        counts.push_back(c);
        int status = 0;
        // Collects the nodes that have ended without waiting for the others: waitpid returns 0
        // while the rest still run, and the next count begins.
        while (running > 0) {
            const pid_t done = waitpid(-1, &status, WNOHANG);
            if (done <= 0) break;
            --running;
            ASSERT_TRUE(WIFEXITED(status));
            // Locks change hands in microseconds; the bound leaves room for
            // a loaded machine, and a count that held the log would exceed it.
            EXPECT_LT(WEXITSTATUS(status), 150) << "a node waited that many ms for the log";
        }
    }
    // All nodes have ended, so this is the final log, and what each count saw is a beginning of
    // it.
    const std::string all = door.dir().Read("FOLIVOX.LOG");
    // A sample of six lines per node, 0, 97, 194 and so on to 485. Matching up to the line end
    // shows that they were not torn.
    for (int n = 0; n < kNodes; ++n)
        for (int i = 0; i < kLines; i += 97)
            EXPECT_NE(all.find("Node" + std::to_string(n) + " " + kTexts[(i + n) % 6] + " #" +
                               std::to_string(i) + "\r\n"),
                      std::string::npos);
    // The filler is cut off by its length, leaving 16 times 500, or 8000, line ends to account
    // for.
    EXPECT_EQ(Occurrences(all.substr(Filler(2 << 20).size()), "\r\n"), kNodes * kLines);
    // A node sleeps 500 times 3 ms, at least 1.5 seconds, and a count takes about 0.4, so several
    // should fit; a single one would prove little.
    EXPECT_GE(counts.size(), 2u);
    for (const Count& c : counts) {
        ASSERT_GE(c.length, c.before);
        const std::string seen = all.substr(0, static_cast<size_t>(c.length));
        // The noted length falls on a line end, though writers were busy both before and after the
        // lock.
        EXPECT_EQ(seen.back(), '\n');
        EXPECT_EQ(c.tally.lines, Occurrences(seen, "\n"));
        // In the order of the tally's indexes, as k is used for both.
        const char* const kWords[kLogTexts] = {"entered door", "viewed", "searched for", "Find All",
                                               "downloaded"};
        for (int k = 0; k < kLogTexts; ++k)
            EXPECT_EQ(c.tally.counts[k], Occurrences(seen, kWords[k])) << kWords[k];
    }
}

// The properties list: 18 documents on the first screen, 19 on each later
// one, the pause also after a full last screen.
TEST(FileProperties, ScreensOfEighteenThenNineteen) {
    // Forty documents make screens of 18, 19 and 3. Document 2 is empty and document 3 missing,
    // and both must be listed as not found; the others have 100 + k bytes, so that a size tells
    // which document it belongs to.
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(40));
    for (int k = 1; k <= 40; ++k) {
        if (k == 3) continue;  // missing
        door.dir().Write("doc" + std::to_string(k) + ".txt",
                         k == 2 ? "" : std::string(static_cast<size_t>(100 + k), 'x'));
        SetFileDate(door.dir() / ("doc" + std::to_string(k) + ".txt"), 1996, 3, 7);
    }
    // One f for the list, then three keys: two to continue and one to return to the menu.
    door.line().Type("f", 1000).Type(" ", 1000).Type(" ", 1000).Type(" ", 1000).Type("x", 600'000);
    std::vector<kit::ScreenModel> screens;
    door.RunScreen([&] {
        ReadConfig();
        // These two changes come after ReadConfig, which loads the catalogue they alter.
        S.cat.d[5].security = 40000;  // shown as the signed number it is stored as
        S.cat.d[6].name = "A title much longer than thirty characters";
        Doorstats();
    });
    EXPECT_EQ(door.Count("Hit any key to continue..."), 2);
    EXPECT_EQ(door.Count("Hit any key to return to menu..."), 1);
    const std::string& out = door.line().output;
    // Replays the output up to the end of the nth marker into a new screen, which shows what the
    // caller saw at that pause. The output must hold at least nth markers, hence the counts
    // checked above.
    auto screen_before = [&out](const std::string& marker, int nth) {
        size_t at = 0;
        for (int i = 0; i < nth; ++i) at = out.find(marker, at) + marker.size();
        kit::ScreenModel s;
        s.Feed(out.substr(0, at));
        return s;
    };
    const kit::ScreenModel first = screen_before("Hit any key to continue...", 1);
    EXPECT_EQ(first.Row(1), std::string(29, ' ') + "*** File Properties ***");
    EXPECT_EQ(first.Row(2),
              "    File Description               \xB3"
              "Cat. #\xB3Security\xB3 File Date  \xB3    File Size");
    EXPECT_EQ(first.Row(3),
              "  1)Document 1                     \xB3   1  \xB3    10  \xB3  03\\07\\96  \xB3     "
              "   101");
    EXPECT_EQ(first.Row(4),
              "  2)Document 2                     \xB3   1  \xB3    10  \xB3  File not found!");
    EXPECT_EQ(first.Row(5),
              "  3)Document 3                     \xB3   1  \xB3    10  \xB3  File not found!");
    EXPECT_EQ(first.AttrAt(5, 55), 0x0C);
    // 40000 does not fit a signed 16-bit number and wraps to 40000 - 65536 = -25536.
    EXPECT_EQ(first.Row(7).substr(0, 51),
              "  5)Document 5                     \xB3   1  \xB3  -25536");
    // The name is cut after 30 characters; the last blank belongs to the column edge.
    EXPECT_EQ(first.Row(8).substr(0, 35), "  6)A title much longer than thirt ");
    // Two rows of headings and 18 documents fill row 20.
    EXPECT_EQ(first.Row(20),
              " 18)Document 18                    \xB3   1  \xB3    10  \xB3  03\\07\\96  \xB3     "
              "   118");
    EXPECT_EQ(first.Row(22), "Hit any key to continue...");
    const kit::ScreenModel second = screen_before("Hit any key to continue...", 2);
    // Later screens have no heading row and a title two columns further left, so documents 19 to
    // 37 take rows 2 to 20.
    EXPECT_EQ(second.Row(1), std::string(27, ' ') + "*** File Properties ***");
    EXPECT_EQ(second.Row(2).substr(0, 15), " 19)Document 19");
    EXPECT_EQ(second.Row(20).substr(0, 15), " 37)Document 37");
    const kit::ScreenModel& last = door.screen();
    EXPECT_EQ(last.Row(2).substr(0, 15), " 38)Document 38");
    EXPECT_EQ(last.Row(4).substr(0, 15), " 40)Document 40");
    EXPECT_EQ(last.Row(6), "Hit any key to return to menu...");
}

// With 18 documents the first screen is exactly full. The list pauses although nothing is left to
// show, and the caller then finds the title and the return prompt with no documents between them.
TEST(FileProperties, ExactlyFullScreensStillPause) {
    DoorFixture door;
    door.dir().Write("FOLIVOX.CFG", SmallCatalogue(18));
    door.line().Type("f", 1000).Type(" ", 1000).Type(" ", 1000).Type("x", 600'000);
    door.RunScreen([] {
        ReadConfig();
        Doorstats();
    });
    EXPECT_EQ(door.Count("Hit any key to continue..."), 1);
    EXPECT_EQ(door.screen().Row(1), std::string(27, ' ') + "*** File Properties ***");
    EXPECT_EQ(door.screen().Row(3), "Hit any key to return to menu...");
}

}  // namespace
}  // namespace door
