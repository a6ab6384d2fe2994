// Downloads: the menu and transfer, and the parts that need no caller: the
// sysop's DSZ.CFG, the driver's command as an argument list, and where the
// driver lies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace door {

constexpr int kPortTableSize = 25;  // entries 0 to 24

// DSZ.CFG: line pairs of a port number and the text that replaces the
// command's port and handshake part for callers on that port.
struct PortTable {
    bool present = false;  // the file was there
    std::array<std::optional<std::string>, kPortTableSize> entry;
};

// Reads DSZ.CFG afresh (at most 25 pairs, lines by the 80-character
// buffer rule). A pair whose number lies outside 0 to 24 is skipped; a
// missing file gives a table that is not present.
PortTable ReadPortTable(const char* path = "DSZ.CFG");

// The driver's command for dsztype (2 DSZ, 3 GSZ, 4 FDSZ), the caller's
// port counted from 1 and the protocol key (X, C, K, Y, Z in either case):
// the driver's name, the port part split on blanks, "s" with the protocol
// letter, "-k" for K, and the file as one argument, so that no character
// of a file name can reach a command interpreter. A table entry for the
// port replaces the port part; without one (or for a port above 24) the
// built-in part is used. Empty when the key is not a protocol.
std::vector<std::string> DriverCommand(int16_t dsztype, int port, char key, const PortTable& table,
                                       const std::string& file);

// The driver program to start: first in the door's directory (the current
// one), then on the search path (a sane default when the host gives the
// door none), then beside the door's own program. The name itself when it
// is nowhere, so that the start fails as a missing driver does.
std::string FindDriver(const std::string& name, const char* search_path,
                       const std::string& program_dir);

// The File Download Menu for a document, the chosen protocol's transfer
// through the driver, the log entry; leaves the screen for the caller to
// redraw.
void Download(int16_t document);

}  // namespace door
