// foliedit: the sysop's full-screen editor for FOLIVOX.CFG, run in the
// library's directory.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "editor/console.h"
#include "editor/editor.h"

namespace {

const char kUsage[] =
    "Usage: foliedit\n"
    "       foliedit --help | --version\n"
    "\n"
    "The sysop's full-screen editor of a folivox library. Run it in the door's\n"
    "directory, in a terminal of at least 80x24 (TERM must name it).\n"
    "\n"
    "Files in the current directory:\n"
    "  FOLIVOX.CFG  settings and catalogue: read at start (created with defaults\n"
    "               when missing), written only by [F1] Save changes and exit\n"
    "  MAIN.CFG     category names, one a line, written with any text editor;\n"
    "               read only (without it every entry is in category 1)\n"
    "\n"
    "Keys: [2]-[9] on the main menu choose an item; [F1] saves and exits, [F2]\n"
    "exits without saving.\n"
    "\n"
    "Exit codes:\n"
    "  0      saved, or left without saving\n"
    "  1      the terminal cannot be used (TERM unset or unknown, smaller than\n"
    "         80x24) or an unexpected error\n"
    "  128+N  ended by signal N (SIGHUP, SIGTERM, SIGINT); nothing is saved\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("foliedit %s\n", FOLIVOX_VERSION);
            return 0;
        }
        std::fprintf(stderr, "foliedit: unknown argument %s (foliedit --help)\n", argv[1]);
        return 1;
    }
    std::string error;
    try {
        std::unique_ptr<editor::Console> console = editor::OpenTerminal(&error);
        if (!console) {
            std::fprintf(stderr, "foliedit: %s\n", error.c_str());
            return 1;
        }
        editor::Editor e(*console);
        editor::RunEditor(e);
    } catch (const editor::ProgramExit& done) {
        // The console is gone by now, so the terminal is back to normal.
        return done.code;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "foliedit: %s\n", failure.what());
        return 1;
    }
}
