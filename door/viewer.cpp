// Interim viewer until the page viewer arrives.
#include "door/door.h"

namespace door {

void GetData() { S.session.ans = 'Y'; }

}  // namespace door
