// The "Document Category List".
#pragma once

#include <cstdint>

namespace door {

// The category menu until the caller picks a category or all documents;
// [Q] ends the call, [D] shows the statistics.
void DisplayCategories();
// The category number that starts with the digit key in S.sel.response:
// 0 when it names a category (SelectedCategory set), 999 otherwise.
int16_t ChooseCategory();

}  // namespace door
