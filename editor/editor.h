// The sysop's catalogue editor: one state (the catalogue in memory and the
// console it is edited on) and the editor's screens as free functions over
// it. Every change stays in memory until the sysop saves with [F1].
#pragma once

#include <cstddef>
#include <string>

#include "catalogue/catalogue.h"
#include "editor/console.h"

namespace editor {

// Typed lines: entry numbers, and everything else (room for 81 with the end).
constexpr size_t kNumberInput = 3;
constexpr size_t kLineInput = 80;
// How long a save waits for another writer of FOLIVOX.CFG to finish.
constexpr int kLockWaitSeconds = 10;

struct Editor {
    explicit Editor(Console& console) : con(console) {}
    Console& con;
    catalogue::EditorCatalogue cfg;
    std::string dir = ".";  // where FOLIVOX.CFG and MAIN.CFG live
    int lock_wait_seconds = kLockWaitSeconds;
};

// The program: defaults, the files, then the main menu until [F1] or [F2]
// end it through ProgramExit.
[[noreturn]] void RunEditor(Editor& e);

void ZeroRecords(Editor& e);
// Reads MAIN.CFG and FOLIVOX.CFG; says so and keeps the defaults when
// FOLIVOX.CFG is missing.
void ReadConfig(Editor& e);
// Rebuilds the sort keys (descriptions without colour names).
void ExtractFilenames(Editor& e);

// Draws the main menu, reads one key and carries it out.
void Menu(Editor& e);
// Writes FOLIVOX.CFG. On failure says so, waits for a key and returns
// false, with the old file and the changes in memory both kept.
bool Save(Editor& e);

void Edit_Page_Size(Editor& e);
void allowdownload(Editor& e);
void AddEntry(Editor& e);
void Edit_Entry(Editor& e);
void DeleteEntry(Editor& e);

void ShowFiles(Editor& e);
void ListFiles(Editor& e);
void Sort(Editor& e);
void Sort2(Editor& e);

// A key of the main menu: a plain key (letters in upper case) or a function
// key by its scan code; the two never mix, so ';' is not F1.
struct MenuKey {
    bool function;
    int code;
};
MenuKey ReadMenuKey(Console& con);
// A [Y/N] answer: only the plain key Y, in either case, is yes.
bool ReadAnswerYes(Console& con);

}  // namespace editor
