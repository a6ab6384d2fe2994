// The graphics question and the title screen.
#include "door/greeting.h"

#include <string>

#include "door/screen.h"
#include "kit/kit.h"

namespace door {

void AskGraph() {
    WipeScreen();
    if (kit::Ansi()) return;
    const std::string rule(59, '\xC4');
    od_printf("%s", rule.c_str());
    od_printf("\n\rCurrent User: %s", od_control.user_name.c_str());
    od_printf("\n\rANSI not detected.");
    od_printf("\n\rSome features are not available in non-graphics mode.");
    od_printf("\n\r%s", rule.c_str());
    od_printf("\n\rDoes your system support ANSI graphics? [Y/N]: ");
    if (od_get_answer("YN") == 'Y') {
        od_control.user_ansi = true;
        od_printf("`BRIGHT YELLOW` Graphics ON");
    } else {
        od_control.user_ansi = false;
        od_printf(" Graphics OFF");
    }
    od_set_attrib(15);
    od_printf("\n\r\n\r`BRIGHT GREEN`Hit any key...");
    od_get_key(true);
}

void TitleScreen() {
    WipeScreen();
    od_send_file("title");
    od_printf("\n\r");
    od_printf("\n\r\n\r`BRIGHT WHITE`Hit any key to enter door....");
    od_get_key(true);
}

}  // namespace door
