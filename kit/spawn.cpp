// Child programs run with the caller's connection.
#include "kit/kit_state.h"

using kit::S;

int od_spawn(const std::vector<std::string>& argv) {
    kit::RequireStarted("od_spawn");
    kit::Service();
    kit::Flush();
    int status = S.line ? S.line->Spawn(argv) : -1;
    S.attr = -1;
    kit::Service();
    return status;
}
