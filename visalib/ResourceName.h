// VISA resource names: parsing every kind the standard defines, and the
// canonical form that the library reports and compares (ignoring case).
#pragma once

#include "visa/visadefs.h"

#include <optional>
#include <string>
#include <string_view>

namespace visalib {

struct ResourceName {
    ViUInt16 interfaceType = 0;
    ViUInt16 board = 0;
    std::string resourceClass; // INSTR, SOCKET, INTFC, MEMACC, BACKPLANE, SERVANT, RAW
    // Board number and class spelled out, keywords in upper case; a host
    // name, LAN device name and USB serial number keep their case.
    std::string canonical;
    // GPIB: the primary address; VXI and GPIB-VXI: the logical address.
    ViUInt16 address = 0;
    std::optional<ViUInt16> secondary; // GPIB only
    // TCPIP only.
    std::string host;
    std::string deviceName; // INSTR: the LAN device name (inst0 when none is given)
    ViUInt16 port = 0;      // SOCKET
    // USB only.
    ViUInt16 manufacturerId = 0;
    ViUInt16 modelCode = 0;
    std::string serial;

    bool Is(const char* kind) const { return resourceClass == kind; }
};

// Null when the text is no valid VISA resource name.
std::optional<ResourceName> ParseResourceName(std::string_view text);

// The host of a TCPIP name as a connection takes it: an IPv6 address without
// its brackets.
std::string ConnectionHost(const ResourceName& name);

} // namespace visalib
