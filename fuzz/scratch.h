// A private scratch directory for one fuzzing process, and small file
// helpers: the readers under test take file names, as the programs use them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

// Made on first use, removed when the process ends normally.
inline const std::string& ScratchDir() {
    // Never destroyed, so that the exit handler can still use it.
    static const std::string* const dir = [] {
        char name[] = "/tmp/folivox-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchDir(), ignored);
        });
        return new std::string(name);
    }();
    return *dir;
}

inline std::string InScratch(const std::string& name) { return ScratchDir() + "/" + name; }

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
}

// A broken promise of the code under test: libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

}  // namespace fuzz
