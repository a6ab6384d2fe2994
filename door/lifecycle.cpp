// Start-up, the main loop between the menus and the viewer, and the
// farewell that every end of the call passes through.
#include "door/lifecycle.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "door/category_menu.h"
#include "door/document_list.h"
#include "door/greeting.h"
#include "door/loader.h"
#include "door/log.h"
#include "door/screen.h"
#include "door/state.h"
#include "door/viewer.h"
#include "kit/kit.h"

namespace door {
namespace {

const char kRule[] =
    "`BRIGHT YELLOW`          "
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n\r";

// Anything but the end of the call that reaches the top (an allocation
// failure, a library's exception): one line for the host's log first, then
// the farewell as on every way out; if that fails as well, the caller's
// terminal is still given back.
int EndAfterError(const char* what) {
    if (what)
        std::fprintf(stderr, "folivox: unexpected error: %s\n", Printable(what).c_str());
    else
        std::fprintf(stderr, "folivox: unexpected error\n");
    std::fflush(stderr);
    bool restored = false;
    try {
        od_exit(kExitUnexpectedError);
    } catch (const CallEnded&) {
        restored = true;
    } catch (...) {
    }
    if (!restored)
        if (kit::Line* line = kit::CurrentLine()) line->Restore();
    return kExitUnexpectedError;
}

}  // namespace

void ExitDoor() {
    if (S.session.logging) LogData(LogEvent::kExited, 0);
    S.view.DiskFile.Close();
    WipeScreen();
    od_printf("%s", kRule);
    od_printf("`BRIGHT RED`                                   Thanks!\n\r");
    od_printf("`bright cyan`                    for using Quillorvane Text Door V1.1!\n\r");
    od_printf("%s", kRule);
    // The kit ended the call: the caller learns why, in place of a blank line.
    const std::string why = od_exit_reason();
    if (why.empty()) {
        od_printf("\n\r\n\r\n\r`BRIGHT WHITE`Returning to BBS...");
    } else {
        od_printf("\n\r%s\n\r\n\r`BRIGHT WHITE`Returning to BBS...", why.c_str());
    }
    // After a hang-up nobody sees the farewell: the door leaves at once.
    if (od_carrier()) od_sleep(2500);
}

namespace {

// Between the menus and the viewer, until the call ends.
void MainLoop() {
    for (;;) {
        if (S.cat.categories) DisplayCategories();
        GetText();
        if (S.session.ans == NextStep::kBack) {
            S.session.ans = NextStep::kOn;
            continue;
        }
        for (;;) {
            GetData();
            if (S.session.ans != NextStep::kBack) od_exit(0);
            S.session.ans = NextStep::kOn;
            GetText();
            if (S.session.ans == NextStep::kBack) {
                S.session.ans = NextStep::kOn;
                break;
            }
        }
    }
}

}  // namespace

int RunDoor(int argc, char** argv) {
    // The drop-file location is taken whole: a node path longer than DOS
    // allowed must still start the door.
    if (argc > 1) {
        od_control.info_path = argv[1];
        if (argc > 2 && std::strstr(argv[2], "/L")) S.session.logging = true;
    }
    // The settings file is named before the catalogue is loaded: a missing
    // catalogue starts the kit early to say so.
    od_control.config_path = "door.cfg";
    try {
        ReadConfig();
        od_init();
        // The kit always clears and sends a screen file to its end without
        // stops, as the door wants; only the farewell needs setting.
        od_control.od_before_exit = ExitDoor;
        AskGraph();
        TitleScreen();
        if (S.session.logging) LogData(LogEvent::kEntered, 0);
        MainLoop();
    } catch (const CallEnded& end) {
        return end.exit_code;
    } catch (const std::exception& e) {
        return EndAfterError(e.what());
    } catch (...) {
        return EndAfterError(nullptr);
    }
    return 0;
}

}  // namespace door
