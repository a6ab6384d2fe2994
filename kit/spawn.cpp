// Child programs run with the caller's connection (protocol drivers). The
// watchdogs go on while they run; the call resumes where it was.
#include <cstdio>
#include <cstring>

#include "kit/kit_state.h"

using kit::S;

int od_spawn(const std::vector<std::string>& argv) {
    kit::RequireStarted("od_spawn");
    kit::Service();
    kit::ApplyAttr();  // the program starts in the colour asked for
    kit::Flush();
    if (!S.line || argv.empty()) return -1;
    kit::SpawnWatch watch;
    watch.telnet_in = S.telnet_in;
    watch.telnet_out = S.telnet_out;
    if (S.time_limit_ms >= 0) watch.deadline_ms = S.start_ms + S.time_limit_ms;
    watch.idle_ms = od_control.config.transfer_idle_seconds * 1000;
    watch.stall_ms = od_control.config.output_stall_seconds * 1000;
    const kit::SpawnResult result = S.line->Spawn(argv, watch);
    // Hosts keep a door's standard error: the sysop learns why no program ran.
    if (result.status < 0 && result.end == kit::SpawnEnd::kExited) {
        std::fprintf(stderr, "folivox: cannot start %s: %s\n", argv[0].c_str(),
                     result.error != 0 ? std::strerror(result.error) : "unknown error");
        std::fflush(stderr);
    }
    S.attr = -1;  // the program may have left the terminal in any colour
    // A transfer is the caller's activity: inactivity counts from its end.
    S.last_input_ms = S.last_byte_ms = kit::Now();
    S.inactivity_warned = false;
    // The door finishes its step; its next kit call ends the call.
    if (result.end == kit::SpawnEnd::kCallerGone || result.end == kit::SpawnEnd::kTimeUp)
        return result.status;
    // Whatever the caller's program sent at the end of the transfer is no key.
    kit::Poll();
    S.keys.clear();
    S.decoder.Reset();
    kit::Service();
    return result.status;
}
