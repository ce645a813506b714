#include "visalib/Transports.h"

#include "visalib/SocketTransport.h"
#if SFP_VXI11
#include "visalib/Vxi11Transport.h"
#endif

namespace visalib {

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
                 const ResourceName& name = found->Name();
                 AttributeValue value;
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
                     break;
                 }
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
    return list;
}

} // namespace visalib
