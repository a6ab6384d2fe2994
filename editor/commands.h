// foliedit's shell commands beside the full-screen editor: list, add, set,
// remove, sort, settings and check, run in the door's directory. Data goes
// to standard output, messages to standard error.
#pragma once

namespace editor {

// Exit codes of the commands.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // nothing written (check: something is wrong)
constexpr int kExitUsage = 2;    // wrong use (check: the check could not run)

// Runs the command argv[0] (argv[1..argc-1] its arguments) in the current
// directory. Returns the exit code.
int RunCommand(int argc, char** argv);

// True when name is one of the commands.
bool IsCommand(const char* name);

// The check of a library as the door would find it, one line per problem on
// standard output. 0 nothing found, 1 something, 2 the check could not run.
int RunCheck();

}  // namespace editor
