// IEEE 488.2 / SCPI program-message parsing: commands separated by ";" with
// the header-path rule, short and long keyword forms, numeric suffixes on
// keywords, and the parameter types with their suffix units.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class ParameterKind { Numeric, Character, String };

struct Parameter {
    ParameterKind kind = ParameterKind::Character;
    std::string text;  // character data in upper case, string contents unquoted, a number as sent
    double number = 0; // numeric data only
    std::string unit;  // numeric data only: the suffix unit in upper case, empty for none
};

// One keyword of a header, without its numeric suffix.
struct Keyword {
    std::string word; // upper case
    int suffix = 0;   // 0 when none is given
};

// The keywords that a relative header starts from. The commands of a message
// that follow one path share it, so that a long path is kept once.
using HeaderPath = std::shared_ptr<const std::vector<Keyword>>;

struct Command {
    bool common = false;           // *IDN? and the like
    bool query = false;            // the header ends with "?"
    HeaderPath path;               // never null
    std::vector<Keyword> keywords; // the command's own, after the path
    std::vector<Parameter> parameters;
    std::string text; // the command as sent, for messages
    int error = 0;    // a SCPI error number when the command could not be parsed

    // The whole header: the path, then the command's own keywords.
    std::size_t HeaderSize() const { return path->size() + keywords.size(); }
    const Keyword& HeaderKeyword(std::size_t i) const {
        return i < path->size() ? (*path)[i] : keywords[i - path->size()];
    }
    // "MEAS:POW:AC?": the whole header as parsed, suffixes kept.
    std::string HeaderText() const;
};

// No command of an instrument lies this deep; a header that would is refused,
// which also bounds what a message of many relative headers can keep.
inline constexpr std::size_t kMaxHeaderDepth = 12;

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
    // Whether the command's header names this pattern; numeric suffixes are
    // not looked at.
    bool Matches(const Command& command) const;

private:
    struct Node {
        std::string longForm;
        std::string shortForm;
        bool optional = false;
    };
    bool MatchFrom(std::size_t node, const Command& command, std::size_t keyword) const;

    std::vector<Node> m_nodes;
};

// Glob match, "*" any run and "?" any one character, ignoring case.
bool GlobMatch(std::string_view pattern, std::string_view text);

} // namespace sim
