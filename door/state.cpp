/*
 * Defines the shared door state and resets it, closing the document first.
 */
#include "door/state.h"

namespace door {

DoorState S;

void ResetDoor() {
    S.view.DiskFile.Close();
    S = DoorState{};
}

}  // namespace door
