// VISA resource names: parsing and the canonical form used to compare them.
#pragma once

#include "visa/visadefs.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct ResourceName {
    ViUInt16 interfaceType = 0;
    ViUInt16 board = 0;
    std::string canonical; // upper case, board number and resource class spelled out
    // GPIB: the primary address; VXI: the logical address.
    ViUInt16 address = 0;
    // TCPIP only.
    std::string host;
    ViUInt16 port = 0;
    bool socket = false;
};

// Null when the text is no valid resource name of a supported interface.
std::optional<ResourceName> ParseResourceName(std::string_view text);

// Matches a name against a VISA resource expression (? * + [] [^] | ( )),
// ignoring case and matching the whole name. Null for an invalid expression.
std::optional<bool> MatchResourceExpression(std::string_view expression, std::string_view name);

} // namespace sim
