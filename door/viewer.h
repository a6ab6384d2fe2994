// The viewer of the selection list.
#pragma once

namespace door {

// Shows every document of filenum in turn, whole or by the search text,
// and leaves in S.session.ans whether the caller goes back to the menu.
void GetData();

}  // namespace door
