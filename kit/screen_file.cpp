// Screen files: the variant that suits the caller, streamed in blocks, with
// escape sequences stripped for plain callers.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit_state.h"
#include "platform/dosfs.h"

namespace kit {
namespace {

bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Sends a file found on disk, escapes stripped for a plain caller.
bool SendFound(const std::optional<dosfs::FileInfo>& found) {
    if (!found) return false;
    std::ifstream in(found->real_path, std::ios::binary);
    if (!in) return false;
    // Streamed in blocks, so a large picture costs no more memory than a
    // small one.
    const bool strip_escapes = !Ansi();
    EscapeParser escapes;  // a plain caller never gets an escape sequence
    char prev = 0;
    std::vector<char> block(64 * 1024);
    std::string out;
    bool done = false;
    while (!done && in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const size_t n = static_cast<size_t>(in.gcount());
        if (n == 0) break;
        out.clear();
        for (size_t i = 0; i < n; ++i) {
            const char c = block[i];
            if (c == '\x1a') {  // DOS end of file; a SAUCE record may follow
                done = true;
                break;
            }
            if (strip_escapes && escapes.Feed(static_cast<unsigned char>(c)) != EscapeParser::kText)
                continue;
            // A screen file written on Linux has bare LFs; the caller's
            // terminal needs CR LF.
            if (c == '\n' && prev != '\r') out += '\r';
            out += c;
            prev = c;
        }
        Text(out.data(), out.size());
        Service();
    }
    if (Ansi()) S.attr = -1;  // the file may have left any colour
    Flush();
    return true;
}

}  // namespace
}  // namespace kit

using kit::S;

bool od_send_file(const char* name_in) {
    kit::RequireStarted("od_send_file");
    kit::Service();
    std::string name(name_in);
    std::optional<dosfs::FileInfo> found;
    if (kit::HasExtension(name)) {
        found = dosfs::FindFirst(name);
    } else {
        if (kit::Ansi()) found = dosfs::FindFirst(name + ".ANS");
        if (!found) found = dosfs::FindFirst(name + ".ASC");
    }
    return kit::SendFound(found);
}

bool od_send_named_file(const char* path) {
    kit::RequireStarted("od_send_named_file");
    kit::Service();
    return kit::SendFound(dosfs::FindFirst(path));
}
