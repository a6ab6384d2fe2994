// The door's operations, by subsystem. Each works on the state in state.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/log_events.h"
#include "door/state.h"

namespace door {

using engine::LogEvent;

// Start-up, main loop and exit. RunDoor returns the program's exit code.
int RunDoor(int argc, char** argv);
void MainLoop();
void ExitDoor();

// Screen helpers every screen uses.
void WipeScreen();
enum class BoxFrame { kNarrow, kWide };
void ShowErrorBox(BoxFrame frame, const char* box_line, const char* plain_text);
// Text the caller typed, as it may be shown or logged: every control
// character a blank, so that it can neither move the caller's cursor, clear
// an ANSI-BBS screen nor forge a log line. Searches use the text as typed.
std::string Printable(std::string_view typed);
// A file size for a column of width characters, right-aligned: the byte
// count whenever it fits (every size a document can have in the columns the
// door uses), else whole units of 1024 with K, M, G, T, P or E after them.
std::string SizeText(int64_t size, int width);

// Greeting.
void AskGraph();
void TitleScreen();

// Catalogue.
void ReadConfig();
void ExtractFilenames();
void Filestats(int document);

// Selection menus.
void DisplayCategories();
int16_t ChooseCategory();
void GetText();
void NewDocumentCount();
void ShowSingleLineOn();
void ShowSingleLineOff();
int16_t ChooseFile();
void ClearFilenumArray();
void FillFilenumArray();

// Viewer: the command loop, the page buffer and the paging commands. Each
// paging command draws its own page and leaves DiskFile just after it.
void GetData();
void ClearArray();
void GetNewData();
void MoveDataUp();
void ShowPage();
void Animate();
void PageDown();
void AdvanceLine();
void PageUp();
void FindEnd();
void GoToPage();
void Working();

// Search.
int16_t GetSearchString();
// Folds line (a NUL-terminated buffer line) to capitals in place; 1 when it
// satisfies search.
int16_t StringSearch(char* line);
void FindAll();
// The search-failed box on a wiped screen, for the viewer and Find All.
void SearchFailedBox();

// Activity log and statistics.
void LogData(LogEvent event, int16_t document);
void Doorstats();

// File transfer.
// The File Download Menu for a document, the chosen protocol's transfer
// through the driver, the log entry; leaves the screen for the caller to
// redraw.
void Download(int16_t document);
// An ANSI picture sent whole, then the offer to download it.
void ShowAnsi(int16_t position);

}  // namespace door
