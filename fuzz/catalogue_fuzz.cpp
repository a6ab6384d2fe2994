// FOLIVOX.CFG and MAIN.CFG through the door's and the editor's readers, and
// FOLIVOX.CFG through the byte-keeping file of the editor's commands.
// Before the first NUL byte: MAIN.CFG; after it, or all of the input when
// there is none: FOLIVOX.CFG (so a catalogue file is a seed as it is).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string dir = fuzz::InScratch("library");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    const size_t nul = in.find('\0');
    const std::string_view cfg = nul == std::string_view::npos ? in : in.substr(nul + 1);
    if (nul == std::string_view::npos) {
        fuzz::WriteFile(dir + "/FOLIVOX.CFG", in);
    } else {
        fuzz::WriteFile(dir + "/MAIN.CFG", in.substr(0, nul));
        fuzz::WriteFile(dir + "/FOLIVOX.CFG", in.substr(nul + 1));
    }

    catalogue::DoorCatalogue door;
    catalogue::LoadForDoor(dir, door);
    FUZZ_CHECK(door.DocumentCount >= 0 && door.DocumentCount <= catalogue::kMaxDocuments);
    FUZZ_CHECK(door.pagesize >= 1 && door.pagesize <= catalogue::kMaxPageSize);
    FUZZ_CHECK(door.CategoryCount <= catalogue::kMaxCategories);
    for (int k = 1; k <= door.DocumentCount; ++k) {
        FUZZ_CHECK(door.d[k].category >= 1 && door.d[k].category <= catalogue::kMaxCategories);
        FUZZ_CHECK(door.d[k].path.size() <= 79 && door.d[k].description.size() <= 79);
    }

    catalogue::EditorCatalogue editor;
    catalogue::ZeroRecords(editor);
    catalogue::LoadForEditor(dir, editor);
    FUZZ_CHECK(editor.DocumentCount == door.DocumentCount);
    FUZZ_CHECK(editor.CategoryCount <= catalogue::kMaxCategories);
    (void)catalogue::FormatCatalogue(editor);
    for (int k = 1; k <= editor.DocumentCount; ++k)
        (void)catalogue::ExtractName(editor.d[k].description);

    // The commands' view: every byte given back, the same entries as the
    // editor's, and an added entry that leaves the others' bytes alone.
    catalogue::CatalogueFile file = catalogue::CatalogueFile::Parse(cfg);
    FUZZ_CHECK(file.Bytes() == cfg);
    FUZZ_CHECK(static_cast<int>(file.entries.size()) == editor.entries_in_file);
    for (int k = 1; k <= editor.DocumentCount; ++k) {
        const auto& entry = file.entries[static_cast<size_t>(k - 1)];
        FUZZ_CHECK(catalogue::FieldText(entry[catalogue::kPathLine]) == editor.d[k].path);
        FUZZ_CHECK(catalogue::FieldNumber(entry[catalogue::kCategoryLine]) == editor.d[k].category);
    }
    if (!file.Unreadable(cfg.size())) {
        const auto before = file.entries;
        file.entries.push_back(file.NewEntry("new.txt", "New", 0, 1));
        file.FixCount();
        const catalogue::CatalogueFile again = catalogue::CatalogueFile::Parse(file.Bytes());
        FUZZ_CHECK(again.entries.size() == before.size() + 1);
        for (size_t k = 0; k < before.size(); ++k)
            for (int f = 0; f < catalogue::kEntryLines; ++f)
                FUZZ_CHECK(again.entries[k][static_cast<size_t>(f)].text ==
                           before[k][static_cast<size_t>(f)].text);
        FUZZ_CHECK(catalogue::FieldNumber(again.header[catalogue::kCountLine]) ==
                   static_cast<int>(before.size() + 1));
    }
    return 0;
}
