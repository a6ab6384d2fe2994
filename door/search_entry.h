// The search text entry, and the box that says a search found nothing.
#pragma once

#include <cstdint>

namespace door {

// Asks for the search text into S.sel.search: 0 when accepted (possibly
// empty), 1 when it mixes & and | (refused, with a box). search_all: for
// Find All, whose prompt offers no whole documents for an empty text.
int16_t GetSearchString(bool search_all);
// The search-failed box on a wiped screen, for the viewer and Find All.
void SearchFailedBox();

}  // namespace door
