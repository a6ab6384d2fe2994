// The page buffer: its reading and drawing rules and the paging commands,
// shared by the viewer's command loop and Find All.
#pragma once

#include <cstdint>

#include "door/state.h"
#include "engine/scan.h"

namespace door {

// The paging commands of the viewer's prompt. Each draws its own page and
// leaves DiskFile just after it.
void PageDown();
void AdvanceLine();
void PageUp();
void FindEnd();
void GoToPage();

// Every buffer line the empty-line marker.
void ClearArray();
// The next page of DiskFile into data (ReadPageLines).
void GetNewData();
// The page number in the bottom right corner.
void ShowPage();
// The "Working" box the backward commands show while they read (ANSI).
void Working();

// How a document just opened is read: as door.cfg's Documents says, or
// (Auto) as its first bytes show.
engine::DocumentEncoding DocumentEncodingOf(dosfs::TextFile& file);
// The same for DiskFile, kept in the viewer's encoding.
void ChooseDocumentEncoding();
// Whether a buffer line of a document so read matches the search text, as
// the caller sees it (the viewer's document when no encoding is given).
bool BufferLineMatches(const PageLine& line, engine::DocumentEncoding encoding);
bool BufferLineMatches(const PageLine& line);
// A buffer line's text for the caller (a line holding a form feed shown as
// an empty line), in the attribute set.
void ShowLineText(const PageLine& line);

// Reads the next buffer line of DiskFile by the line-reading rule: up to 79
// characters (a UTF-8 document: 78 columns), ending at a line end, with a
// line end appended when none was read. False at the end of the document, out then unchanged.
// ended_line, when given, tells whether the document's line ended with this piece.
bool ReadBufferLine(PageLine& out, bool* ended_line = nullptr);
// The same from another open document, read in the encoding given.
bool ReadBufferLine(dosfs::TextFile& file, engine::DocumentEncoding encoding, PageLine& out,
                    bool* ended_line = nullptr);
// Reads up to dsplines buffer lines into data, top first, stopping at the
// first failed read; false when a read failed. Lines not reached keep their
// content.
bool ReadPageLines();
// The line-output rule: the line cleared, a line holding a form feed shown
// empty, then a carriage return.
void WriteBufferLine(const PageLine& line);
// The view-mode or search-mode header (by ViewAll), where the cursor stands.
void PageHeader();
// Row 1: the header, then every buffer line in attribute 10.
void DrawPage();
// The same as that many calls of Animate, but the glyph is drawn only by the
// last call that would draw one.
void AnimatePages(int64_t pages);
// Passes whole pages of DiskFile forward from its position without reading
// them into data (see SkipPages), services the call meanwhile and, with
// spin, turns the spinner once per page passed for an ANSI caller. DiskFile
// is left at the first page not passed.
engine::SkipResult PassPages(int64_t max_pages, const engine::LineFinder* finder, bool spin);

}  // namespace door
