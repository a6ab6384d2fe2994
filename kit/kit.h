// The door kit: the call's control record and the od_ operations the door
// screens use. Everything the caller sees or types passes through here;
// screens never touch the terminal themselves.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/config.h"
#include "kit/line.h"

// Exit codes of the door program.
enum KitExitCode : int {
    kExitNormal = 0,           // the door's own quits
    kExitStartFailed = 1,      // no usable drop file, or the connection could not be set up
    kExitCarrierLost = 2,      // the caller hung up or the host ended the call
    kExitTimeUp = 3,           // the caller's time for this call ran out
    kExitInactivity = 4,       // no key for the inactivity timeout
    kExitUnexpectedError = 5,  // something else went wrong (a message goes to standard error)
};

// The call's control record.
struct OdControl {
    std::string info_path;    // drop-file location (file or directory)
    std::string config_path;  // the kit's settings file; empty = not read
    std::string user_name;
    uint16_t user_security = 0;
    bool user_ansi = false;  // ANSI graphics
    int32_t baud = 0;        // 0 = local
    int port = -1;           // serial port from 0 (COM1); -1 local
    void (*od_before_exit)() = nullptr;
    kit::KitConfig config;
};

extern OdControl od_control;

// The call ends: thrown by od_exit and caught once in main. Not a
// std::exception, so that no screen swallows it.
struct CallEnded {
    int exit_code;
};

// Starts the call: reads the drop file and the settings file and takes the
// connection. On failure prints a clear message on stderr and ends with
// kExitStartFailed (throws CallEnded). The door starts the kit once, in its
// own order: every other od_ operation but od_exit, od_local_time,
// od_elapsed_ms and the cursor's row and column throws std::logic_error
// before it.
void od_init();
// Runs the before-exit callback once, restores the terminal and ends the
// call by throwing CallEnded{exit_code}. The line is left up: the host hangs
// up when it wants to, a Linux door never drops it itself.
[[noreturn]] void od_exit(int exit_code);
// For the farewell: why the call is ending when the caller did not choose
// to end it (the time ran out, or no key came), in the door's colours; ""
// otherwise.
std::string od_exit_reason();

// Output. od_printf formats exactly as printf, then turns `colour names`
// into colours (nothing for a plain caller). od_disp_str sends its text as
// it is, backquotes included.
void od_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void od_disp_str(const char* text);
// Sends text that comes in two forms of the same columns: utf8 to a
// Charset UTF8 caller, cp437 to any other; the cursor follows cp437.
void od_disp_text(std::string_view cp437, std::string_view utf8);
void od_set_cursor(int row, int column);
void od_clr_line();
// Always clears: the kit has no caller setting that turns clearing off.
void od_clr_scr();
void od_set_attrib(int attribute);
// Sends a screen file to its end, with no stops of the kit's own; without an
// extension the variant that suits the caller is chosen (name.ANS for an
// ANSI caller, then name.ASC; the kit knows no RIP or AVATAR terminals, so
// their variants are never chosen), names matched in any case. Returns
// false when nothing was found.
bool od_send_file(const char* name);
// Sends the file of exactly that name (matched in any case), whatever its
// extension: a document rather than a screen file.
bool od_send_named_file(const char* path);

// Input. od_get_key returns a character 0-255 (0 for a terminal key that has
// no character), or 0 at once when wait is false and no key is waiting.
int od_get_key(bool wait);
// Waits for one of the characters in keys (letters in either case) and
// returns it as written in keys.
char od_get_answer(const char* keys);
// Reads a line of at most max_len characters whose codes lie in
// min_char..max_char, echoing it; Enter ends it. Backspace on an empty line
// is a character like any other when the range admits it.
void od_input_str(std::string& out, int max_len, int min_char, int max_char);
void od_clear_keybuffer();
// Services the call (carrier, time limit, inactivity) while the door waits.
void od_kernel();
// True while the caller is there: false once the line has dropped or the
// host has ended the call (SIGHUP, SIGTERM).
bool od_carrier();
// Runs a program (argv[0], then its arguments; no command interpreter) with
// the caller's connection and returns its exit status, or -1 when it could
// not be started (why goes to standard error, one line). The watchdogs go on
// meanwhile: a hang-up or the end of the caller's time ends the program and
// the call; a program that moves no byte for TransferIdleTimeout is ended.
// Keys typed during the run are discarded.
int od_spawn(const std::vector<std::string>& argv);

// Time and pauses, through the kit so tests run on a fake clock. While the
// call is up, od_sleep services it and a hang-up cuts it short (and ends
// the call, outside the farewell); once the call is over it still waits,
// so that no retry loop can spin.
void od_sleep(int milliseconds);
std::tm od_local_time();
int64_t od_elapsed_ms();

// The row (1-24) and column (1-81: past the last one after a full row) the
// caller's cursor stands on, as far as the kit knows.
int od_cursor_row();
int od_cursor_column();

namespace kit {

// Whether the caller sees ANSI graphics: what every screen asks before it
// places the cursor or draws a box.
inline bool Ansi() { return od_control.user_ansi; }

// Puts a line in place before od_init (tests use a fake one); without it,
// od_init sets up the real connection from the drop file.
void UseLine(std::unique_ptr<Line> line);
Line* CurrentLine();
// Returns the kit to its state before od_init (for tests).
void Reset();

// Turns the `colour name` words into a PC text attribute (foreground in the
// low four bits, background in bits 4-6, 0x80 flashing); -1 when no word is
// a colour.
int ParseColourName(const std::string& words);

// What Backspace does when there is nothing left to rub out.
enum class EmptyBackspace {
    kIgnored,
    kTyped,  // a character like any other when the range admits it
};

// The caller edits a line that starts as text (shown first): printable
// characters are echoed (control characters kept but not shown), Backspace
// rubs out the last character whichever way it came, Enter ends the line and
// moves to the next. At most max_len characters, codes in min_char..max_char;
// terminal keys and Escape are ignored. od_input_str is this on an empty line.
void EditLine(std::string& text, int max_len, int min_char, int max_char,
              EmptyBackspace empty_backspace);

}  // namespace kit
