// The door's operations, by subsystem. Each works on the state in state.h.
#pragma once

#include <cstdint>

#include "door/state.h"

namespace door {

// Start-up, main loop and exit. RunDoor returns the program's exit code.
int RunDoor(int argc, char** argv);
void MainLoop();
void ExitDoor();

// Screen helpers every screen uses.
void WipeScreen();
enum class BoxFrame { kNarrow, kWide };
void ShowErrorBox(BoxFrame frame, const char* box_line, const char* plain_text);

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

// Viewer.
void GetData();
void Animate();

// Search.
int16_t GetSearchString();
int16_t StringSearch(std::string& line);
void FindAll();

// Activity log and statistics.
void LogData(int16_t type, int16_t document);
void Doorstats();

// File transfer.
void Download(int16_t document);
void ShowAnsi(int16_t position);

}  // namespace door
