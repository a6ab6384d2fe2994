// Inline colour names, cursor tracking and screen files: any text a screen
// sends through the kit (descriptions and category names come from the
// sysop's files, search texts from the caller). The first byte picks the caller's terminal
// and character set; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/scratch.h"
#include "kit/fake_line.h"
#include "kit/kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool ansi = data[0] & 1;
    const std::string drop = fuzz::InScratch(ansi ? "ansi/DOOR32.SYS" : "plain/DOOR32.SYS");
    static const bool written = [] {
        for (int a = 0; a < 2; ++a)
            fuzz::WriteFile(fuzz::InScratch(a ? "ansi/DOOR32.SYS" : "plain/DOOR32.SYS"),
                            std::string("2\n-1\n38400\nBBS\n1\nAda\nada\n50\n60\n") +
                                (a ? "1" : "0") + "\n1\n");
        return true;
    }();
    (void)written;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const int attr = kit::ParseColourName(text);
    FUZZ_CHECK(attr >= -1 && attr <= 0xFF);

    kit::Reset();
    kit::UseLine(std::make_unique<kit::FakeLine>());
    od_control.info_path = drop;
    try {
        od_init();
        if (data[0] & 2) od_control.config.charset = kit::Charset::kUtf8;
        od_printf("%s", text.c_str());
        FUZZ_CHECK(od_cursor_row() >= 1 && od_cursor_row() <= 24);
        od_disp_str(text.c_str());
        FUZZ_CHECK(od_cursor_row() >= 1 && od_cursor_row() <= 24);
        od_set_cursor(static_cast<unsigned char>(data[0]) >> 3, 80);
        od_printf("%s", text.c_str());
        FUZZ_CHECK(od_cursor_row() >= 1 && od_cursor_row() <= 24);
        // The same bytes as a screen file (escape sequences kept for ANSI
        // callers, stripped for plain ones).
        const std::string screen = fuzz::InScratch("screen.ans");
        fuzz::WriteFile(screen, text);
        FUZZ_CHECK(od_send_file(screen.c_str()));
        FUZZ_CHECK(od_cursor_row() >= 1 && od_cursor_row() <= 24);
        od_kernel();
    } catch (const CallEnded&) {
    }
    kit::Reset();
    return 0;
}
