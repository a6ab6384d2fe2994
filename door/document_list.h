// The document list of a category, and its menu, which hands the chosen
// documents and the search text to the viewer.
#pragma once

namespace door {

// The list and its menu until the caller hands a selection to the viewer,
// goes back to the categories (ans kBack) or leaves.
void GetText();
// Marks the documents the list shows (listed) and counts them.
void NewDocumentCount();

}  // namespace door
