// ANSI pictures: the whole file sent to the caller, then an offer to
// download it.
#include "door/ansi.h"

#include "door/download.h"
#include "door/state.h"
#include "kit/kit.h"

namespace door {

void ShowAnsi(int16_t position) {
    if (position < 0 || position >= kTableSize) return;
    const int16_t n = S.sel.filenum[position];
    if (n < 0 || n >= kTableSize) return;
    const std::string path = S.cat.d[n].path;
    const bool offer = S.cat.permit_download;
    // The kit sends the picture up to its DOS end-of-file mark: a SAUCE
    // record after it would show as garbage.
    od_send_named_file(path.c_str());
    od_set_cursor(23, 1);
    od_clr_line();
    if (offer) {
        od_printf(
            "`bright cyan`[`bright red`D`bright cyan`]ownload ANSI,  [`bright red`Enter`bright "
            "cyan`] to continue...");
    } else {
        od_printf("[`bright red`Enter`bright cyan`] to continue...");
    }
    const int key = od_get_key(true);
    if ((key == 'd' || key == 'D') && offer) {
        od_clear_keybuffer();
        Download(n);
        // A picture draws from where the cursor stands: after the download's
        // last words it would start mid-row and lose its last row.
        od_clr_scr();
        od_send_named_file(path.c_str());
    }
}

}  // namespace door
