// IEEE 488.2 / SCPI program-message parsing: commands separated by ";" with
// the header-path rule, short and long keyword forms, and the parameter types.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class ParameterKind { Numeric, Character, String };

struct Parameter {
    ParameterKind kind = ParameterKind::Character;
    std::string text;  // character data in upper case, string contents unquoted
    double number = 0; // numeric data only
};

struct Command {
    bool common = false;               // *IDN? and the like
    bool query = false;                // the header ends with "?"
    std::vector<std::string> keywords; // upper case, full path from the root
    std::vector<Parameter> parameters;
    std::string text; // the command as sent, for messages
    int error = 0;    // a SCPI error number when the command could not be parsed
};

// Splits one program message (without its terminator) into its commands.
std::vector<Command> ParseProgramMessage(std::string_view message);

// Parses a number in the decimal numeric program data forms: sign, digits,
// decimal point and exponent. Null unless the whole text is one number.
std::optional<double> ParseNumber(std::string_view text);

// A command header pattern such as "CALibration:CSET[:STATe]": the upper-case
// letters of each keyword are its short form, bracketed nodes are optional.
class HeaderPattern {
public:
    // Implicit, so that command tables can list patterns as text.
    HeaderPattern(const char* pattern);
    bool Matches(const std::vector<std::string>& keywords) const;

private:
    struct Node {
        std::string longForm;
        std::string shortForm;
        bool optional = false;
    };
    bool MatchFrom(std::size_t node, const std::vector<std::string>& keywords,
                   std::size_t keyword) const;

    std::vector<Node> m_nodes;
};

// Glob match, "*" any run and "?" any one character, ignoring case.
bool GlobMatch(std::string_view pattern, std::string_view text);

} // namespace sim
