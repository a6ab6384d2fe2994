// The DOS path lookup on catalogue paths and screen-file names, in a small
// tree of files. Before a NUL byte: the path (also tried as a wildcard
// pattern against the text after it).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/scratch.h"
#include "platform/dosfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        for (const char* f :
             {"Docs/Tax Rules.TXT", "docs/budget.txt", "Docs/.notes.txt", "Sub/Deep/ansi.ANS",
              "plain", "a.b.c", "DIR.TXT/inside.txt", "title.ANS", "title.asc"})
            fuzz::WriteFile(fuzz::InScratch(f), "text\r\n");
        if (chdir(fuzz::ScratchDir().c_str()) != 0) std::abort();
        return true;
    }();
    (void)ready;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t nul = in.find('\0');
    const std::string path(in.substr(0, nul));
    // The path may lead out of the tree to files that other programs change
    // meanwhile: only what cannot change is checked.
    if (const auto found = dosfs::FindFirst(path)) {
        struct stat st;
        if (stat(found->real_path.c_str(), &st) == 0) FUZZ_CHECK(!S_ISDIR(st.st_mode));
        FUZZ_CHECK(found->size >= 0);
    }
    FUZZ_CHECK(dosfs::WildcardMatch(path, path));
    FUZZ_CHECK(dosfs::WildcardMatch("*", path));
    if (nul != std::string_view::npos) (void)dosfs::WildcardMatch(path, in.substr(nul + 1));
    return 0;
}
