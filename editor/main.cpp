// foliedit: the sysop's full-screen editor for FOLIVOX.CFG, run in the
// library's directory.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "editor/console.h"
#include "editor/editor.h"

int main() {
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
