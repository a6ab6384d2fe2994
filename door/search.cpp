// Interim search text entry until the search arrives: every selection is
// viewed whole.
#include "door/door.h"

namespace door {

int16_t GetSearchString() {
    S.sel.search.clear();
    return 0;
}

int16_t StringSearch(std::string&) { return 1; }

}  // namespace door
