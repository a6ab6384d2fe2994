// The kit's own state and the operations its files share. Only the kit's
// files include this; screens use kit.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "kit/escape_parser.h"
#include "kit/keys.h"
#include "kit/kit.h"
#include "kit/line.h"
#include "kit/telnet.h"

namespace kit {

constexpr int kRows = 24;
constexpr int kColumns = 80;

// Everything the kit knows about the call; Reset puts it back whole.
struct KitState {
    std::unique_ptr<Line> line;
    bool started = false;
    bool exiting = false;
    bool callback_ran = false;
    // Output.
    bool telnet_out = false;  // 0xFF doubled in everything sent
    int attr = -1;  // what the caller's terminal has; unknown until the first colour is sent
    int pending_attr = -1;  // asked for and not yet sent: goes out with what is drawn next
    std::unordered_map<std::string, int> colour_names;  // words -> attribute, as parsed
    // The caller's cursor, as far as the kit knows.
    int row = 1;
    int col = 1;
    EscapeParser tracker;  // a sequence may be split between two writes
    // Input.
    KeyDecoder decoder;
    bool telnet_in = false;  // telnet commands consumed from what arrives
    TelnetDecoder telnet;
    std::deque<int> keys;
    // Watchdogs.
    int64_t start_ms = 0;
    int64_t time_limit_ms = -1;  // -1: no limit known
    int64_t last_input_ms = 0;
    int64_t last_byte_ms = 0;
    bool inactivity_warned = false;
    bool time_warned = false;       // the caller has been told that few minutes are left
    int ending_code = -1;           // the exit code od_exit ends the call with, once it runs
    int64_t inactivity_end_ms = 0;  // once warned: when the call ends without a key
};

extern KitState S;

// Every od_ operation but the way out needs a started kit: a call before
// od_init is a fault of the program, reported by std::logic_error.
void RequireStarted(const char* operation);
[[noreturn]] void EndCall(int exit_code);

inline int64_t Now() { return S.line ? S.line->MonotonicMs() : 0; }

// Output encoding: bytes for the caller in the caller's character set, with
// telnet escaping when the line speaks telnet. Nothing is tracked.
void Send(const char* data, size_t len);
// UTF-8 text for a Charset UTF8 caller, sent as it is (telnet escaped).
void SendUtf8(const char* data, size_t len);
inline void SendControl(const std::string& seq) { Send(seq.data(), seq.size()); }
void Flush();

// Cursor tracking: follows the caller's cursor through text written as it
// is, then sends it.
void Track(const char* data, size_t len);
void Text(const char* data, size_t len);

// Colours. SetAttr asks for an attribute; ApplyAttr sends it just before
// something is drawn in it, so a colour replaced before any text costs
// nothing.
void SetAttr(int attr);
void ApplyAttr();
// The attribute the next text will have (-1 unknown).
inline int CurrentAttr() { return S.pending_attr >= 0 ? S.pending_attr : S.attr; }

// Watchdogs (carrier, time limit, inactivity): every wait and every kit
// call passes through Service.
void Service();
int WatchdogWaitMs();
// A key came from the caller: the inactivity clock starts again and a
// warning on the screen goes away.
void KeyArrived();

// Input: the next key within timeout_ms (<0: until a key or a watchdog
// fires), or -1; Poll takes in what has already arrived.
int NextKey(int timeout_ms);
void Poll();

}  // namespace kit
