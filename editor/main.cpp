// foliedit: the sysop's full-screen editor for FOLIVOX.CFG, run in the
// library's directory, and its shell commands beside it.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "editor/commands.h"
#include "editor/console.h"
#include "editor/editor.h"

namespace {

const char kUsage[] =
    "Usage: foliedit [-C DIR]                  the full-screen editor\n"
    "       foliedit [-C DIR] COMMAND [ARGS]   a shell command\n"
    "       foliedit --help | --version\n"
    "\n"
    "The sysop's editor of a folivox library. Run it in the door's directory,\n"
    "or give that with -C DIR. The full-screen editor needs a terminal of at\n"
    "least 80x24 (TERM must name it).\n"
    "\n"
    "Commands (foliedit COMMAND --help tells more):\n"
    "  list [--json]                  print the catalogue\n"
    "  add FILE... [--title T] [--category N|NAME] [--security N]\n"
    "                                 add one entry per file\n"
    "  set N [--title T] [--category N|NAME] [--security N] [--path P]\n"
    "                                 change entry N\n"
    "  remove N...                    remove entries\n"
    "  sort name|category             sort as the editor's [8] and [9] do\n"
    "  settings [--page-size N] [--driver NO|DSZ|GSZ|FDSZ]\n"
    "                                 print or change the settings\n"
    "  check                          tell what callers would find broken\n"
    "A command that writes changes only the lines it must, under a lock that\n"
    "the full-screen editor's save takes too; it writes all or nothing.\n"
    "\n"
    "Files in the door's directory:\n"
    "  FOLIVOX.CFG  settings and catalogue: read at start (created with defaults\n"
    "               when missing), written only by [F1] Save changes and exit\n"
    "               or by a command\n"
    "  MAIN.CFG     category names, one a line, written with any text editor;\n"
    "               read only (without it every entry is in category 1)\n"
    "\n"
    "Keys: [2]-[9] on the main menu choose an item; [F1] saves and exits, [F2]\n"
    "exits without saving.\n"
    "\n"
    "Exit codes:\n"
    "  0      saved, left without saving, or the command done (check: nothing\n"
    "         found)\n"
    "  1      the command refused or failed, nothing written (check: problems\n"
    "         found); the terminal cannot be used (TERM unset or unknown,\n"
    "         smaller than 80x24), or an unexpected error\n"
    "  2      wrong use: an unknown command or option, a missing argument,\n"
    "         no such DIR (check: the check could not run)\n"
    "  128+N  ended by signal N (SIGHUP, SIGTERM, SIGINT); nothing is saved\n";

const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                           {"version", no_argument, nullptr, 'V'},
                           {"directory", required_argument, nullptr, 'C'},
                           {nullptr, 0, nullptr, 0}};

}  // namespace

int main(int argc, char** argv) {
    opterr = 0;
    for (;;) {
        // "+": options stop at the command, whose own options follow it.
        const int c = getopt_long(argc, argv, "+hC:", kOptions, nullptr);
        if (c == -1) break;
        if (c == 'h') {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (c == 'V') {
            std::printf("foliedit %s\n", FOLIVOX_VERSION);
            return 0;
        }
        if (c == 'C') {
            if (chdir(optarg) != 0) {
                std::fprintf(stderr, "foliedit: %s: %s\n", optarg, std::strerror(errno));
                return editor::kExitUsage;
            }
            continue;
        }
        std::fprintf(stderr, "foliedit: unknown option %s (foliedit --help)\n", argv[optind - 1]);
        return editor::kExitUsage;
    }
    if (optind < argc) {
        if (!editor::IsCommand(argv[optind])) {
            std::fprintf(stderr, "foliedit: unknown command %s (foliedit --help)\n", argv[optind]);
            return editor::kExitUsage;
        }
        try {
            return editor::RunCommand(argc - optind, argv + optind);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "foliedit: %s\n", failure.what());
            return 1;
        }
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
