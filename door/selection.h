// The caller's document numbers: the entry, its checks, and the selection
// list filenum built from them.
#pragma once

#include <cstdint>
#include <string>

namespace door {

// The document numbers that start with the digit key in S.sel.response,
// marked as selected: 0 when accepted, 2 for a blank, 5 for mixed
// separators, 999 for a number outside the catalogue.
int16_t ChooseFile();
void ClearFilenumArray();
// The selected records, in order, into filenum, ended by 999.
void FillFilenumArray();

// Reads a typed number into entry, which starts with the digit key first
// (the menu key just pressed, echoed here) and takes up to 44 more
// characters of any code; Backspace (0x08 or 0x7F) rubs out the last one,
// the digit key included, on screen and in the entry.
void ReadNumberEntry(char first, std::string& entry);

// The error box for a rejected document number entry (ChooseFile's
// result 2, 5 or 999); any other result shows nothing.
void ShowEntryError(int16_t result);

}  // namespace door
