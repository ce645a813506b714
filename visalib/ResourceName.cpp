/*
 * Turns the text of a VISA resource name into a filled ResourceName with a canonical spelling in
 * which the board number and the class are written out. ParseResourceName splits the text at "::",
 * takes interface and board from the first field, and hands the other fields to ParseRest, which
 * strips the class from the end and checks what is left by the rules of the interface. The fields
 * are views into the caller's text until ParseRest copies them into the result. A failed check can
 * leave the result half filled, so ParseResourceName then drops it whole.
 */
#include "visalib/ResourceName.h"

#include "simulator/Text.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace visalib {

namespace {

using sim::Upper;

// The fields between "::", an IPv6 address in brackets kept whole. Only a
// field that opens with a bracket, and only up to the bracket that closes it:
// elsewhere a bracket joins no fields, so that a canonical name, whose fields
// are those of the name, splits as the name did.
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bracket counts only where a field starts, so "TCPIP::[a::b]::INSTR" gives "TCPIP",
        // "[a::b]" and "INSTR". Without a closing bracket the text splits at each "::" as usual.
        if (i == start && text[i] == '[') {
            if (const std::size_t close = text.find(']', i); close != std::string_view::npos) {
                i = close;
            }
        } else if (text.compare(i, 2, "::") == 0) {
            fields.push_back(text.substr(start, i - start));
            start = i + 2;
            // Together with the loop's own step this passes both colons; otherwise the second
            // colon of ":::" would be taken as the start of another separator.
            ++i;
        }
    }
    // The last field is added even when it is empty, so the result has at least one element and
    // callers may use front() unchecked.
    fields.push_back(text.substr(start));
    return fields;
}

// A decimal number, or with 0x hexadecimal when `hex` allows, up to `limit`.
std::optional<unsigned> ParseNumber(std::string_view text, unsigned limit, bool hex = false) {
    int base = 10;
    // The size test leaves a bare "0x" to the decimal path, where the "x" stays unread and the
    // text is refused.
    if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text has to be digits: "12a" stops early and fails on `end`, and a sign fails
    // because from_chars takes none for an unsigned type. Leading zeros pass, so "007" is 7.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > limit) {
        return std::nullopt;
    }
    return value;
}

bool IsHost(std::string_view host) {
    // The size test demands something between the brackets; "[]" goes on to the character loop and
    // fails there on the bracket.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return true;
    }
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can
        // be.
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

bool IsDeviceName(std::string_view name) {
    // A name must start with a letter, which keeps a port number from passing as a device:
    // "TCPIP::scope::4000" without SOCKET is refused.
    if (name.empty() || std::isalpha(static_cast<unsigned char>(name.front())) == 0) {
        return false;
    }
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != ',' && c != '.') {
            return false;
        }
    }
    return true;
}

// "CHASSIS3" and the like: the word, then a number.
bool IsNumbered(std::string_view field, std::string_view word) {
    // `word` must be given in upper case, as the field's start is raised before the comparison.
    // The field has to be longer than the word, so "SLOT" alone fails and "slot4" passes.
    return field.size() > word.size() && Upper(field.substr(0, word.size())) == word &&
           ParseNumber(field.substr(word.size()), 65535).has_value();
}

// A PXI device: [bus-]device[.function].
bool IsPxiDevice(std::string_view field) {
    // The optional parts are cut off at either end until the device number is left: "3-15.1"
    // checks bus 3 (up to 255), then function 1 (up to 7), then device 15 (up to 31).
    const std::size_t dash = field.find('-');
    if (dash != std::string_view::npos) {
        if (!ParseNumber(field.substr(0, dash), 255)) {
            return false;
        }
        field.remove_prefix(dash + 1);
    }
    const std::size_t dot = field.find('.');
    if (dot != std::string_view::npos) {
        if (!ParseNumber(field.substr(dot + 1), 7)) {
            return false;
        }
        field = field.substr(0, dot);
    }
    return ParseNumber(field, 31).has_value();
}

// Writes exactly four digits, so 42 becomes "0x002A". Bits above the lowest sixteen would be lost;
// the callers limit the value to 0xFFFF first.
std::string Hex4(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(digits[(value >> shift) & 0xF]);
    }
    return out;
}

// The rest of the name after the interface and board, by interface.
bool ParseRest(std::vector<std::string_view> rest, ResourceName& name, const std::string& base) {
    // Takes a known class off the end of `rest`, or sets the fallback and leaves `rest` as it is.
    // A last field that is no known class therefore counts as part of the address: "GPIB0::5"
    // keeps "5" and becomes INSTR. It has to run before the sizes of `rest` are tested.
    const auto takeClass = [&](std::initializer_list<const char*> classes, const char* fallback) {
        if (!rest.empty()) {
            const std::string last = Upper(rest.back());
            for (const char* c : classes) {
                if (last == c) {
                    name.resourceClass = c;
                    rest.pop_back();
                    return;
                }
            }
        }
        name.resourceClass = fallback;
    };
    switch (name.interfaceType) {
    case VI_INTF_GPIB: {
        takeClass({"INSTR", "INTFC", "SERVANT"}, "INSTR");
        if (!name.Is("INSTR")) {
            // INTFC and SERVANT stand for the board itself, so a field left over makes the name
            // invalid.
            name.canonical = base + "::" + name.resourceClass;
            return rest.empty();
        }
        if (rest.empty() || rest.size() > 2) {
            return false;
        }
        const auto primary = ParseNumber(rest[0], 30);
        // A missing secondary address counts as 0 here just to pass the test below; name.secondary
        // stays empty, which tells "5" from "5::0".
        const auto secondary =
            rest.size() == 2 ? ParseNumber(rest[1], 30) : std::optional<unsigned>(0);
        if (!primary || !secondary) {
            return false;
        }
        name.address = static_cast<ViUInt16>(*primary);
        name.canonical = base + "::" + std::to_string(*primary);
        if (rest.size() == 2) {
            name.secondary = static_cast<ViUInt16>(*secondary);
            name.canonical += "::" + std::to_string(*secondary);
        }
        name.canonical += "::INSTR";
        return true;
    }
    case VI_INTF_VXI:
    case VI_INTF_GPIB_VXI: {
        takeClass({"INSTR", "MEMACC", "BACKPLANE", "SERVANT"}, "INSTR");
        if (name.Is("MEMACC") || (name.Is("SERVANT") && name.interfaceType == VI_INTF_VXI)) {
            name.canonical = base + "::" + name.resourceClass;
            return rest.empty();
        }
        if (name.Is("BACKPLANE")) {
            // The mainframe number may be left out and then becomes 0, which the canonical name
            // spells out: "VXI::BACKPLANE" gives "VXI0::0::BACKPLANE".
            const auto mainframe =
                rest.empty() ? std::optional<unsigned>(0) : ParseNumber(rest[0], 255);
            if (rest.size() > 1 || !mainframe) {
                return false;
            }
            name.address = static_cast<ViUInt16>(*mainframe);
            name.canonical = base + "::" + std::to_string(*mainframe) + "::BACKPLANE";
            return true;
        }
        // SERVANT under GPIB-VXI gets this far, since takeClass accepts it for both interfaces,
        // and is refused here.
        if (rest.size() != 1 || !name.Is("INSTR")) {
            return false;
        }
        const auto address = ParseNumber(rest[0], 255);
        if (!address) {
            return false;
        }
        name.address = static_cast<ViUInt16>(*address);
        name.canonical = base + "::" + std::to_string(*address) + "::INSTR";
        return true;
    }
    case VI_INTF_ASRL:
        takeClass({"INSTR"}, "INSTR");
        name.canonical = base + "::INSTR";
        return rest.empty();
    case VI_INTF_TCPIP: {
        takeClass({"INSTR", "SOCKET", "SERVANT"}, "INSTR");
        if (name.Is("SERVANT")) {
            name.canonical = base + "::SERVANT";
            return rest.empty();
        }
        if (rest.empty() || !IsHost(rest[0])) {
            return false;
        }
        name.host = std::string(rest[0]);
        if (name.Is("SOCKET")) {
            const auto port = rest.size() == 2 ? ParseNumber(rest[1], 65535) : std::nullopt;
            if (!port) {
                return false;
            }
            name.port = static_cast<ViUInt16>(*port);
            name.canonical = base + "::" + name.host + "::" + std::to_string(*port) + "::SOCKET";
            return true;
        }
        if (rest.size() > 2 || (rest.size() == 2 && !IsDeviceName(rest[1]))) {
            return false;
        }
        // The default is spelled out in the canonical name, so "TCPIP::scope" and
        // "TCPIP0::scope::inst0::INSTR" come out the same.
        name.deviceName = rest.size() == 2 ? std::string(rest[1]) : "inst0";
        name.canonical = base + "::" + name.host + "::" + name.deviceName + "::INSTR";
        return true;
    }
    case VI_INTF_USB: {
        takeClass({"INSTR", "RAW"}, "INSTR");
        // Maker, model and serial number are required, the interface number is optional.
        if (rest.size() < 3 || rest.size() > 4) {
            return false;
        }
        const auto maker = ParseNumber(rest[0], 0xFFFF, true);
        const auto model = ParseNumber(rest[1], 0xFFFF, true);
        const auto usbInterface =
            rest.size() == 4 ? ParseNumber(rest[3], 255) : std::optional<unsigned>(0);
        // A serial number that ends in a colon would run into the "::" after it.
        if (!maker || !model || !usbInterface || rest[2].empty() || rest[2].back() == ':') {
            // Kept, a serial "S:" would give "S:::INSTR", which splits into "S" and ":INSTR" when
            // parsed again.
            return false;
        }
        name.manufacturerId = static_cast<ViUInt16>(*maker);
        name.modelCode = static_cast<ViUInt16>(*model);
        name.serial = std::string(rest[2]);
        // Both codes are written in hexadecimal however they were given: 4660 and 0x1234 both give
        // "0x1234".
        name.canonical = base + "::" + Hex4(*maker) + "::" + Hex4(*model) + "::" + name.serial;
        if (rest.size() == 4) {
            name.canonical += "::" + std::to_string(*usbInterface);
        }
        name.canonical += "::" + name.resourceClass;
        return true;
    }
    case VI_INTF_PXI: {
        takeClass({"INSTR", "MEMACC", "BACKPLANE"}, "INSTR");
        std::string fields;
        for (std::string_view field : rest) {
            fields += "::" + Upper(field);
        }
        // Built before the checks, which is harmless because the caller discards the name when
        // they fail.
        name.canonical = base + fields + "::" + name.resourceClass;
        if (name.Is("MEMACC")) {
            return rest.empty();
        }
        if (name.Is("BACKPLANE")) {
            return rest.size() == 1 && ParseNumber(rest[0], 65535).has_value();
        }
        if (rest.size() == 1) {
            return IsPxiDevice(rest[0]);
        }
        // The other way to name a device is by place, as in "CHASSIS1::SLOT4", with "FUNC0" and
        // the like as an optional third field.
        return (rest.size() == 2 || rest.size() == 3) && IsNumbered(rest[0], "CHASSIS") &&
               IsNumbered(rest[1], "SLOT") && (rest.size() == 2 || IsNumbered(rest[2], "FUNC"));
    }
    default:
        return false;
    }
}

} // namespace

std::optional<ResourceName> ParseResourceName(std::string_view text) {
    const std::vector<std::string_view> fields = SplitFields(text);
    const std::string head = Upper(fields.front());
    struct Prefix {
        const char* text;
        ViUInt16 type;
    };
    // GPIB-VXI before GPIB, so that the longer prefix wins.
    static constexpr Prefix kPrefixes[] = {{"GPIB-VXI", VI_INTF_GPIB_VXI},
                                           {"GPIB", VI_INTF_GPIB},
                                           {"VXI", VI_INTF_VXI},
                                           {"ASRL", VI_INTF_ASRL},
                                           {"TCPIP", VI_INTF_TCPIP},
                                           {"USB", VI_INTF_USB},
                                           {"PXI", VI_INTF_PXI}};
    ResourceName name;
    std::string prefix;
    for (const Prefix& p : kPrefixes) {
        if (head.rfind(p.text, 0) == 0) {
            prefix = p.text;
            name.interfaceType = p.type;
            break;
        }
    }
    if (prefix.empty()) {
        return std::nullopt;
    }
    // Without a board number the board stays 0, so "gpib::5" has the base "GPIB0". With "GPIB"
    // tried first, "GPIB-VXI0" would leave "-VXI0" here and be refused.
    const std::string boardText = head.substr(prefix.size());
    if (!boardText.empty()) {
        const auto board = ParseNumber(boardText, 65535);
        if (!board) {
            return std::nullopt;
        }
        name.board = static_cast<ViUInt16>(*board);
    }
    const std::string base = prefix + std::to_string(name.board);
    if (!ParseRest({fields.begin() + 1, fields.end()}, name, base)) {
        return std::nullopt;
    }
    return name;
}

std::string ConnectionHost(const ResourceName& name) {
    const std::string& host = name.host;
    // The same bracket test as in IsHost; "[a::b]" becomes "a::b", and other hosts are returned
    // unchanged.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

} // namespace visalib
