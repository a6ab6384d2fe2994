// The search text entry, and the box that says a search found nothing.
#pragma once

#include <cstdint>

namespace door {

// Asks for the search text into S.sel.search: 0 when accepted (possibly
// empty), 1 when it mixes & and | (refused, with a box).
int16_t GetSearchString();
// The search-failed box on a wiped screen, for the viewer and Find All.
void SearchFailedBox();

}  // namespace door
