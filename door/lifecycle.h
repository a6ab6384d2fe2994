// The door's start, its main loop between the menus and the viewer, and its
// farewell.
#pragma once

namespace door {

// The whole call; returns the program's exit code.
int RunDoor(int argc, char** argv);
// The farewell every end of the call passes through (the kit's
// before-exit hook).
void ExitDoor();

}  // namespace door
