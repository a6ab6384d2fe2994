// Downloads: the File Download Menu, the protocol driver's command and its
// run through the kit, and the log entry afterwards.
#include "door/download.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "catalogue/catalogue.h"
#include "door/log.h"
#include "door/screen.h"
#include "door/state.h"
#include "kit/kit.h"
#include "platform/dosfs.h"
#include "platform/search_path.h"

namespace door {
namespace {

constexpr int kLocalMessageRow = kPageLines + 3;
constexpr int kNotStartedPauseMs = 1500;
// Counts on a menu drawn from row 1: with five protocols the prompt is on row 13, the "Begin
// receiving" line on 15, and the cursor ends on 17. With fewer protocols that line is higher and
// 17 still lies below it.
constexpr int kToldRow = 17;  // under "Begin receiving file now"

// Runs of blanks give no empty words, so a blank port entry adds no argument to the command.
std::vector<std::string> SplitOnBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to end it.
    if (!word.empty()) words.push_back(word);
    return words;
}

const char* DriverName(int16_t dsztype) {
    switch (dsztype) {
        case catalogue::kDriverGsz:
            return "gsz";
        case catalogue::kDriverFdsz:
            return "fdsz";
        default:
            return "dsz";
    }
}

// Takes the place of the whole download when baud is 0. The key is awaited so that the message can
// be read before the wipe.
void LocalCall() {
    if (kit::Ansi()) {
        od_set_cursor(kLocalMessageRow, 1);
        od_printf("`BRIGHT RED`Operating in local mode; file transfer not possible. Hit a key...");
    } else {
        od_printf(
            "\n\r`BRIGHT RED`Operating in local mode; file transfer not possible. Hit a key...");
    }
    od_get_key(true);
    WipeScreen();
}

// The sysop's door.cfg may offer fewer protocols than the five: only those
// the host carries.
bool Offered(int key) {
    // Letters are compared as they are, so key must be a capital, as it is in the menu's table and
    // after toupper in Download.
    return key != 0 &&
           od_control.config.protocols.find(static_cast<char>(key)) != std::string::npos;
}

void DrawMenu(const std::string& name, const std::optional<dosfs::FileInfo>& file) {
    // With the two corners a row is 79 columns wide. The parts of the title row must add up to the
    // same 77: 9 + 5 + 2 + 14 + 18 + 13 + 2 + 4 + 10.
    const std::string line77(77, '\xC4');
    WipeScreen();
    od_printf("`BRIGHT BLUE BLUE`\xDA%s`BRIGHT BLACK BLUE`\xBF\n\r", line77.c_str());
    od_printf(
        "`BRIGHT BLUE BLUE`\xB3`BRIGHT GREEN BLUE`%s---==\xF0\xF0`BRIGHT YELLOW BLUE`%14sFile "
        "Download Menu%13s`BRIGHT GREEN BLUE`\xF0\xF0==--%s`BRIGHT BLACK BLUE`\xB3\n\r",
        std::string(9, '\xC4').c_str(), "", "", std::string(10, '\xC4').c_str());
    od_printf("`BRIGHT BLUE BLUE`\xC0`BRIGHT BLACK BLUE`%s\xD9\n\r", line77.c_str());
    od_set_attrib(0x0A);
    od_printf("\n\r");
    // A missing file is only reported; the protocols are offered all the same.
    if (file) {
        od_printf("`BRIGHT GREEN`Size of \xAE`BRIGHT WHITE`%s`BRIGHT GREEN`\xAF: %lld bytes\n\r",
                  name.c_str(), static_cast<long long>(file->size));
    } else {
        od_printf(
            "`BRIGHT GREEN`Size of \xAE`BRIGHT WHITE`%s`BRIGHT GREEN`\xAF: file not found\n\r",
            name.c_str());
    }
    od_printf("\n\r");
    static constexpr struct {
        char key;
        const char* name;
    } kProtocols[] = {
        {'X', "XModem"}, {'C', "XModem CRC"}, {'K', "XModem 1K"}, {'Y', "YModem"}, {'Z', "ZModem"}};
    for (const auto& p : kProtocols) {
        // Download accepts keys by the same test, so the menu and the keys agree.
        if (!Offered(p.key)) continue;
        od_printf(" `BRIGHT CYAN`[`BRIGHT RED`%c`BRIGHT CYAN`] `BRIGHT YELLOW`%s\n\r", p.key,
                  p.name);
    }
    od_printf(
        "\n\rPlease select a protocol or hit `BRIGHT CYAN`[`BRIGHT RED`A`BRIGHT CYAN`] "
        "`BRIGHT YELLOW`to abort: ");
}

}  // namespace

// Reads pairs of lines, a port number and the driver arguments for it. Without the file, present
// stays false. A number with no second line ends the reading, one out of range uses up its pair
// without being stored, and a repeated one keeps the last text.
PortTable ReadPortTable(const char* path) {
    PortTable table;
    dosfs::TextFile file;
    if (!file.Open(path)) return table;
    table.present = true;
    dosfs::LineReader lines(file);
    for (int pair = 0; pair < kPortTableSize; ++pair) {
        std::optional<std::string> number = lines.Next();
        std::optional<std::string> text = number ? lines.Next() : std::nullopt;
        if (!text) break;
        const int16_t n = catalogue::atoi(*number);
        if (n >= 0 && n < kPortTableSize) table.entry[n] = *text;
    }
    return table;
}

// Joins driver, port arguments, send word and file in that order. With no table, port 1 and key Z,
// dsz gives "dsz port 1 handshake on sz a.txt" and fdsz gives "fdsz 1 sz a.txt". A table entry for
// the port replaces the port arguments whole; a table without one leaves these defaults.
std::vector<std::string> DriverCommand(int16_t dsztype, int port, char key, const PortTable& table,
                                       const std::string& file) {
    char letter;
    switch (std::toupper(static_cast<unsigned char>(key))) {
        case 'X':
        case 'K':
            letter = 'x';
            break;
        case 'C':
            letter = 'c';
            break;
        case 'Y':
            letter = 'b';
            break;
        case 'Z':
            letter = 'z';
            break;
        default:
            return {};
    }
    std::vector<std::string> cmd = {DriverName(dsztype)};
    if (table.present && port >= 0 && port < kPortTableSize && table.entry[port]) {
        for (std::string& w : SplitOnBlanks(*table.entry[port])) cmd.push_back(std::move(w));
    } else if (dsztype == catalogue::kDriverFdsz) {
        cmd.push_back(std::to_string(port));
    } else {
        cmd.insert(cmd.end(), {"port", std::to_string(port), "handshake", "on"});
    }
    cmd.push_back(std::string("s") + letter);
    // X and K share the word sx, so this argument alone tells them apart.
    if (std::toupper(static_cast<unsigned char>(key)) == 'K') cmd.push_back("-k");
    // A name that starts with a dash would be read as an option.
    cmd.push_back(!file.empty() && file[0] == '-' ? "./" + file : file);
    return cmd;
}

// Falls back to the bare name, so the command keeps its first word when no program is found.
std::string FindDriver(const std::string& name, const char* search_path,
                       const std::string& program_dir) {
    // Where it is looked for is shared with the editor's check of a library.
    std::string found =
        platform::FindDriverProgram(name, platform::SearchPath(search_path), program_dir);
    return found.empty() ? name : found;
}

void Download(int16_t document) {
    if (document < 0 || document >= kTableSize) return;
    if (od_control.baud == 0) {
        LocalCall();
        return;
    }
    const PortTable table = ReadPortTable();
    const DocumentEntry& doc = S.cat.d[document];
    // The file as it lies on disk, so that a Linux program can open a path
    // written the DOS way.
    const std::optional<dosfs::FileInfo> file = dosfs::FindFirst(doc.path);
    DrawMenu(doc.name, file);

    int key;
    for (;;) {
        // Stays in the loop until A or an offered letter; other keys draw nothing. A leaves the
        // menu on the screen for the caller to redraw.
        key = std::toupper(od_get_key(true));
        if (key == 'A') return;
        if (Offered(key)) break;
    }
    // The port is passed one higher than od_control holds it, so 0 becomes 1, both in the
    // arguments and as the index into the table.
    std::vector<std::string> cmd =
        DriverCommand(S.cat.dsztype, od_control.port + 1, static_cast<char>(key), table,
                      file ? file->real_path : doc.path);
    cmd[0] = FindDriver(cmd[0], std::getenv("PATH"), platform::ProgramDirectory());
    od_printf("\n\r\n\rBegin receiving file now or press [CTRL]-[X] to abort\n\r\n\r");
    // Negative means the driver was not started, 0 a completed transfer and anything else a failed
    // one, which is told only while the caller is still connected.
    const int status = od_spawn(cmd);
    if (status < 0) {
        // The caller's receiver waits for a sender that never came.
        od_printf("`BRIGHT RED`The transfer could not be started.  Notify Sysop!\n\r");
        od_sleep(kNotStartedPauseMs);
    } else if (status != 0 && od_carrier()) {
        // The caller's own program may not say so; "End of operation" would
        // read as a success.
        if (kit::Ansi()) {
            // A fixed row, cleared first, so that the message does not depend on where the cursor
            // was left.
            od_set_cursor(kToldRow, 1);
            od_clr_line();
        } else {
            od_printf("\r\n");
        }
        od_printf("`BRIGHT RED`The transfer failed.\n\r");
        od_sleep(kNotStartedPauseMs);
    }
    // The driver's exit status is the transfer's outcome: only a completed
    // one is a download.
    if (status == 0 && S.session.logging) LogData(LogEvent::kDownloaded, document);
    // Leaves time to read the last lines before the wipe. After a failed transfer the pauses add
    // up to 1500 + 1000 + 2000 ms.
    od_sleep(1000);
    WipeScreen();
    od_printf("End of operation...  Returning to %s.", doc.name.c_str());
    od_sleep(2000);
}

}  // namespace door
