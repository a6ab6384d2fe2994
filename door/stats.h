// The door statistics screen, and the counting of the activity log for it
// beside other nodes that keep writing it.
#pragma once

#include <cstdint>

#include "engine/log_reader.h"

namespace door {

enum class LogState { kCounted, kHeld, kMissing, kUnreadable };

// Counts FOLIVOX.LOG in the current directory. The log is held exclusively
// only while its length is noted (no writer is then in the middle of a
// line), then released, and its lines are counted up to that length while
// writers go on appending. Waits up to five seconds for a writer that holds
// it (kHeld after that). length, when given, receives the noted length.
LogState CountLog(engine::LogTally& tally, int64_t* length = nullptr);

// The door statistics screen, then [F]ile properties or back to the menu.
void Doorstats();

}  // namespace door
