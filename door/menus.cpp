// Interim menus until the category menu and document list arrive: the
// caller can only leave.
#include "door/door.h"
#include "kit/kit.h"

namespace door {

void DisplayCategories() {}

void GetText() {
    WipeScreen();
    od_printf("`BRIGHT YELLOW`The document list is not available yet.\n\r");
    od_printf("`bright cyan`[`bright red`Q`bright cyan`]uit to BBS: ");
    od_get_answer("Q");
    od_exit(0, false);
}

}  // namespace door
