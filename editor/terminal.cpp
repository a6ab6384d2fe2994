// The console on the sysop's terminal through ncurses. The logical DOS
// screen is a pad of 80 columns that is never resized, so the screen comes
// back whole when a terminal that was made too small grows again.
#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "editor/console.h"
#include "platform/cp437.h"

namespace editor {
namespace {

volatile sig_atomic_t g_signal = 0;

extern "C" void OnEndSignal(int sig) { g_signal = sig; }

constexpr int kKeyWaitMs = 250;   // how soon a signal is noticed while waiting
constexpr int kEscDelayMs = 150;  // a lone ESC against the start of a key sequence
// Reads that fail at once this many times in a row mean the terminal is gone
// (end of input without a hang-up signal).
constexpr int kDeadReads = 20;

// PC colour order (blue first) against the ANSI order (red first).
constexpr std::array<short, 8> kPcToAnsi = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Other terminals' forms of F1 and F2, for a TERM setting that does not
// quite match the terminal (an xterm in VT220 mode, the Linux console).
struct KeyForm {
    const char* bytes;
    int key;
};
const KeyForm kExtraForms[] = {
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},  {"\033[11~", KEY_F(1)},
    {"\033[12~", KEY_F(2)}, {"\033[[A", KEY_F(1)}, {"\033[[B", KEY_F(2)},
};

// Scan codes of the keys that arrive as a zero code; 0 for keys the editor
// does not know.
int ScanCode(wint_t key) {
    if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(10)))
        return kScanF1 + static_cast<int>(key - KEY_F(1));
    switch (key) {
        case KEY_F(11):
            return 0x85;
        case KEY_F(12):
            return 0x86;
        case KEY_HOME:
            return 0x47;
        case KEY_UP:
            return 0x48;
        case KEY_PPAGE:
            return 0x49;
        case KEY_LEFT:
            return 0x4B;
        case KEY_RIGHT:
            return 0x4D;
        case KEY_END:
            return 0x4F;
        case KEY_DOWN:
            return 0x50;
        case KEY_NPAGE:
            return 0x51;
        case KEY_IC:
            return 0x52;
        case KEY_DC:
            return 0x53;
        default:
            return 0;
    }
}

bool TooSmall() { return LINES < kMinRows || COLS < kColumns; }

constexpr const char* kSizeNeeded = "The catalogue editor needs at least 80 columns and 24 rows;";

std::string SizeFound() {
    return "this terminal has " + std::to_string(COLS) + " columns and " + std::to_string(LINES) +
           " rows.";
}

class Terminal final : public Console {
  public:
    ~Terminal() override {
        if (pad_) delwin(pad_);
        if (screen_) {
            endwin();
            delscreen(screen_);
        }
    }

    bool Start(std::string* error) {
        struct sigaction sa {};
        sa.sa_handler = OnEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: a wait or pause returns to look at the flag
        // Installed before ncurses starts, so that it keeps its own hands off them.
        for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);

        std::setlocale(LC_ALL, "");
        utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_) {
            const char* term = std::getenv("TERM");
            *error = term && *term ? std::string("cannot use the terminal type \"") + term + "\"."
                                   : std::string("the TERM variable is not set.");
            return false;
        }
        set_term(screen_);
        if (TooSmall()) {
            *error = std::string(kSizeNeeded) + "\n" + SizeFound();
            return false;
        }
        raw();  // Ctrl-C and Ctrl-Z are plain keys; only F1 and F2 leave
        noecho();
        nonl();
        set_escdelay(kEscDelayMs);
        rows_ = std::min(LINES, kDosRows);
        pad_ = newpad(rows_, kColumns);
        if (!pad_) {
            *error = "cannot set up the screen.";
            return false;
        }
        scrollok(pad_, TRUE);
        keypad(pad_, TRUE);
        meta(pad_, TRUE);
        wtimeout(pad_, kKeyWaitMs);
        for (const KeyForm& form : kExtraForms)
            if (key_defined(form.bytes) == 0) define_key(form.bytes, form.key);
        SetUpColours();
        TextColor(7);
        return true;
    }

    void ClearScreen() override {
        werase(pad_);
        wmove(pad_, 0, 0);
    }
    void GotoXY(int column, int row) override {
        wmove(pad_, std::clamp(row, 1, rows_) - 1, std::clamp(column, 1, kColumns) - 1);
    }
    int WhereX() const override { return getcurx(pad_) + 1; }
    int WhereY() const override { return getcury(pad_) + 1; }
    void TextColor(int colour) override { wattrset(pad_, attrs_[colour & 15]); }

    void PutChar(unsigned char c) override {
        if (c >= 0x20 && c < 0x7F) {
            waddch(pad_, c);
            return;
        }
        if (!utf8_) {
            waddch(pad_, '?');
            return;
        }
        wchar_t glyph[2] = {static_cast<wchar_t>(cp437::Cp437ToUnicode(c)), L'\0'};
        cchar_t cell;
        setcchar(&cell, glyph, A_NORMAL, 0, nullptr);
        wadd_wch(pad_, &cell);
    }

    void LineFeed() override {
        int y = getcury(pad_), x = getcurx(pad_);
        if (y + 1 < rows_) {
            wmove(pad_, y + 1, x);
        } else {
            wscrl(pad_, 1);
            wmove(pad_, y, x);
        }
    }

    void ClearEol() override { wclrtoeol(pad_); }

    void WaitKey() override {
        if (pending_.empty()) ReadKey();
    }

    int GetKey() override {
        if (pending_.empty()) ReadKey();
        int key = pending_.front();
        pending_.pop_front();
        return key;
    }

    void FlushInput() override { flushinp(); }

    void Pause(int milliseconds) override {
        Show();
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            CheckSignal();
            auto left = end - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds(0)) return;
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            nanosleep(&ts, nullptr);  // a signal cuts it short
        }
    }

  private:
    void SetUpColours() {
        for (int c = 0; c < 16; ++c) attrs_[c] = c >= 8 ? A_BOLD : A_NORMAL;
        if (!has_colors() || start_color() == ERR || COLOR_PAIRS < 17) return;
        short background = use_default_colors() == OK ? -1 : COLOR_BLACK;
        const bool bright = COLORS >= 16;
        for (int c = 0; c < 16; ++c) {
            short fg = static_cast<short>(kPcToAnsi[c & 7] + (bright && c >= 8 ? 8 : 0));
            init_pair(static_cast<short>(c + 1), fg, background);
            attrs_[c] = COLOR_PAIR(c + 1) | (!bright && c >= 8 ? A_BOLD : A_NORMAL);
        }
    }

    void CheckSignal() {
        if (g_signal) EndProgram(128 + g_signal);
    }

    // Puts the logical screen, or the size message, on the terminal.
    void Show() {
        if (too_small_) {
            werase(stdscr);
            wattrset(stdscr, A_NORMAL);
            mvwaddstr(stdscr, 0, 0, kSizeNeeded);
            mvwaddstr(stdscr, 1, 0, SizeFound().c_str());
            mvwaddstr(stdscr, 2, 0, "Enlarge it to go on.");
            wrefresh(stdscr);
            return;
        }
        pnoutrefresh(pad_, 0, 0, 0, 0, std::min(rows_, LINES) - 1, kColumns - 1);
        doupdate();
    }

    void Resized() {
        too_small_ = TooSmall();
        clearok(curscr, TRUE);  // the terminal may have rearranged what it showed
        werase(stdscr);
        wnoutrefresh(stdscr);
        touchwin(pad_);
    }

    // wget_wch, but a byte that is no UTF-8 (a code page 437 key from an old
    // terminal) is dropped: ncurses would wait on it for ever and take no
    // key after it. OK with ch 0 while a character is still incomplete.
    int GetUtf8(wint_t& ch) {
        const int c = wgetch(pad_);
        if (c == ERR) return ERR;
        if (c > 0xFF) {
            ch = static_cast<wint_t>(c);
            return KEY_CODE_YES;
        }
        ch = 0;
        if (c >= 0x80 && c <= 0xBF && utf8_left_ > 0) {
            utf8_char_ = (utf8_char_ << 6) | static_cast<char32_t>(c & 0x3F);
            if (--utf8_left_ == 0) ch = static_cast<wint_t>(utf8_char_);
            return OK;
        }
        utf8_left_ = 0;  // what was begun is cut short: it is dropped
        if (c < 0x80) {
            ch = static_cast<wint_t>(c);
        } else if (c >= 0xC2 && c <= 0xDF) {
            utf8_char_ = static_cast<char32_t>(c & 0x1F);
            utf8_left_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            utf8_char_ = static_cast<char32_t>(c & 0x0F);
            utf8_left_ = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            utf8_char_ = static_cast<char32_t>(c & 0x07);
            utf8_left_ = 3;
        }
        return OK;
    }

    // Takes one key from the terminal into pending_, as one code or a zero
    // and a scan code.
    void ReadKey() {
        Show();
        int dead_reads = 0;
        for (;;) {
            CheckSignal();
            auto start = std::chrono::steady_clock::now();
            wint_t ch = 0;
            int kind = utf8_ ? GetUtf8(ch) : wget_wch(pad_, &ch);
            if (kind == ERR) {
                auto took = std::chrono::steady_clock::now() - start;
                if (took < std::chrono::milliseconds(kKeyWaitMs / 2)) {
                    if (++dead_reads >= kDeadReads && !g_signal) EndProgram(128 + SIGHUP);
                } else {
                    dead_reads = 0;
                }
                continue;
            }
            dead_reads = 0;
            if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
                Resized();
                Show();
                continue;
            }
            if (too_small_) continue;  // keys would act on a screen the sysop cannot see
            if (kind == KEY_CODE_YES) {
                if (ch == KEY_BACKSPACE) {
                    pending_.push_back(kKeyBackspace);
                } else if (ch == KEY_ENTER) {
                    pending_.push_back(kKeyEnter);
                } else if (int scan = ScanCode(ch)) {
                    pending_.push_back(0);
                    pending_.push_back(scan);
                } else {
                    continue;
                }
                return;
            }
            if (ch == 0x7F) {
                pending_.push_back(kKeyBackspace);
            } else if (ch == '\n') {
                pending_.push_back(kKeyEnter);
            } else if (ch == 0) {
                continue;  // would read as the start of a function key
            } else if (ch < 0x80) {
                pending_.push_back(static_cast<int>(ch));
            } else if (auto byte = cp437::UnicodeToCp437(static_cast<char32_t>(ch))) {
                pending_.push_back(*byte);
            } else {
                continue;
            }
            return;
        }
    }

    SCREEN* screen_ = nullptr;
    WINDOW* pad_ = nullptr;
    int rows_ = kMinRows;
    bool utf8_ = false;
    char32_t utf8_char_ = 0;  // a UTF-8 character being read
    int utf8_left_ = 0;       // its continuation bytes still to come
    bool too_small_ = false;
    std::array<attr_t, 16> attrs_{};
    std::deque<int> pending_;  // codes taken from the terminal but not yet read
};

}  // namespace

std::unique_ptr<Console> OpenTerminal(std::string* error) {
    auto terminal = std::make_unique<Terminal>();
    if (!terminal->Start(error)) return nullptr;
    return terminal;
}

}  // namespace editor
