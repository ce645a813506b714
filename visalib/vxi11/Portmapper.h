// The port mapper's GETPORT over TCP: where a host's core channel listens.
#pragma once

#include "visa/visadefs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vxi11 {

// Asks the port mapper at host:portmapperPort for the TCP port of a program
// version, within timeoutMs for the connection and the answer together.
// VI_SUCCESS with the port; VI_ERROR_RSRC_NFOUND for an unknown host, a host
// without a port mapper or one that does not know the program; VI_ERROR_TMO
// for a host that does not answer in time; VI_ERROR_IO for a malformed answer.
ViStatus GetPort(const std::string& host, std::uint16_t portmapperPort, std::uint32_t program,
                 std::uint32_t version, ViUInt32 timeoutMs, std::uint16_t& port);

// Whether the host's port mapper names a core channel within timeoutMs: the
// check of a resource search, for which an absent host costs only that time.
bool HasCoreChannel(const std::string& host, std::uint16_t portmapperPort, ViUInt32 timeoutMs);

// HasCoreChannel() for each host, all at once: a search of a list of hosts
// costs one time-out however many of them are absent.
std::vector<bool> HaveCoreChannels(const std::vector<std::string>& hosts,
                                   std::uint16_t portmapperPort, ViUInt32 timeoutMs);

} // namespace vxi11
