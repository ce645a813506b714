/*
 * Parses VISA resource strings into their parts and one canonical spelling, and matches names
 * against VISA search expressions. ParseResourceName splits the text at "::", reads interface and
 * board from the first field, then checks the remaining fields by the rules of that interface. Any
 * field that does not fit gives nullopt. MatchResourceExpression is independent of the parser: it
 * rewrites the expression as a regular expression and tests the name as plain text.
 */
#include "simulator/ResourceName.h"

#include <cctype>
#include <regex>
#include <vector>

namespace sim {

namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // std::toupper is undefined for negative values, which a plain char above 127 can be,
        // hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Empty fields are kept, so "GPIB0::" gives "GPIB0" and "". There is at least one field even for
// empty text, which lets ParseResourceName call front() unchecked.
std::vector<std::string> SplitFields(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find("::", start);
        fields.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 2;
    }
}

std::optional<ViUInt16> ParseSmallNumber(std::string_view text, unsigned limit) {
    // Five digits reach 99999 at most, so the sum below cannot overflow before the limit is
    // tested. Leading zeros count as digits: "00007" gives 7, "000007" is refused. The limit must
    // fit ViUInt16 for the final cast.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > limit) {
        return std::nullopt;
    }
    return static_cast<ViUInt16>(value);
}

} // namespace

std::optional<ResourceName> ParseResourceName(std::string_view text) {
    std::vector<std::string> fields = SplitFields(text);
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
                                           {"TCPIP", VI_INTF_TCPIP}};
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
    // Without digits the board keeps the default of ResourceName, and the canonical form still
    // spells it out. Since it is rebuilt from the number, "GPIB00" and "GPIB0" share one base.
    const std::string boardText = head.substr(prefix.size());
    if (!boardText.empty()) {
        const auto board = ParseSmallNumber(boardText, 65535);
        if (!board) {
            return std::nullopt;
        }
        name.board = *board;
    }
    const std::string base = prefix + std::to_string(name.board);
    std::vector<std::string> rest(fields.begin() + 1, fields.end());
    const auto endsWith = [&](const char* word) {
        return !rest.empty() && Upper(rest.back()) == word;
    };

    if (name.interfaceType == VI_INTF_TCPIP) {
        if (endsWith("SOCKET")) {
            // Host, port and the word SOCKET are all required. "tcpip0::meter::5025::socket"
            // becomes "TCPIP0::METER::5025::SOCKET", while name.host keeps the caller's spelling.
            if (rest.size() != 3 || rest[0].empty()) {
                return std::nullopt;
            }
            const auto port = ParseSmallNumber(rest[1], 65535);
            if (!port) {
                return std::nullopt;
            }
            name.socket = true;
            name.host = rest[0];
            name.port = *port;
            name.canonical =
                base + "::" + Upper(rest[0]) + "::" + std::to_string(*port) + "::SOCKET";
            return name;
        }
        // The suffix is optional and is removed before the fields are counted, so "TCPIP0::INSTR"
        // fails for lack of a host.
        if (endsWith("INSTR")) {
            rest.pop_back();
        }
        if (rest.empty() || rest.size() > 2 || rest[0].empty()) {
            return std::nullopt;
        }
        name.host = rest[0];
        // "TCPIP0::meter" and "TCPIP0::meter::inst0::INSTR" both end up as
        // "TCPIP0::METER::INST0::INSTR".
        const std::string device = rest.size() == 2 ? Upper(rest[1]) : "INST0";
        name.canonical = base + "::" + Upper(rest[0]) + "::" + device + "::INSTR";
        return name;
    }
    if (endsWith("INSTR")) {
        rest.pop_back();
    }
    if (name.interfaceType == VI_INTF_ASRL) {
        // For a serial port the board number is the whole address, so "ASRL3" is complete and any
        // further field is an error.
        if (!rest.empty()) {
            return std::nullopt;
        }
        name.canonical = base + "::INSTR";
        return name;
    }
    // GPIB takes a primary and an optional secondary address; VXI one logical address.
    const std::size_t maxFields = name.interfaceType == VI_INTF_GPIB ? 2 : 1;
    // GPIB-VXI takes the same branch as VXI here: one address up to 255.
    const unsigned limit = name.interfaceType == VI_INTF_GPIB ? 30 : 255;
    if (rest.empty() || rest.size() > maxFields) {
        return std::nullopt;
    }
    name.canonical = base;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // "GPIB0::07::5" gives address 7 and the canonical "GPIB0::7::5::INSTR". The secondary
        // address is kept only in that string.
        const auto value = ParseSmallNumber(rest[i], i == 0 ? limit : 30);
        if (!value) {
            return std::nullopt;
        }
        if (i == 0) {
            name.address = *value;
        }
        name.canonical += "::" + std::to_string(*value);
    }
    name.canonical += "::INSTR";
    return name;
}

// Gives nullopt for a malformed expression and false for a valid one that does not match, so
// callers can tell the two apart.
std::optional<bool> MatchResourceExpression(std::string_view expression, std::string_view name) {
    // Translate the VISA dialect into an ECMAScript expression.
    std::string regex;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        switch (c) {
        case '?':
            // '?' stands for any one character in VISA, not for an optional item, so "GPIB?*INSTR"
            // becomes "GPIB.*INSTR".
            regex += '.';
            break;
        case '*':
        case '+':
        case '|':
        case '(':
        case ')':
            regex += c;
            break;
        case '[': {
            const std::size_t close = expression.find(']', i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            regex += '[';
            for (std::size_t j = i + 1; j < close; ++j) {
                const char m = expression[j];
                // A '^' negates only in first place, so "[^0]" stays as it is while "[0^]" becomes
                // "[0\^]".
                if (m == '\\' || (m == '^' && j != i + 1) || m == '[') {
                    regex += '\\';
                }
                regex += m;
            }
            regex += ']';
            i = close;
            break;
        }
        case '\\':
            if (i + 1 >= expression.size()) {
                return std::nullopt;
            }
            // Steps to the escaped character, which the default case reads through expression[i]
            // because c still holds the backslash. Thus "\?" matches a literal question mark.
            ++i;
            [[fallthrough]];
        default:
            if (std::string_view("^$\\.*+?()[]{}|/").find(expression[i]) !=
                std::string_view::npos) {
                regex += '\\';
            }
            regex += expression[i];
            break;
        }
    }
    try {
        const std::regex compiled(regex, std::regex::ECMAScript | std::regex::icase);
        // The whole name must match, ignoring case: "GPIB" alone does not match "GPIB0::7::INSTR".
        // Unbalanced parentheses pass the translation and throw when the expression is compiled.
        return std::regex_match(name.begin(), name.end(), compiled);
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

} // namespace sim
