// The watchdogs: carrier, the caller's time limit and inactivity, looked at
// in every kit call and every wait; and the door's own waits.
#include <algorithm>
#include <string>

#include "kit/kit_state.h"

namespace kit {
namespace {

constexpr int kInactivityWarningSeconds = 60;
// The caller is told once when this little of the call's time is left.
constexpr int kTimeWarningSeconds = 3 * 60;

int WarnAtSeconds(int inactivity) {
    return std::max(inactivity - kInactivityWarningSeconds, inactivity / 2);
}

constexpr char kMsg[] =
    "\a\a Are you still there? Press a key, or you will be returned to the BBS. ";
constexpr size_t kWarningColumns = sizeof(kMsg) - 1 - 2;  // the bells take none

void InactivityWarning() {
    if (Ansi()) {
        const int row = S.row, col = S.col, attr = CurrentAttr();
        SendControl("\x1b[24H");
        SetAttr(0x0C);
        ApplyAttr();
        Send(kMsg, sizeof(kMsg) - 1);
        SendControl("\x1b[K\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
        if (attr >= 0) SetAttr(attr);
    } else {
        // On a line of its own, the cursor left at its end, so that a
        // carriage return and blanks can take it away again.
        Text("\r\n", 2);
        Text(kMsg, sizeof(kMsg) - 1);
    }
    Flush();
}

// The caller answered: an ANSI caller's bottom row, which the warning took,
// is wiped (in black, whatever colour the screen was drawing in) and the
// cursor goes back. A plain caller's warning line is blanked, the cursor at
// its start.
void ClearInactivityWarning() {
    if (!Ansi()) {
        const std::string blank = "\r" + std::string(kWarningColumns, ' ') + "\r";
        Text(blank.data(), blank.size());
        return;
    }
    const int row = S.row, col = S.col, attr = CurrentAttr();
    SendControl("\x1b[24H");
    SetAttr(0x07);
    ApplyAttr();
    SendControl("\x1b[K\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
    if (attr >= 0) SetAttr(attr);
}

// "5 minutes", "1 minute", "90 seconds".
std::string Duration(int64_t seconds) {
    if (seconds % 60 == 0) {
        const int64_t m = seconds / 60;
        return std::to_string(m) + (m == 1 ? " minute" : " minutes");
    }
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// On the bottom row, as the inactivity warning; the next screen wipes it.
void TimeWarning(int64_t left_ms) {
    const int64_t minutes = std::max<int64_t>((left_ms + 59'999) / 60'000, 1);
    const std::string msg = "\a Only " + Duration(minutes * 60) + " left in this call. ";
    if (Ansi()) {
        const int row = S.row, col = S.col, attr = CurrentAttr();
        SendControl("\x1b[24H");
        SetAttr(0x0E);
        ApplyAttr();
        Send(msg.data(), msg.size());
        SendControl("\x1b[K\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
        if (attr >= 0) SetAttr(attr);
    } else {
        const std::string text = "\r\n" + msg + "\r\n";
        Text(text.data(), text.size());
    }
    Flush();
}

}  // namespace

void KeyArrived() {
    S.last_input_ms = Now();
    if (!S.inactivity_warned) return;
    S.inactivity_warned = false;
    ClearInactivityWarning();
}

void Service() {
    if (S.exiting || !S.line) return;
    if (S.line->CarrierLost()) EndCall(kExitCarrierLost);
    const int64_t now = Now();
    if (S.time_limit_ms >= 0) {
        const int64_t left = S.start_ms + S.time_limit_ms - now;
        if (left <= 0) EndCall(kExitTimeUp);
        if (!S.time_warned && left <= kTimeWarningSeconds * 1000) {
            S.time_warned = true;
            TimeWarning(left);
        }
    }
    const int inactivity = od_control.config.inactivity_seconds;
    if (inactivity > 0) {
        const int warn_at = WarnAtSeconds(inactivity);
        if (!S.inactivity_warned && now - S.last_input_ms >= int64_t{warn_at} * 1000) {
            // The caller is owed the warning's whole lead, even when the door
            // could not look for a while (the host stopped it).
            S.inactivity_warned = true;
            S.inactivity_end_ms = std::max(S.last_input_ms + int64_t{inactivity} * 1000,
                                           now + int64_t{inactivity - warn_at} * 1000);
            InactivityWarning();
        } else if (S.inactivity_warned && now >= S.inactivity_end_ms) {
            EndCall(kExitInactivity);
        }
    }
}

int WatchdogWaitMs() {
    int64_t wait = 60'000;
    const int64_t now = Now();
    if (S.time_limit_ms >= 0) {
        const int64_t end = S.start_ms + S.time_limit_ms;
        wait = std::min(wait, end - now);
        if (!S.time_warned) wait = std::min(wait, end - kTimeWarningSeconds * 1000 - now);
    }
    const int inactivity = od_control.config.inactivity_seconds;
    if (inactivity > 0) {
        const int64_t next = S.inactivity_warned
                                 ? S.inactivity_end_ms
                                 : S.last_input_ms + int64_t{WarnAtSeconds(inactivity)} * 1000;
        wait = std::min(wait, next - now);
    }
    return static_cast<int>(std::max<int64_t>(wait, 1));
}

}  // namespace kit

using kit::S;

std::string od_exit_reason() {
    if (S.ending_code == kExitTimeUp) {
        return S.time_limit_ms <= 0 ? "`BRIGHT RED`You have no time left for this call."
                                    : "`BRIGHT RED`Your time for this call is up.";
    }
    if (S.ending_code == kExitInactivity) {
        return "`BRIGHT RED`You pressed no key for " +
               kit::Duration(od_control.config.inactivity_seconds) + ".";
    }
    return "";
}

void od_kernel() {
    kit::RequireStarted("od_kernel");
    kit::Poll();
    kit::Service();
    kit::Flush();
}

bool od_carrier() {
    kit::RequireStarted("od_carrier");
    return S.line && !S.line->CarrierLost();
}

void od_sleep(int milliseconds) {
    kit::RequireStarted("od_sleep");
    kit::Flush();
    if (!S.line || milliseconds <= 0) return;
    if (S.line->CarrierLost()) {
        if (!S.exiting) kit::EndCall(kExitCarrierLost);
        // The call is over: whoever waits now (a retry) must still wait.
        S.line->Wait(milliseconds);
        return;
    }
    if (S.exiting) {
        S.line->Pause(milliseconds);
        return;
    }
    // The caller's time is looked at before the pause, and the pause ends
    // with it.
    kit::Service();
    int64_t pause = milliseconds;
    if (S.time_limit_ms >= 0)
        pause = std::clamp<int64_t>(S.start_ms + S.time_limit_ms - kit::Now(), 1, pause);
    S.line->Pause(static_cast<int>(pause));
    kit::Service();
}
