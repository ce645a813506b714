// TCPIP INSTR resources that no bus file lists: a link over the instrument
// protocol (VXI-11) to a LAN instrument's device ("inst0") or to a GPIB
// instrument behind a LAN gateway ("gpib0,13"). POSIX only, as the protocol's
// RPC library is; the Windows build leaves it out.
#pragma once

#include "visalib/ResourceName.h"
#include "visalib/Transport.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace visalib {

// Where the hosts' port mappers listen: SFP_VXI11_PORTMAPPER_PORT (1 to
// 65535), or 111 when it is not set; none when it is set to anything else.
std::optional<std::uint16_t> PortmapperPortSetting();

// Creates a link to the resource's device through its host's port mapper:
// VI_SUCCESS; VI_ERROR_RSRC_NFOUND for a host, port mapper or device that is
// not there; VI_ERROR_TMO for a host that does not answer in time;
// VI_ERROR_INV_SETUP for a malformed SFP_VXI11_PORTMAPPER_PORT.
ViStatus OpenVxi11Transport(const ResourceName& name, std::unique_ptr<Transport>& transport);

} // namespace visalib
