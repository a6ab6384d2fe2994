// Interim forms of the screens that arrive later: Find All and the door
// statistics.
#include "door/door.h"
#include "kit/kit.h"

namespace door {

void FindAll() {}

void Doorstats() {}

}  // namespace door
