// Find All: every catalogue document searched for one text.
#pragma once

namespace door {

void FindAll();

}  // namespace door
