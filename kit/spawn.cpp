// Child programs run with the caller's connection.
#include "kit/kit_state.h"

using kit::S;

int od_spawn(const char* command) {
    kit::RequireStarted("od_spawn");
    kit::Service();
    kit::ApplyAttr();  // the program starts in the colour asked for
    kit::Flush();
    int status = S.line ? S.line->Spawn(command) : -1;
    S.attr = -1;
    kit::Service();
    return status;
}
