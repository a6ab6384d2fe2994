// dsz, gsz, fdsz: sends files to the caller on standard input and output
// with lrzsz, taking the DSZ command forms a door writes.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/send_command.h"
#include "platform/search_path.h"

int main(int argc, char** argv) {
    // The argument list may be empty, so the name falls back to "dsz" before strrchr reads it.
    const char* self = argc > 0 && argv[0] ? argv[0] : "dsz";
    if (const char* slash = std::strrchr(self, '/')) self = slash + 1;
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    driver::SendRequest request;
    const std::string error = driver::ParseSendCommand(words, request);
    if (!error.empty()) {
        std::fprintf(stderr,
                     "%s: %s\nusage: %s [port N handshake ...] sx|sc|sb|sz [-k] FILE...\n"
                     "  sx XModem, sc XModem CRC, sx -k XModem 1K, sb YModem, sz ZModem\n",
                     self, error.c_str(), self);
        return 2;
    }
    std::vector<std::string> cmd = driver::LrzszCommand(request);
    std::string program =
        platform::FindOnSearchPath(cmd[0], platform::SearchPath(std::getenv("PATH")));
    // When PATH does not lead to the sender, the default path gets a second try before giving up.
    if (program.empty()) program = platform::FindOnSearchPath(cmd[0], platform::kDefaultSearchPath);
    if (program.empty()) {
        std::fprintf(stderr, "%s: %s not found (install lrzsz)\n", self, cmd[0].c_str());
        return 127;
    }
    // execv wants mutable pointers closed by a null. They point into the strings of cmd, so cmd
    // must stay unchanged until the call.
    std::vector<char*> args;
    for (std::string& a : cmd) args.push_back(a.data());
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    // A successful execv never returns, so reaching this line means failure. As in a shell, 126
    // stands for found but not run, 127 for not found.
    std::fprintf(stderr, "%s: cannot run %s: %s\n", self, program.c_str(), std::strerror(errno));
    return 126;
}
