#include "visalib/Transports.h"

#include "visalib/Socket.h"
#include "visalib/SocketTransport.h"
#if SFP_VXI11
#include "visalib/Vxi11Transport.h"
#include "visalib/vxi11/Portmapper.h"
#endif

#include "simulator/Text.h"

#include <algorithm>
#include <cstdlib>
#include <future>

namespace visalib {

namespace {

// How long a search waits for a LAN host: an absent one costs this once,
// as every host is checked at the same time.
constexpr ViUInt32 kLanCheckTimeoutMs = 300;
// The names of the setting that a search takes, each checked in a thread of its own.
constexpr std::size_t kMaxLanResources = 64;

// The TCPIP INSTR and SOCKET names of SFP_LAN_RESOURCES, separated by
// blanks or semicolons, in order and each once, the first 64 of them; other
// names are passed over.
std::vector<ResourceName> LanResourcesSetting() {
    std::vector<ResourceName> names;
    const char* setting = std::getenv("SFP_LAN_RESOURCES");
    if (setting == nullptr) {
        return names;
    }
    const std::string_view text = setting;
    std::size_t at = 0;
    while (at < text.size() && names.size() < kMaxLanResources) {
        const std::size_t end = std::min(text.find_first_of(" \t;", at), text.size());
        const auto name = ParseResourceName(text.substr(at, end - at));
        at = end + 1;
        if (!name || name->interfaceType != VI_INTF_TCPIP ||
            !(name->Is("INSTR") || name->Is("SOCKET"))) {
            continue;
        }
        const bool listed = std::any_of(names.begin(), names.end(), [&](const ResourceName& n) {
            return sim::EqualsIgnoringCase(n.canonical, name->canonical);
        });
        if (!listed) {
            names.push_back(*name);
        }
    }
    return names;
}

// Which of the names answer now: a SOCKET's host takes a connection, an
// INSTR's host has a port mapper that names a core channel. All at once.
std::vector<bool> Present(const std::vector<ResourceName>& names) {
    std::vector<std::future<bool>> sockets;
    std::vector<std::string> hosts; // of the INSTR names, in order
    for (const ResourceName& name : names) {
        if (name.Is("SOCKET")) {
            sockets.push_back(
                std::async(std::launch::async, [host = ConnectionHost(name), port = name.port] {
                    SocketHandle socket = kNoSocket;
                    if (ConnectTcp(host, port, Milliseconds(kLanCheckTimeoutMs), socket) !=
                        VI_SUCCESS) {
                        return false;
                    }
                    CloseSocket(socket);
                    return true;
                }));
        } else {
            hosts.push_back(ConnectionHost(name));
        }
    }
    std::vector<bool> instruments(hosts.size(), false);
#if SFP_VXI11
    if (const auto portmapperPort = PortmapperPortSetting(); portmapperPort && !hosts.empty()) {
        instruments = vxi11::HaveCoreChannels(hosts, *portmapperPort, kLanCheckTimeoutMs);
    }
#endif
    std::vector<bool> present;
    std::size_t socket = 0;
    std::size_t instrument = 0;
    for (const ResourceName& name : names) {
        present.push_back(name.Is("SOCKET") ? sockets[socket++].get()
                                            : static_cast<bool>(instruments[instrument++]));
    }
    return present;
}

// The attributes that a resource's name tells, for a search's filter.
std::optional<FilterValue> NameAttribute(const ResourceName& name, ViAttr attribute) {
    switch (attribute) {
    case VI_ATTR_INTF_TYPE:
        return static_cast<long long>(name.interfaceType);
    case VI_ATTR_INTF_NUM:
        return static_cast<long long>(name.board);
    case VI_ATTR_RSRC_CLASS:
        return name.resourceClass;
    case VI_ATTR_RSRC_NAME:
        return name.canonical;
    default:
        return std::nullopt;
    }
}

// The attributes of a LAN resource that a search's filter can look at.
AttributeLookup LanAttributes(const ResourceName& name) {
    return [name](ViAttr attribute) -> std::optional<FilterValue> {
        if (auto value = NameAttribute(name, attribute)) {
            return value;
        }
        switch (attribute) {
        case VI_ATTR_TCPIP_HOSTNAME:
            return name.host;
        case VI_ATTR_TCPIP_DEVICE_NAME:
            return name.Is("INSTR") ? std::optional<FilterValue>(name.deviceName) : std::nullopt;
        case VI_ATTR_TCPIP_PORT:
            return name.Is("SOCKET") ? std::optional<FilterValue>(static_cast<long long>(name.port))
                                     : std::nullopt;
        default:
            return std::nullopt;
        }
    };
}

} // namespace

ViStatus OpenTransport(const ResourceName& name, const Bus& bus, OpenedResource& opened) {
    if (name.Is("SOCKET")) {
        opened.canonical = name.canonical;
        return OpenSocketTransport(name, opened.transport);
    }
    if (name.Is("INSTR")) {
        if (const auto instrument = bus.Find(name)) {
            if (!instrument->Openable()) {
                return VI_ERROR_RSRC_NFOUND;
            }
            opened.canonical = instrument->Name().canonical;
            opened.transport = MakeSimulatedTransport(instrument);
            return VI_SUCCESS;
        }
#if SFP_VXI11
        if (name.interfaceType == VI_INTF_TCPIP) {
            opened.canonical = name.canonical;
            return OpenVxi11Transport(name, opened.transport);
        }
#endif
    }
    // A well-formed name of a kind or place that no transport reaches.
    return VI_ERROR_RSRC_NFOUND;
}

std::vector<SearchEntry> SearchList(const std::shared_ptr<Bus>& bus) {
    std::vector<SearchEntry> list;
    for (const auto& instrument : bus->Instruments()) {
        const std::weak_ptr<SimulatedInstrument> weak = instrument;
        list.push_back(
            {instrument->Name().canonical, [weak](ViAttr attribute) -> std::optional<FilterValue> {
                 const auto found = weak.lock();
                 if (!found) {
                     return std::nullopt;
                 }
                 if (auto fromName = NameAttribute(found->Name(), attribute)) {
                     return fromName;
                 }
                 AttributeValue value;
                 if (found->Attribute(attribute, value) != VI_SUCCESS) {
                     return std::nullopt;
                 }
                 if (const auto* text = std::get_if<std::string>(&value)) {
                     return *text;
                 }
                 const ViUInt64 bits = std::get<ViUInt64>(value);
                 const AttributeInfo* info = FindAttribute(attribute);
                 if (info != nullptr && info->kind == ValueKind::Signed &&
                     info->size < sizeof bits) {
                     // Sign-extend from the attribute's width.
                     const unsigned shift = 64 - 8 * static_cast<unsigned>(info->size);
                     return static_cast<long long>(static_cast<ViInt64>(bits << shift) >> shift);
                 }
                 return static_cast<long long>(bits);
             }});
    }
    // The LAN resources of the setting that the bus does not simulate, when
    // they answer.
    std::vector<ResourceName> lan = LanResourcesSetting();
    std::erase_if(lan, [&](const ResourceName& name) { return bus->Find(name) != nullptr; });
    const std::vector<bool> present = Present(lan);
    for (std::size_t i = 0; i < lan.size(); ++i) {
        if (present[i]) {
            list.push_back({lan[i].canonical, LanAttributes(lan[i])});
        }
    }
    return list;
}

} // namespace visalib
