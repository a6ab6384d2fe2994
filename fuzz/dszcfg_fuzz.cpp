// DSZ.CFG and the driver's command built from it: before the first NUL
// byte the file, after it the document's file name. Whatever either holds,
// the command is an argument list whose last argument is the file, whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/download.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t nul = in.find('\0');
    const std::string path = fuzz::InScratch("DSZ.CFG");
    fuzz::WriteFile(path, in.substr(0, nul));
    const std::string file(nul == std::string_view::npos ? "" : in.substr(nul + 1));
    const door::PortTable table = door::ReadPortTable(path.c_str());
    FUZZ_CHECK(table.present);
    for (int16_t dsztype = 2; dsztype <= 4; ++dsztype) {
        for (int port : {0, 1, 2, 24, 25, 26, 1000}) {
            for (char key : {'X', 'c', 'K', 'y', 'Z'}) {
                const auto cmd = door::DriverCommand(dsztype, port, key, table, file);
                FUZZ_CHECK(cmd.size() >= 3);
                FUZZ_CHECK(cmd.back() == file || cmd.back() == "./" + file);
                FUZZ_CHECK(cmd.back().empty() || cmd.back()[0] != '-');
            }
            FUZZ_CHECK(door::DriverCommand(dsztype, port, 'Q', table, file).empty());
        }
    }
    return 0;
}
