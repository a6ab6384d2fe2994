// The call: the kit's state, its start from the drop file and settings
// file, and its end.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>

#include "kit/child_process.h"
#include "kit/dropfile.h"
#include "kit/kit_state.h"
#include "kit/real_line.h"

OdControl od_control;

namespace kit {

KitState S;

void RequireStarted(const char* operation) {
    if (!S.started) throw std::logic_error(std::string(operation) + " called before od_init");
}

void EndCall(int exit_code) { od_exit(exit_code); }

void UseLine(std::unique_ptr<Line> line) { S.line = std::move(line); }
Line* CurrentLine() { return S.line.get(); }

void Reset() {
    S = KitState{};
    od_control = OdControl{};
}

}  // namespace kit

using kit::S;

namespace {

// Before any message of the call is written. A remote caller whose line is
// also the door's standard error would read the sysop's messages there, so
// they go to the system log instead.
void RouteMessages(bool stderr_is_the_caller) {
    kit::Messages how = od_control.config.messages;
    if (how == kit::Messages::kStderr && stderr_is_the_caller) how = kit::Messages::kSyslog;
    const std::string why = kit::RouteMessages(how, od_control.config.messages_file);
    if (!why.empty()) std::fprintf(stderr, "folivox: Messages: %s\n", why.c_str());
}

}  // namespace

void od_init() {
    if (S.started) return;
    if (!od_control.config_path.empty()) {
        od_control.config = kit::ReadKitConfig(od_control.config_path);
    }
    const std::string charset_warning =
        kit::ApplyCharsetOverride(std::getenv(kit::kCharsetVariable), od_control.config);
    if (!charset_warning.empty()) od_control.config.warnings.push_back(charset_warning);
    std::string location = od_control.info_path.empty() ? "." : od_control.info_path;
    kit::DropResult drop = kit::ReadDropFile(location, od_control.config.door32_time);
    if (!drop.ok) {
        std::fprintf(stderr, "folivox: %s\n", drop.error.c_str());
        throw CallEnded{kExitStartFailed};
    }
    const kit::DropInfo& info = drop.info;
    od_control.user_name = info.user_name;
    od_control.user_security = info.security;
    od_control.user_ansi = info.ansi;
    od_control.baud = info.baud;
    od_control.port = info.port;
    bool socket = false;
    if (!S.line) {  // tests put a line in place beforehand, and keep their standard error
        try {
            kit::CallerLine caller = kit::MakeLine(info, od_control.config.connection);
            S.line = std::move(caller.line);
            socket = caller.socket;
            RouteMessages(caller.holds_stderr && info.baud != 0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "folivox: cannot take the caller's connection: %s\n", e.what());
            throw CallEnded{kExitStartFailed};
        }
    }
    for (const std::string& w : od_control.config.warnings)  // each names its file
        std::fprintf(stderr, "folivox: %s\n", w.c_str());
    const kit::Telnet telnet = od_control.config.telnet;
    S.telnet_in = socket && telnet == kit::Telnet::kOn;
    // Such a host has decoded the caller's telnet already, whatever the line.
    S.telnet_out = S.telnet_in || telnet == kit::Telnet::kOutput;
    S.started = true;
    S.start_ms = S.last_input_ms = S.last_byte_ms = kit::Now();
    // No time left is no time: the caller is told and the call ends.
    S.time_limit_ms = int64_t{info.seconds_left} * 1000;
    kit::OutputWatch output;
    if (S.time_limit_ms >= 0) output.deadline_ms = S.start_ms + S.time_limit_ms;
    output.stall_ms = od_control.config.output_stall_seconds * 1000;
    S.line->WatchOutput(output);
}

void od_exit(int exit_code) {
    if (!S.exiting) {
        S.exiting = true;
        S.ending_code = exit_code;
        if (od_control.od_before_exit && !S.callback_ran) {
            S.callback_ran = true;
            try {
                od_control.od_before_exit();
            } catch (const CallEnded&) {
                // The farewell itself cannot end the call twice.
            }
        }
        kit::Flush();
    }
    if (S.line) S.line->Restore();
    throw CallEnded{exit_code};
}

std::tm od_local_time() {
    if (S.line) return S.line->LocalTime();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

int64_t od_elapsed_ms() { return kit::Now(); }
