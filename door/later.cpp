// Interim forms of the screens that arrive later: downloads and the ANSI
// picture display.
#include "door/door.h"
#include "kit/kit.h"

namespace door {

void Download(int16_t) {}

void ShowAnsi(int16_t position) {
    od_send_file(S.cat.d[S.sel.filenum[position]].path.c_str());
    od_get_key(true);
}

}  // namespace door
