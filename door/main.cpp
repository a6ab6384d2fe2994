// folivox: the text library door, started by the BBS for one caller in the
// door's directory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "door/lifecycle.h"
#include "door/screen.h"
#include "kit/dropfile.h"
#include "kit/kit.h"
#include "kit/real_line.h"

namespace {

const char kUsage[] =
    "Usage: folivox DROPFILE [/L]\n"
    "       folivox --help | --version\n"
    "\n"
    "A BBS door: a library of text documents for one caller. The BBS starts it\n"
    "in the door's directory, the one that holds FOLIVOX.CFG; the caller's\n"
    "connection is standard input and output (or a socket handed over on line 2\n"
    "of DOOR32.SYS).\n"
    "\n"
    "Arguments:\n"
    "  DROPFILE   the BBS drop file (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF or\n"
    "             DORINFOn.DEF, in any name case), or the directory holding it\n"
    "  /L         keep the activity log FOLIVOX.LOG in the door's directory\n"
    "\n"
    "Files in the door's directory:\n"
    "  FOLIVOX.CFG  settings and catalogue, written by foliedit\n"
    "  MAIN.CFG     category names, one a line (optional)\n"
    "  folivox.hlp  the help document; title, s_on, s_off: screen files (.ans, .asc)\n"
    "  DSZ.CFG      the protocol driver's port part for each serial port (optional)\n"
    "  door.cfg     the door kit's settings (optional), one \"Keyword value\" a line:\n"
    "                 Charset CP437|UTF8     output as code page 437 (default; for\n"
    "                                        hosts that convert it) or as UTF-8\n"
    "                 Documents Auto|CP437|UTF8  how documents are read: each as\n"
    "                                        its first 64 KiB show (default Auto),\n"
    "                                        or all as code page 437 or UTF-8\n"
    "                 Telnet On|Off|Output   On: raw telnet on a handed-over socket;\n"
    "                                        Output: 0xFF doubled on any line, for\n"
    "                                        hosts that pass output raw into telnet\n"
    "                                        (default Off)\n"
    "                 Connection Auto|Socket|Stdio  the caller's line: DOOR32.SYS\n"
    "                                        line 2's socket when live (Auto), or\n"
    "                                        forced (default Auto)\n"
    "                 Door32Time Auto|Minutes|Seconds  DOOR32.SYS line 9 (Auto:\n"
    "                                        seconds from WWIV, else minutes)\n"
    "                 InactivityTimeout N    seconds without a key before the\n"
    "                                        caller is returned (default 300, 0 none)\n"
    "                 TransferIdleTimeout N  seconds without a sign of the receiver\n"
    "                                        before a download is ended (default\n"
    "                                        60, 0 none)\n"
    "                 OutputStallTimeout N   seconds a caller may take none of the\n"
    "                                        door's output before the call ends as\n"
    "                                        a hang-up (default 60, 0 none)\n"
    "                 Messages Stderr|Syslog|File [NAME]  where the door's and\n"
    "                                        its driver's messages go (default\n"
    "                                        Stderr; File: NAME in the door's\n"
    "                                        directory, default folivox.err)\n"
    "                 Protocols XCKYZ        the protocols the download menu\n"
    "                                        offers (default all five)\n"
    "                 ControlGlyphs Bytes|Nearest  Nearest: the glyphs of bytes\n"
    "                                        0x01-0x1F sent as look-alikes, for\n"
    "                                        hosts that convert CP437 (default\n"
    "                                        Bytes)\n"
    "\n"
    "Downloads run the protocol driver chosen in foliedit (dsz, gsz or fdsz, all\n"
    "one program that sends with lrzsz), found in the door's directory, then on\n"
    "PATH, then beside folivox.\n"
    "\n"
    "Environment:\n"
    "  FOLIVOX_CHARSET=CP437|UTF8  overrides Charset of door.cfg (for trying the\n"
    "                              door in a local terminal)\n"
    "\n"
    "Exit codes:\n"
    "  0  the caller quit (or FOLIVOX.CFG is missing: the caller is told)\n"
    "  1  the door could not start: no usable drop file, or no connection\n"
    "  2  the caller hung up, or the host ended the call (SIGHUP, SIGTERM,\n"
    "     SIGINT, SIGQUIT; SIGUSR1, SIGUSR2 and SIGALRM are ignored), or the\n"
    "     caller took no output for OutputStallTimeout\n"
    "  3  the caller's time for this call ran out (or the drop file gave none)\n"
    "  4  inactivity timeout\n"
    "  5  an unexpected error inside the door (said on standard error)\n";

// Said to someone who started the door from a shell without a drop file.
const char kHowToStart[] =
    "folivox is started by the BBS for one caller: folivox DROPFILE [/L], in the\n"
    "door's directory. To try it in this terminal, run it in a library directory\n"
    "with a local DOOR32.SYS (line 1 \"0\", line 2 \"-1\"); folivox --help says more.\n";

int Run(int argc, char** argv) {
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("folivox %s\n", FOLIVOX_VERSION);
            return 0;
        }
        if (std::strncmp(argv[1], "--", 2) == 0) {
            std::fprintf(stderr, "folivox: unknown option %s\n%s", argv[1], kHowToStart);
            return 1;
        }
    }
    // Checked before anything reaches the line, so a mistyped start gets the
    // way to start the door rather than only the reason it could not.
    kit::DropResult drop = kit::ReadDropFile(argc > 1 ? argv[1] : ".");
    if (!drop.ok) {
        std::fprintf(stderr, "folivox: %s\n%s", drop.error.c_str(), kHowToStart);
        return 1;
    }
    return door::RunDoor(argc, argv);
}

// An exception that cannot even be thrown (no memory left for it, as early
// as the program's own start-up) ends the program here rather than by an
// abort: one line, and the caller's terminal given back if it was taken.
[[noreturn]] void Terminated() {
    static const char kMsg[] =
        "folivox: unexpected error: the door cannot go on (out of memory?)\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, kMsg, sizeof(kMsg) - 1);
    static bool restoring = false;
    if (!restoring) {
        restoring = true;
        if (kit::Line* line = kit::CurrentLine()) line->Restore();
    }
    _exit(kExitUnexpectedError);
}

// Before every other initialiser of the program: some of them allocate.
__attribute__((constructor(101))) void TerminateCleanly() { std::set_terminate(Terminated); }

}  // namespace

int main(int argc, char** argv) {
    // The host's signals are the door's from the start; before the call is
    // taken there is no farewell to give, and the call ends as it begins.
    kit::TakeSignals();
    // Whatever escapes (memory too short to start, before the call has its
    // own way out) ends with one line, never with an abort.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("folivox: unexpected error: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folivox: unexpected error: %s\n", door::Printable(e.what()).c_str());
    } catch (...) {
        std::fputs("folivox: unexpected error\n", stderr);
    }
    return kExitUnexpectedError;
}
