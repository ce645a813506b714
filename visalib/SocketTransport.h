// TCPIP SOCKET resources: raw bytes over a TCP connection to host:port.
#pragma once

#include "visalib/ResourceName.h"
#include "visalib/Transport.h"

#include <memory>

namespace visalib {

// Connects to the resource's host and port: VI_SUCCESS, VI_ERROR_RSRC_NFOUND
// (unknown host, refused) or VI_ERROR_TMO.
ViStatus OpenSocketTransport(const ResourceName& name, std::unique_ptr<Transport>& transport);

} // namespace visalib
