// Looking ahead must never pass a document that the searcher's own scan
// would stop in, and must pass the ones without a place to stop.
#include "engine/lookahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/scan.h"
#include "platform/test_dir.h"

namespace engine {
namespace {

constexpr size_t kLookBlock = ScanCache::kSliceBlock;

std::string Filler(size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += "a line of plain words about radios\r\n";
    s.resize(bytes);
    return s;
}

// Whether the searcher's own scan finds no place in the file from its start.
bool ScanFindsNone(const std::string& path, const SearchText& search) {
    dosfs::TextFile f;
    if (!f.Open(path)) return false;
    ScanCache cache;
    return FindMatchLine(f, cache, 0, LineFinder(search.terms()), nullptr) < 0;
}

TEST(MatchLookahead, AgreesWithTheSearchersOwnScan) {
    const struct {
        const char* what;
        std::string text;
    } docs[] = {
        {"absent", Filler(100000)},
        {"present", Filler(70000) + "the DIPOLE antenna\r\n" + Filler(100)},
        {"across the look's block end", Filler(kLookBlock - 3) + "dipole\r\n"},
        {"across the door's block end", Filler(128 * 1024 - 2) + "dipole\r\n"},
        {"after a lone carriage return", Filler(5000) + "dip\role\r\n"},
        {"after a Ctrl-Z", Filler(5000) + "\x1a" + "dipole\r\n"},
        {"empty", ""},
    };
    TestDir dir;
    std::vector<std::string> paths;
    for (size_t k = 0; k < std::size(docs); ++k) {
        paths.push_back(dir / ("doc" + std::to_string(k) + ".txt"));
        dir.Write("doc" + std::to_string(k) + ".txt", docs[k].text);
    }
    paths.push_back("");                   // a document the searcher does not open
    paths.push_back(dir / "missing.txt");  // nor one that is gone
    for (const char* typed : {"dipole", "DIPOLE|zqx", "antenna&dipole", "zqxjv"}) {
        const SearchText search(typed);
        ScanCache memory;  // the searcher's block, lent to the look
        MatchLookahead ahead(search, paths, 2, memory);
        ahead.AwaitAll();
        for (size_t k = 0; k < std::size(docs); ++k) {
            dosfs::TextFile f;
            ASSERT_TRUE(f.Open(paths[k]));
            EXPECT_EQ(ahead.HoldsNoMatch(k, f, nullptr), ScanFindsNone(paths[k], search))
                << docs[k].what << ", " << typed;
        }
        dosfs::TextFile none;
        EXPECT_FALSE(ahead.HoldsNoMatch(std::size(docs), none, nullptr)) << typed;
        EXPECT_FALSE(ahead.HoldsNoMatch(std::size(docs) + 1, none, nullptr)) << typed;
        EXPECT_FALSE(ahead.HoldsNoMatch(paths.size(), none, nullptr)) << "past the list";
        // Asked at once, the searcher waits for a look under way or looks
        // at documents still to come itself: never a document passed that
        // holds a place to stop.
        ScanCache racing_memory;
        MatchLookahead racing(search, paths, 1, racing_memory);
        for (size_t k = 0; k < std::size(docs); ++k) {
            dosfs::TextFile f;
            ASSERT_TRUE(f.Open(paths[k]));
            if (racing.HoldsNoMatch(k, f, nullptr)) {
                EXPECT_TRUE(ScanFindsNone(paths[k], search)) << docs[k].what << ", " << typed;
            }
        }
    }
}

// A document written again after it was looked at is read again.
TEST(MatchLookahead, ADocumentChangedSinceIsNotPassed) {
    TestDir dir;
    const std::string doc = dir / "doc.txt";
    dir.Write("doc.txt", Filler(4000));
    const SearchText search("dipole");
    ScanCache memory;
    MatchLookahead ahead(search, {doc}, 1, memory);
    ahead.AwaitAll();
    dir.Write("doc.txt", Filler(4000) + "dipole\r\n");
    dosfs::TextFile f;
    ASSERT_TRUE(f.Open(doc));
    EXPECT_FALSE(ahead.HoldsNoMatch(0, f, nullptr));
}

// Without threads nothing is looked at, and a document the searcher comes
// to first is its own.
TEST(MatchLookahead, WhatWasNotLookedAtIsTheSearchers) {
    TestDir dir;
    dir.Write("doc.txt", Filler(4000));
    const SearchText search("dipole");
    ScanCache memory;
    MatchLookahead ahead(search, {dir / "doc.txt"}, 0, memory);
    dosfs::TextFile f;
    ASSERT_TRUE(f.Open(dir / "doc.txt"));
    EXPECT_FALSE(ahead.HoldsNoMatch(0, f, nullptr));
}

// Where no thread can be started (here no address space for its stack),
// nothing is looked at and Find All goes on alone.
TEST(MatchLookahead, WithoutThreadsTheSearcherGoesOnAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need address space of their own";
#else
    TestDir dir;
    dir.Write("doc.txt", Filler(4000));
    const SearchText search("dipole");
    bool threw = false, none = true;
    {
        const NoRoomForThreads no_room;
        ASSERT_TRUE(no_room.set());
        try {
            ScanCache memory;
            MatchLookahead ahead(search, {dir / "doc.txt"}, 3, memory);
            dosfs::TextFile f;
            none = f.Open(dir / "doc.txt") && ahead.HoldsNoMatch(0, f, nullptr);
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_FALSE(none);
#endif
}

// Leaving Find All (the caller's M, or a hang-up) in the middle of a long
// look stops it at once: here three of 16 GiB (holes, read as zeros), which
// take seconds to look through.
TEST(MatchLookahead, EndsInTheMiddleOfALongLook) {
    TestDir dir;
    const std::string big = dir / "big.txt";
    dir.Write("big.txt", "");
    std::filesystem::resize_file(big, int64_t{16} << 30);
    const SearchText search("dipole");
    const auto t0 = std::chrono::steady_clock::now();
    {
        ScanCache memory;
        MatchLookahead ahead(search, {big, big, big}, 3, memory);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // under way
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace engine
