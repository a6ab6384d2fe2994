// The door's loading of the catalogue, display names and file statistics.
#include "door/loader.h"

#include <cstdio>

#include "catalogue/catalogue.h"
#include "door/state.h"
#include "kit/kit.h"
#include "platform/dosfs.h"

namespace door {
namespace {

// Each document's display name, from its description.
void ExtractFilenames() {
    for (int k = 1; k <= S.cat.SavedDocumentCount; ++k)
        S.cat.d[k].name = catalogue::ExtractName(S.cat.d[k].description);
}

}  // namespace

void ReadConfig() {
    CatalogueState& cat = S.cat;
    if (catalogue::LoadForDoor(".", cat) != catalogue::LoadResult::kLoaded) {
        od_init();  // the message needs the kit, started with its settings
        od_printf("\r`BRIGHT RED`Could not locate FOLIVOX.CFG.  Shutting down door.");
        od_sleep(2000);
        od_exit(0);
    }
    cat.SavedDocumentCount = cat.DocumentCount;
    DocumentEntry& help = cat.d[cat.SavedDocumentCount + 1];
    help.path = "folivox.hlp";
    help.description = "Help";
    help.name = "Help";
    help.security = 0;
    ExtractFilenames();
}

void Filestats(int document) {
    CatalogueState& cat = S.cat;
    auto info = dosfs::FindFirst(cat.d[document].path);
    int month = 0, day = 0, year = 0;
    if (!info) {
        cat.filesize = 0;
    } else {
        cat.filesize = info->size;
        month = (info->dos_date >> 5) & 0x0F;
        day = info->dos_date & 0x1F;
        year = (1980 + (info->dos_date >> 9)) % 100;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%2.2d\\%2.2d\\%2.2d", month, day, year);
    cat.filedate = text;
}

}  // namespace door
