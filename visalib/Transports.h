// Which transport reaches a resource, and which resources a search lists.
// The one place that knows every kind of transport: the simulated bus, VXI-11
// for TCPIP INSTR names that no bus file lists, TCP for SOCKET names. A new
// one is chosen in OpenTransport, and adds its resources, if it can discover
// any, in SearchList.
#pragma once

#include "visalib/FindExpression.h"
#include "visalib/ResourceName.h"
#include "visalib/SimulatedBus.h"
#include "visalib/Transport.h"

#include <memory>
#include <string>
#include <vector>

namespace visalib {

struct OpenedResource {
    std::unique_ptr<Transport> transport;
    std::string canonical; // the resource's own name, as a search lists it
};

// Opens the way to the named resource: VI_SUCCESS, VI_ERROR_RSRC_NFOUND for a
// resource that is not there (or of a kind that the library cannot reach),
// or the transport's failure (VI_ERROR_TMO for a connection not made).
ViStatus OpenTransport(const ResourceName& name, const Bus& bus, OpenedResource& opened);

struct SearchEntry {
    std::string name;
    AttributeLookup attributes; // for the search's attribute filter
};

// Every resource a search can find, in order: the bus's, then those of
// SFP_LAN_RESOURCES that answer.
std::vector<SearchEntry> SearchList(const std::shared_ptr<Bus>& bus);

} // namespace visalib
