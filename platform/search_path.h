// Finding a program on a colon-separated search path, the one way the
// door, the protocol driver and the kit's child process all do it.
#pragma once

#include <string>

namespace platform {

// The search path when the environment gives none, or an empty one.
inline constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// The environment's search path, or the default when it is unset or empty.
const char* SearchPath(const char* from_environment);

// Whether path names a regular file this process may execute.
bool IsProgram(const std::string& path);

// The first executable file called name in the directories of search_path,
// in their order, or "" when there is none. An empty entry (a stray colon)
// is skipped, not read as the current directory: it is nearly always a slip
// in a sysop's PATH, and reading it as "." would let a file of that name in
// the door's directory be run in place of the program meant.
std::string FindOnSearchPath(const std::string& name, const std::string& search_path);

// The door's protocol driver by name, where the door looks for it: its own
// directory (the current one), then the search path, then program_dir (the
// directory the door's programs are installed in). "" when it is nowhere.
std::string FindDriverProgram(const std::string& name, const std::string& search_path,
                              const std::string& program_dir);

// The directory of the running program, "" when it cannot be told.
std::string ProgramDirectory();

}  // namespace platform
