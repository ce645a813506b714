// Resource names as a program gives them to viOpen and viParseRsrc: any text.
#include "FuzzInput.h"
#include "visalib/ResourceName.h"

#include <string_view>

namespace {

bool SameFields(const visalib::ResourceName& a, const visalib::ResourceName& b) {
    return a.interfaceType == b.interfaceType && a.board == b.board &&
           a.resourceClass == b.resourceClass && a.address == b.address &&
           a.secondary == b.secondary && a.host == b.host && a.deviceName == b.deviceName &&
           a.port == b.port && a.manufacturerId == b.manufacturerId && a.modelCode == b.modelCode &&
           a.serial == b.serial;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A view of libFuzzer's own buffer, which ends where the input does: a
    // read past the name is a read past the buffer.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto name = visalib::ParseResourceName(text);
    if (!name) {
        return 0;
    }
    fuzz::Require(!name->canonical.empty(), "a resource name has a canonical form");
    const auto again = visalib::ParseResourceName(name->canonical);
    fuzz::Require(again.has_value(), "the canonical name parses");
    fuzz::Require(again->canonical == name->canonical, "the canonical name is its own canonical");
    fuzz::Require(SameFields(*again, *name), "the canonical name names the same resource");
    return 0;
}
