// The bulk scans must agree with reading the document page by page through
// the text stream, on documents that mix every awkward line shape.
#include "engine/scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/test_dir.h"

namespace engine {
namespace {

constexpr int kLines = 20;

std::string Letters(std::mt19937& rng, int n) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz TAXRATE.,";
    std::string s;
    for (int i = 0; i < n; ++i) s += kChars[rng() % (sizeof kChars - 1)];
    return s;
}

// A document of lines of many lengths and line ends: LF, CR LF, CR CR LF,
// carriage returns inside lines, NULs, form feeds, sometimes a Ctrl-Z and
// sometimes no line end at the very end.
std::string RandomDocument(std::mt19937& rng, int lines) {
    static const int kLengths[] = {0, 1, 5, 30, 60, 77, 78, 79, 80, 100, 157, 158, 159, 240, 1500};
    std::string doc;
    for (int i = 0; i < lines; ++i) {
        std::string line = Letters(rng, kLengths[rng() % std::size(kLengths)]);
        switch (rng() % 12) {
            case 0:
                if (!line.empty()) line[rng() % line.size()] = '\r';
                break;
            case 1:
                if (!line.empty()) line[rng() % line.size()] = '\0';
                break;
            case 2:
                if (!line.empty()) line[rng() % line.size()] = '\f';
                break;
            default:
                break;
        }
        doc += line;
        switch (rng() % 4) {
            case 0:
                doc += "\n";
                break;
            case 1:
                doc += "\r\r\n";
                break;
            default:
                doc += "\r\n";
                break;
        }
    }
    if (rng() % 3 == 0) doc += Letters(rng, static_cast<int>(rng() % 90));  // no line end
    if (rng() % 5 == 0)
        doc +=
            "\x1a"
            "after the end\r\n";
    return doc;
}

struct Reference {
    int64_t pages = 0;
    int64_t position = 0;
};

// Pages read one line at a time: a page can be passed when all its reads
// succeed and none of them meets the end of the document.
Reference PassByReading(dosfs::TextFile& f, int64_t from, int64_t max_pages) {
    Reference r{0, from};
    f.Seek(from);
    char line[kPieceChars];
    while (r.pages < max_pages) {
        for (int i = 0; i < kLines; ++i)
            if (f.ReadLine(line, kPieceChars) == 0 || f.Eof()) return r;
        ++r.pages;
        r.position = f.Tell();
    }
    return r;
}

// Positions the page loop can stand at: after any number of buffer lines.
std::vector<int64_t> LinePositions(dosfs::TextFile& f) {
    std::vector<int64_t> at{0};
    f.Seek(0);
    char line[kPieceChars];
    while (f.ReadLine(line, kPieceChars) > 0 && !f.Eof()) at.push_back(f.Tell());
    return at;
}

// Every scan runs with the widest loops this processor has and with the
// portable ones.
class BulkScan : public ::testing::TestWithParam<ScanLoopSet> {
  protected:
    void SetUp() override { UseScanLoops(GetParam()); }
    void TearDown() override { UseScanLoops(ScanLoopSet::kAvx512); }
    dosfs::TextFile& Open(const std::string& doc) {
        dir_.Write("doc.txt", doc);
        EXPECT_TRUE(file_.Open(dir_ / "doc.txt"));
        cache_.Forget();
        return file_;
    }
    TestDir dir_;
    dosfs::TextFile file_;
    ScanCache cache_;
};

TEST_P(BulkScan, PassesExactlyThePagesThatReadingPasses) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        const int lines =
            round % 10 == 9 ? 5000 : 40 + static_cast<int>(rng() % 400);  // past a block
        dosfs::TextFile& f = Open(RandomDocument(rng, lines));
        const std::vector<int64_t> starts = LinePositions(f);
        for (int k = 0; k < 6; ++k) {
            const int64_t from = starts[rng() % starts.size()];
            for (int64_t max_pages : {int64_t{1}, int64_t{3}, kNoPageLimit}) {
                const Reference want = PassByReading(f, from, max_pages);
                const SkipResult got =
                    SkipPages(f, cache_, from, kLines, max_pages, nullptr, nullptr);
                ASSERT_EQ(got.pages, want.pages) << "round " << round << " from " << from;
                ASSERT_EQ(got.position, want.position) << "round " << round << " from " << from;
            }
        }
    }
}

TEST_P(BulkScan, ReportsWhereTheDocumentEnds) {
    dosfs::TextFile& f = Open(std::string(300000, 'a') +
                              "\n\x1a"
                              "trailer\n");
    const SkipResult r = SkipPages(f, cache_, 0, kLines, kNoPageLimit, nullptr, nullptr);
    EXPECT_EQ(r.stream_end, 300001);
    dosfs::TextFile& g = Open("one\ntwo\n");
    EXPECT_EQ(SkipPages(g, cache_, 0, kLines, kNoPageLimit, nullptr, nullptr).stream_end, 8);
}

// Folded the way the matcher folds: the first page holding a matching line.
int64_t FirstMatchingPage(dosfs::TextFile& f, int64_t from, const SearchTerms& terms) {
    f.Seek(from);
    char line[kPieceChars + 1];
    for (int64_t page = 0;; ++page) {
        for (int i = 0; i < kLines; ++i) {
            const size_t n = f.ReadLine(line, kPieceChars);
            if (n == 0) return -1;
            line[n] = '\0';
            for (size_t j = 0; j < n; ++j) line[j] = FoldLetter(line[j]);
            if (TermsMatch(terms, std::string_view(line))) return page;
        }
        if (f.Eof()) return -1;
    }
}

TEST_P(BulkScan, NeverPassesAPageWithAMatchingLine) {
    const char* kSearches[] = {"TAX", "TAX&RATE", "RATE&TAX&A", "TAX|RATE", "ZZZ|QQ",
                               "XT",  "A B",      "&&",         "E&E&E",    "TAXRATE"};
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        std::string doc =
            RandomDocument(rng, round % 10 == 9 ? 5000 : 100 + static_cast<int>(rng() % 300));
        // Terms split by a carriage return in the raw bytes still match.
        if (round % 3 == 0) doc.insert(rng() % doc.size(), "ta\rx&ra\rte");
        dosfs::TextFile& f = Open(doc);
        const std::vector<int64_t> starts = LinePositions(f);
        for (const char* search : kSearches) {
            const SearchTerms terms = SplitSearch(search);
            const LineFinder finder(terms);
            ASSERT_TRUE(finder.usable());
            const int64_t from = starts[rng() % starts.size()];
            const int64_t first = FirstMatchingPage(f, from, terms);
            const SkipResult got =
                SkipPages(f, cache_, from, kLines, kNoPageLimit, &finder, nullptr);
            const Reference all = PassByReading(f, from, kNoPageLimit);
            // It may stop early at a possible match that is none.
            EXPECT_LE(got.pages, first < 0 ? all.pages : first) << search << " round " << round;
            const Reference same = PassByReading(f, from, got.pages);
            EXPECT_EQ(got.position, same.position) << search << " round " << round;
        }
    }
}

// A match or a Ctrl-Z near the start ends the passing there, however many
// plain lines follow.
TEST_P(BulkScan, AnEarlyStopStopsThePassing) {
    std::string plain;
    for (int i = 0; i < 3000; ++i) plain += "plain words on a line\r\n";
    std::string head;
    for (int i = 0; i < 30; ++i) head += "words before\r\n";
    const SearchTerms terms = SplitSearch("TAX");
    const LineFinder finder(terms);
    dosfs::TextFile& f = Open(head + "tax here\r\n" + plain);
    EXPECT_EQ(SkipPages(f, cache_, 0, kLines, kNoPageLimit, &finder, nullptr).pages,
              FirstMatchingPage(f, 0, terms));
    dosfs::TextFile& g = Open(head + "\x1a" + plain);
    const SkipResult r = SkipPages(g, cache_, 0, kLines, kNoPageLimit, nullptr, nullptr);
    EXPECT_EQ(r.pages, PassByReading(g, 0, kNoPageLimit).pages);
    EXPECT_EQ(r.stream_end, static_cast<int64_t>(head.size()));
}

TEST_P(BulkScan, MatchAcrossABlockBoundary) {
    constexpr size_t kBoundary = 128 * 1024;
    for (size_t shift : {1, 4, 8, 12}) {
        std::string doc;
        while (doc.size() < kBoundary - 40) doc += "plain words on a line\n";
        doc.resize(kBoundary - shift, 'x');
        doc += "tax rate here\n";
        for (int i = 0; i < 200; ++i) doc += "more plain words\r\n";
        dosfs::TextFile& f = Open(doc);
        for (const char* search : {"TAX&RATE", "HERE", "RATE|NONE"}) {
            const SearchTerms terms = SplitSearch(search);
            const LineFinder finder(terms);
            const SkipResult got = SkipPages(f, cache_, 0, kLines, kNoPageLimit, &finder, nullptr);
            EXPECT_EQ(got.pages, FirstMatchingPage(f, 0, terms)) << search << " shift " << shift;
        }
    }
}

// Documents of ordinary lines, most shorter than a buffer line, which the
// bulk scans take a stretch at a time, with what makes a stretch unusual
// placed about the block ends: a CR LF, a term, a lone carriage return, a
// Ctrl-Z or a long line across them.
std::string PlainDocument(std::mt19937& rng, size_t bytes, const std::string& ends) {
    static const int kLengths[] = {0, 1, 20, 40, 63, 64, 65, 77, 78, 30, 50, 70};
    std::string doc;
    while (doc.size() < bytes) {
        const int rare = static_cast<int>(rng() % 400);
        doc += Letters(rng, rare == 0   ? 79
                            : rare == 1 ? 80
                            : rare == 2 ? 158
                            : rare < 40 ? 80 + static_cast<int>(rng() % 1421)  // a paragraph
                                        : kLengths[rng() % std::size(kLengths)]);
        if (rare == 3 && ends != "\n")
            doc += std::string(std::array{2, 63, 64, 65, 130}[rng() % 5], '\r');  // a run of them
        doc += ends == "mixed" ? (rng() % 2 ? "\r\n" : "\n") : ends;
    }
    return doc;
}

TEST_P(BulkScan, PlainStretchesPassThePagesThatReadingPasses) {
    constexpr size_t kBoundary = 128 * 1024;
    const std::string kAtBoundary[] = {"", "\r\n", "TAXRATE", "x\ry", "\x1a", std::string(90, 'w')};
    std::mt19937 rng(3);
    for (int round = 0; round < 36; ++round) {
        const std::string ends = round % 3 == 0 ? "\n" : round % 3 == 1 ? "\r\n" : "mixed";
        std::string doc = PlainDocument(rng, 2 * kBoundary + 5000, ends);
        const std::string& at = kAtBoundary[round % 6];
        const size_t shift = rng() % (at.size() + 2);
        for (size_t boundary : {kBoundary, 2 * kBoundary})
            doc.replace(boundary - shift, at.size(), at);
        if (round % 4 == 3) doc.insert(rng() % doc.size(), "TAXRATE");
        dosfs::TextFile& f = Open(doc);
        bool lone_cr = false;
        for (size_t c = doc.find('\r'); c != std::string::npos && c + 1 < doc.size();
             c = doc.find('\r', c + 1))
            lone_cr = lone_cr || (doc[c + 1] != '\n' && doc[c + 1] != '\r');
        std::string folded = doc;
        for (char& c : folded) c = FoldLetter(c);
        const std::vector<int64_t> starts = LinePositions(f);
        for (int k = 0; k < 4; ++k) {
            const int64_t from = k == 0 ? 0 : starts[rng() % starts.size()];
            for (int64_t max_pages : {int64_t{1}, int64_t{3}, int64_t{200}, kNoPageLimit}) {
                const Reference want = PassByReading(f, from, max_pages);
                const SkipResult got =
                    SkipPages(f, cache_, from, kLines, max_pages, nullptr, nullptr);
                ASSERT_EQ(got.pages, want.pages)
                    << "round " << round << " from " << from << " max " << max_pages;
                ASSERT_EQ(got.position, want.position) << "round " << round << " from " << from;
            }
            // The last: a term whose rarest characters lie far in.
            for (const std::string& search : {std::string("ZQXJV"), std::string("TAXRATE"),
                                              std::string("Q"), std::string(150, 'W') + "Z"}) {
                const SearchTerms terms = SplitSearch(search);
                const LineFinder finder(terms);
                const int64_t first = FirstMatchingPage(f, from, terms);
                const Reference all = PassByReading(f, from, kNoPageLimit);
                const SkipResult got =
                    SkipPages(f, cache_, from, kLines, kNoPageLimit, &finder, nullptr);
                if (folded.find(search) == std::string::npos &&
                    !lone_cr) {  // nothing to stop at early
                    ASSERT_EQ(got.pages, all.pages) << search << " round " << round;
                }
                ASSERT_LE(got.pages, first < 0 ? all.pages : first) << search << " round " << round;
                ASSERT_EQ(got.position, PassByReading(f, from, got.pages).position)
                    << search << " round " << round;
            }
        }
    }
}

// Paragraphs on one line each, with a line end, a CR LF, a Ctrl-Z or a form
// feed inside a 1,500-character line set just before, at or after a block
// end, and lines of exactly one, two and many buffer lines.
TEST_P(BulkScan, LongLinesPassThePagesThatReadingPasses) {
    constexpr size_t kBoundary = 128 * 1024;
    const std::string kInside[] = {"\n", "\r\n", "\x1a", "\f", "\r\r\n"};
    std::mt19937 rng(5);
    for (const std::string& inside : kInside) {
        for (int shift : {-65, -2, -1, 0, 1, 2, 63}) {
            std::string doc;
            // 2,127 and 5,000: lines that run on past a whole stretch of
            // 2,048 bytes.
            for (int len : {79, 158, 1500, 78, 80, 237, 0, 1500, 2127, 5000})
                doc += Letters(rng, len) + (rng() % 2 ? "\r\n" : "\n");
            while (doc.size() + 1600 < kBoundary) doc += Letters(rng, 80 + rng() % 700) + "\n";
            const size_t start = kBoundary - 700 - doc.size() % 64;
            doc += std::string(start - doc.size(), 'p') + "\n";
            std::string line = Letters(rng, 1500);
            line.replace(static_cast<size_t>(700 + shift), inside.size(), inside);
            doc += line + "\r\n";
            for (int i = 0; i < 200; ++i) doc += Letters(rng, 80 + rng() % 1421) + "\r\n";
            dosfs::TextFile& f = Open(doc);
            const std::vector<int64_t> starts = LinePositions(f);
            for (int k = 0; k < 5; ++k) {
                const int64_t from = k == 0 ? 0 : starts[rng() % starts.size()];
                for (int64_t max_pages : {int64_t{1}, int64_t{7}, int64_t{70}, kNoPageLimit}) {
                    const Reference want = PassByReading(f, from, max_pages);
                    const SkipResult got =
                        SkipPages(f, cache_, from, kLines, max_pages, nullptr, nullptr);
                    ASSERT_EQ(got.pages, want.pages) << "shift " << shift << " from " << from;
                    ASSERT_EQ(got.position, want.position) << "shift " << shift << " from " << from;
                }
                const SearchTerms terms = SplitSearch("ZQXJV");
                const LineFinder finder(terms);
                const SkipResult got =
                    SkipPages(f, cache_, from, kLines, kNoPageLimit, &finder, nullptr);
                ASSERT_EQ(got.pages, PassByReading(f, from, kNoPageLimit).pages) << shift;
            }
        }
    }
}

// A line that ends in a run of carriage returns (no characters, so no
// buffer line of their own) with the end of a stretch of the one-pass loop
// (2 KiB) inside the run.
TEST_P(BulkScan, CarriageReturnRunsAcrossStretchEnds) {
    constexpr size_t kStretchBytes = 2048;
    for (int letters : {10, 50, 70, 78}) {
        for (size_t into :
             {size_t{1}, size_t{10}, size_t{63}, size_t{64}, size_t{65}, size_t{99}}) {
            std::string doc;
            const std::string line =
                std::string(static_cast<size_t>(letters), 'a') + std::string(100, '\r') + "\n";
            for (size_t stretch = 1; stretch <= 3; ++stretch) {
                const size_t start = stretch * kStretchBytes - static_cast<size_t>(letters) - into;
                while (doc.size() + 24 < start) doc += "some words on a line\r\n";
                doc += std::string(start - doc.size() - 2, 'b') + "\r\n";
                doc += line;
            }
            for (int i = 0; i < 100; ++i) doc += "after the runs\r\n";
            dosfs::TextFile& f = Open(doc);
            const Reference want = PassByReading(f, 0, kNoPageLimit);
            const SkipResult got = SkipPages(f, cache_, 0, kLines, kNoPageLimit, nullptr, nullptr);
            EXPECT_EQ(got.pages, want.pages) << letters << " letters, " << into << " into the run";
            EXPECT_EQ(got.position, want.position)
                << letters << " letters, " << into << " into the run";
        }
    }
}

// Lines longer than a stretch of the one-pass loop (2 KiB) and lines whose
// length is a multiple of 79 give their buffer lines by length alone: the
// pages, and where the last one ends (often inside a long line), match
// reading for every page count, wherever the lines fall in the stretches.
TEST_P(BulkScan, LinesLongerThanAStretchPassThePagesThatReadingPasses) {
    const size_t kLengths[] = {2047,    2048,        2049,        4095, 5000,
                               79 * 26, 79 * 26 + 1, 79 * 27 - 1, 9000};
    std::mt19937 rng(11);
    for (const char* end : {"\n", "\r\n"}) {
        for (int lead : {0, 1, 63, 64, 700}) {
            std::string doc = Letters(rng, lead) + end;
            for (int i = 0; i < 60; ++i)
                doc += Letters(rng, static_cast<int>(kLengths[rng() % std::size(kLengths)])) + end +
                       Letters(rng, static_cast<int>(rng() % 80)) + end;
            dosfs::TextFile& f = Open(doc);
            const std::vector<int64_t> starts = LinePositions(f);
            for (int k = 0; k < 4; ++k) {
                const int64_t from = k == 0 ? 0 : starts[rng() % starts.size()];
                for (int64_t max_pages : {int64_t{1}, int64_t{2}, int64_t{9}, kNoPageLimit}) {
                    const Reference want = PassByReading(f, from, max_pages);
                    const SkipResult got =
                        SkipPages(f, cache_, from, kLines, max_pages, nullptr, nullptr);
                    ASSERT_EQ(got.pages, want.pages) << "lead " << lead << " from " << from;
                    ASSERT_EQ(got.position, want.position) << "lead " << lead << " from " << from;
                }
            }
        }
    }
}

// What FindMatchLine answers, byte by byte: the start of the line that
// holds the first place where a term starts (letters as capitals) or a
// carriage return between two characters stands, from raw offset from;
// -1 when the document ends (Ctrl-Z or its last byte) first.
int64_t FirstCandidateLine(const std::string& doc, int64_t from, const SearchTerms& terms) {
    const size_t end = std::min(doc.size(), doc.find('\x1a'));
    auto starts_term = [&](size_t at) {
        for (int t = 0; t < terms.count; ++t) {
            const std::string_view term = terms.terms[t];
            if (at + term.size() > doc.size()) continue;
            bool fits = true;
            for (size_t k = 0; k < term.size() && fits; ++k)
                fits = FoldLetter(doc[at + k]) == term[k];
            if (fits) return true;
        }
        return false;
    };
    for (size_t at = static_cast<size_t>(from); at < end; ++at) {
        const bool lone_cr =
            doc[at] == '\r' && at + 1 < doc.size() && doc[at + 1] != '\n' && doc[at + 1] != '\r';
        if (lone_cr || starts_term(at)) {
            const size_t lf = at == 0 ? std::string::npos : doc.rfind('\n', at - 1);
            return lf == std::string::npos ? 0 : static_cast<int64_t>(lf + 1);
        }
    }
    return -1;
}

// The one pass that looks for a term, a carriage return inside a line and
// the end together, with a block that ends inside a CR LF, a term, before
// a lone carriage return or a Ctrl-Z.
TEST_P(BulkScan, FindMatchLineAtBlockEnds) {
    constexpr size_t kBoundary = 128 * 1024;
    struct Tail {
        const char* what;
        std::string at_boundary;  // placed to straddle the block end
    } tails[] = {{"CR LF", "\r\n"},
                 {"term", "tenets"},
                 {"lone CR", "a\rb"},
                 {"Ctrl-Z",
                  "\x1a"
                  "tenets"},
                 {"CR CR LF", "\r\r\n"},
                 {"term after CR LF", "\r\ntenets"}};
    for (const Tail& t : tails) {
        for (size_t shift = 0; shift <= t.at_boundary.size() + 1; ++shift) {
            std::string doc;
            while (doc.size() < kBoundary - 100) doc += "the tenet set is ten nets\r\n";
            doc.resize(kBoundary - shift, 'n');
            doc += t.at_boundary + " and then\r\n";
            for (int i = 0; i < 50; ++i) doc += "the tenet set again\r\n";
            doc += "tenets at last\n";
            dosfs::TextFile& f = Open(doc);
            for (const char* search : {"TENETS", "TENETS|ZQXJV", "T", "NETS&TEN", "ZQXJV"}) {
                const SearchTerms terms = SplitSearch(search);
                const LineFinder finder(terms);
                for (int64_t from : {int64_t{0}, static_cast<int64_t>(kBoundary - 200)}) {
                    cache_.Forget();
                    const int64_t got = FindMatchLine(f, cache_, from, finder, nullptr);
                    if (terms.mode == SearchTerms::Mode::kAll) {
                        // Only whether a line could hold every term: never past the first that
                        // does.
                        EXPECT_LE(got, static_cast<int64_t>(doc.rfind("tenets at last")))
                            << t.what << " " << search;
                        continue;
                    }
                    EXPECT_EQ(got, FirstCandidateLine(doc, from, terms))
                        << t.what << " shift " << shift << " search " << search << " from " << from;
                }
            }
        }
    }
}

// The quick pass that skips four vectors at a time, for one to four terms
// (more than three go the slow way),
// with what stops it (a term, a near miss of its three rarest characters,
// a lone CR, CR CR LF, a Ctrl-Z) at every place within and around one
// stretch of it.
TEST_P(BulkScan, FindMatchLineWherePlainStretchesEnd) {
    const std::string kStops[] = {"tenets",
                                  "tenxts",
                                  "teneTS",
                                  "a\rb",
                                  "\r\r\n",
                                  "\x1a"
                                  "tenets",
                                  "zqxjv",
                                  "nets"};
    // The last with its rarest characters far from its start, so that the
    // quick pass loads well past the 64 bytes it tests.
    const char* kSearches[] = {"TENETS",
                               "TENETS|ZQXJV",
                               "ZQXJV|QWXZK|TENETS",
                               "A|B|C|TENETS",
                               "ZQ|NETS",
                               "ZQ",
                               "THE TEN SET IS NETS OF TEN SETS THE TEN SET IS NETS OF TENETS"};
    for (const std::string& stop : kStops) {
        for (size_t place = 3000; place < 3000 + 300; place += 7) {
            std::string doc;
            while (doc.size() < 6000) doc += "the ten set is nets of ten sets\r\n";
            doc.replace(place, stop.size(), stop);
            doc += "tenets at last\r\n";
            dosfs::TextFile& f = Open(doc);
            for (const char* search : kSearches) {
                const SearchTerms terms = SplitSearch(search);
                const LineFinder finder(terms);
                for (int64_t from : {int64_t{0}, int64_t{2999}}) {
                    cache_.Forget();
                    const int64_t got = FindMatchLine(f, cache_, from, finder, nullptr);
                    EXPECT_EQ(got, FirstCandidateLine(doc, from, terms))
                        << "stop " << stop << " at " << place << " search " << search << " from "
                        << from;
                }
            }
        }
    }
}

TEST_P(BulkScan, PassesEveryPageWithoutAMatch) {
    std::string doc;
    for (int i = 0; i < 5000; ++i)
        doc +=
            (i == 4985 ? "tax rate " : "tax return ") + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    dosfs::TextFile& f = Open(doc + "no line end");
    for (const char* search : {"ZEBRA", "TAX&RATE", "RATE&TAX", "RATE|ZEBRA", "&&&"}) {
        const LineFinder finder(SplitSearch(search));
        EXPECT_EQ(SkipPages(f, cache_, 0, kLines, kNoPageLimit, &finder, nullptr).pages,
                  search[0] == 'Z' || search[0] == '&' ? 250 : 249)
            << search;
    }
    const LineFinder every(SplitSearch(""));
    EXPECT_EQ(SkipPages(f, cache_, 0, kLines, kNoPageLimit, &every, nullptr).pages, 0);
    EXPECT_FALSE(LineFinder(SplitSearch("A\nB")).usable());
}

// The back-scan as first written for DOS text streams: every second byte,
// each read through the stream (which turns CR LF into one line end).
int64_t EverySecondByteScan(dosfs::TextFile& f, int64_t p, int n) {
    int count = 0;
    while (count <= n) {
        p -= 2;
        if (p <= 0) return 0;
        f.Seek(p);
        if (f.Get() == '\n') ++count;
    }
    f.Seek(p);
    char line[kPieceChars];
    f.ReadLine(line, kPieceChars);
    return f.Tell();
}

TEST_P(BulkScan, BackScanGivesTheOriginalPagesOnCrLfDocuments) {
    std::mt19937 rng(5);
    for (int round = 0; round < 30; ++round) {
        std::string doc = "first line\r\n";
        const int lines = 5 + static_cast<int>(rng() % 150);
        for (int i = 0; i < lines; ++i) doc += Letters(rng, static_cast<int>(rng() % 120)) + "\r\n";
        dosfs::TextFile& f = Open(doc);
        for (int64_t from : LinePositions(f)) {
            for (int n : {20, 40}) {
                const BackScanResult got = BackScan(f, from, n);
                const int64_t want = EverySecondByteScan(f, from, n);
                ASSERT_EQ(got.at_start ? 0 : got.resume, want) << "from " << from << " n " << n;
                ASSERT_EQ(got.at_start, want == 0);
            }
        }
    }
}

TEST_P(BulkScan, BackScanCountsBareLineEndsOnce) {
    std::string doc;
    for (int i = 1; i <= 60; ++i) doc += "L" + std::to_string(i) + "\n";
    dosfs::TextFile& f = Open(doc);
    const int64_t end = static_cast<int64_t>(doc.size());
    const BackScanResult r = BackScan(f, end, 40);
    EXPECT_FALSE(r.at_start);
    EXPECT_EQ(doc.substr(static_cast<size_t>(r.resume), 4), "L21\n");
    EXPECT_TRUE(BackScan(f, end, 60).at_start);
    // A line end at the very start counts too.
    dosfs::TextFile& g = Open("\nA\nB\n");
    EXPECT_EQ(BackScan(g, 5, 2).resume, 1);
    // Far back across long lines: more than one window.
    dosfs::TextFile& h = Open(std::string(50000, 'x') + "\n" + std::string(50000, 'y') + "\nz\n");
    EXPECT_EQ(BackScan(h, 100002, 1).resume, 50001);
}

TEST_P(BulkScan, AllAsciiFindsAHighByteAnywhere) {
    for (size_t len : {0, 1, 31, 127, 128, 129, 1000, 65536}) {
        const std::string ascii(len, 'a');
        EXPECT_TRUE(AllAscii(ascii)) << len;
        for (size_t at :
             {size_t{0}, size_t{63}, size_t{64}, size_t{127}, size_t{128}, len / 2, len - 1}) {
            if (at >= len) continue;
            for (char high : {'\x80', '\xFF'}) {
                std::string doc = ascii;
                doc[at] = high;
                EXPECT_FALSE(AllAscii(doc)) << len << " at " << at;
            }
        }
    }
}

// A term with a rare letter is first looked for by that letter alone: in
// a document where the letter is common after all, and around the places
// where that look gives way to the test of three characters.
TEST_P(BulkScan, FindMatchLineWhereTheRareLetterIsCommon) {
    constexpr size_t kBoundary = 128 * 1024;
    const std::string plain = "the tenet set is ten nets\r\n";
    const std::string rare = "jazz quiz fizz, zq xj, a zqajv\r\n";  // near misses of zqxjv
    struct Place {
        const char* what;
        size_t at;
        std::string text;
    } places[] = {{"early, among the plain lines", 1000, "zqxjv"},
                  {"just after the rare lines begin", 4200, "zqxjv"},
                  {"among the rare lines", 20000, "ZqXjV"},
                  {"at the block's end", kBoundary - 3, "zqxjv"},
                  {"in the next block", kBoundary + 5000, "zqxjv"},
                  {"a lone carriage return", 30000, "a\rb"},
                  {"a Ctrl-Z before the term", kBoundary + 9000, "\x1a zqxjv"},
                  {"nothing", 0, ""}};
    std::vector<Place> all(std::begin(places), std::end(places));
    // Every few bytes across where the look by the letter alone gives up.
    for (size_t at = 4000; at < 5500; at += 13) all.push_back({"around the change", at, "zqxjv"});
    for (const Place& place : all) {
        std::string doc;
        while (doc.size() < 4000) doc += plain;
        while (doc.size() < (place.at < 8000 ? 8000 : 2 * kBoundary)) doc += rare;
        doc.insert(place.at, place.text);
        dosfs::TextFile& f = Open(doc);
        for (const char* search : {"ZQXJV", "ZQXJV|TENETS", "J"}) {
            const SearchTerms terms = SplitSearch(search);
            const LineFinder finder(terms);
            for (int64_t from : {int64_t{0}, int64_t{4500}, static_cast<int64_t>(kBoundary - 64)}) {
                cache_.Forget();
                EXPECT_EQ(FindMatchLine(f, cache_, from, finder, nullptr),
                          FirstCandidateLine(doc, from, terms))
                    << place.what << " at " << place.at << ", " << search << " from " << from;
            }
        }
    }
}

// The first bytes read on their own (to tell the document's encoding) and
// the scans from the start then reading the rest of that block: the same
// answers as a scan that reads the block whole, at sizes around the head
// and the block.
TEST_P(BulkScan, AHeadReadFirstChangesNoAnswer) {
    constexpr size_t kBlock = 128 * 1024;
    std::mt19937 rng(11);
    std::string text;
    while (text.size() < 300'000) text += RandomDocument(rng, 400);
    text.erase(std::remove(text.begin(), text.end(), '\x1a'), text.end());
    text += "zqxjv\r\n";
    for (size_t size : {size_t{0}, size_t{5}, size_t{1000}, size_t{65535}, size_t{65536},
                        size_t{65537}, kBlock, kBlock + 256, kBlock + 300, text.size()}) {
        const std::string doc = text.substr(text.size() - size);  // the term stays last
        dosfs::TextFile& f = Open(doc);
        const Reference want = PassByReading(f, 0, kNoPageLimit);
        for (const std::vector<size_t>& heads :
             {std::vector<size_t>{1}, {65536}, {1000, 65536}, {kBlock + 256}}) {
            cache_.Forget();
            for (size_t n : heads) {
                const std::string_view head = DocumentHead(f, cache_, n);
                EXPECT_EQ(head, std::string_view(doc).substr(0, std::min(n, doc.size())))
                    << size << " head " << n;
            }
            const SkipResult got = SkipPages(f, cache_, 0, kLines, kNoPageLimit, nullptr, nullptr);
            EXPECT_EQ(got.pages, want.pages) << size << " head " << heads.back();
            EXPECT_EQ(got.position, want.position) << size << " head " << heads.back();
            for (const char* search : {"ZQXJV", "TAX", "T"}) {
                const SearchTerms terms = SplitSearch(search);
                cache_.Forget();
                DocumentHead(f, cache_, heads.back());
                EXPECT_EQ(FindMatchLine(f, cache_, 0, LineFinder(terms), nullptr),
                          FirstCandidateLine(doc, 0, terms))
                    << size << " head " << heads.back() << " " << search;
            }
        }
    }
}

// A sysop who cuts a document short while a caller reads it: the scans
// end near the new end instead of bringing the door down.
TEST_P(BulkScan, AFileCutShortWhileReadEndsTheScan) {
    constexpr int64_t kCut = 1024 * 1024;
    std::string doc;
    while (doc.size() < 6u * 1024 * 1024) doc += "the tenet set is ten nets\r\n";
    doc += "zqxjv\r\n";
    const std::string path = dir_ / "doc.txt";
    const SearchTerms terms = SplitSearch("ZQXJV");
    const LineFinder finder(terms);
    for (bool find : {true, false}) {
        dosfs::TextFile& f = Open(doc);
        bool cut = false;
        auto cut_once = [&] {
            if (!cut) {
                ASSERT_EQ(truncate(path.c_str(), kCut), 0);
            }
            cut = true;
        };
        if (find) {
            EXPECT_EQ(FindMatchLine(f, cache_, 0, finder, cut_once), -1);
        } else {
            const SkipResult got = SkipPages(f, cache_, 0, kLines, kNoPageLimit, nullptr,
                                             [&](int64_t) { cut_once(); });
            EXPECT_GE(got.stream_end, kCut);
            EXPECT_LE(got.stream_end, kCut + 2 * 128 * 1024);
        }
        EXPECT_TRUE(cut);
    }
}

std::string LoopSetName(const ::testing::TestParamInfo<ScanLoopSet>& info) {
    static const char* const kNames[] = {"Portable", "Avx2", "Avx512"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Loops, BulkScan,
                         ::testing::Values(ScanLoopSet::kPortable, ScanLoopSet::kAvx2,
                                           ScanLoopSet::kAvx512),
                         LoopSetName);

}  // namespace
}  // namespace engine
