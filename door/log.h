// The activity log, FOLIVOX.LOG.
#pragma once

#include <cstdint>

#include "engine/log_events.h"

namespace door {

using engine::LogEvent;

// Appends one event's line, waiting a while for another node that holds
// the log; a line that cannot be written goes to standard error instead.
void LogData(LogEvent event, int16_t document);

}  // namespace door
