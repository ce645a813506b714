// The message trace that SFP_SIM_TRACE asks for: one line per message that a
// simulated instrument receives or sends.
#pragma once

#include <string>
#include <string_view>

namespace sim {

enum class TraceDirection { Received, Sent };

// Appends a line "time resource received|sent text" to the trace file, when
// SFP_SIM_TRACE names one. Line ends and other control characters in the
// text are written as escapes, so each message stays on its line.
void TraceMessage(std::string_view resource, TraceDirection direction, std::string_view text);

// The text with \n, \r, \t, backslash and other control bytes escaped.
std::string EscapeForTrace(std::string_view text);

// UTC time with microseconds, as trace lines begin.
std::string TraceTimestamp();

} // namespace sim
