// The catalogue as the door loads it, and one document's size and date.
#pragma once

namespace door {

// Loads FOLIVOX.CFG and MAIN.CFG into S.cat, with the help entry after the
// documents; ends the call when there is no catalogue.
void ReadConfig();
// The size and date of a document into S.cat.filesize and filedate.
void Filestats(int document);

}  // namespace door
