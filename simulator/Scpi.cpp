/*
 * Turns the text of one program message into commands, and decides whether a parsed header fits a
 * pattern. The message is cut at ";" outside quotes; each piece then has its header parsed against
 * the path left by the pieces before it, and its parameters cut at "," and parsed one by one. A
 * piece that cannot be parsed still yields a command, which carries the error number, so a caller
 * must look at that before using the rest. The views used on the way point into the caller's text,
 * while the finished commands own their strings and share their paths.
 */
#include "simulator/Scpi.h"

#include "simulator/ScpiErrors.h"
#include "simulator/Text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace sim {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits at the separator outside quoted strings; false for an unterminated string.
bool SplitOutsideQuotes(std::string_view text, char separator,
                        std::vector<std::string_view>& parts) {
    // The quote character that opened the current string, 0 outside one. The other kind of quote
    // is plain text inside it, so "it's" in double quotes is one closed string.
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) {
                // A doubled quote stands for one quote inside the string.
                if (i + 1 < text.size() && text[i + 1] == quote) {
                    // Steps over the second quote of the pair so that the string stays open: in
                    // 'a'';b' the ";" does not split.
                    ++i;
                } else {
                    quote = 0;
                }
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is added even when it is empty: "1," gives "1" and "", and an empty text
    // gives one empty piece. Callers count on this to refuse a trailing separator.
    parts.push_back(text.substr(start));
    return quote == 0;
}

bool IsKeyword(std::string_view word) {
    // The cast matters here and below: the <cctype> functions are undefined for a negative char,
    // which a byte above 127 may be.
    if (word.empty() || std::isalpha(static_cast<unsigned char>(word.front())) == 0) {
        return false;
    }
    for (char c : word) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

// The length of the longest decimal number at the start of the text, 0 when
// it does not begin with one. An "E" that no digits follow is left out, so
// that it can begin a suffix unit.
std::size_t ScanNumber(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // One digit on either side of the point is enough: "5." and ".5" are numbers, "." and "-" are
    // not.
    if (mantissa == 0) {
        return 0;
    }
    const std::size_t beforeExponent = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        // "3EV" ends up here: no digit follows the "E", so the length is 1 and "EV" is left for
        // the unit. "3E2V" has its exponent and gives 3.
        if (digits() == 0) {
            return beforeExponent;
        }
    }
    return i;
}

// A suffix unit: a letter, then letters, digits and "/".
bool IsUnit(std::string_view word) {
    if (word.empty() || std::isalpha(static_cast<unsigned char>(word.front())) == 0) {
        return false;
    }
    for (char c : word) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '/') {
            return false;
        }
    }
    return true;
}

// Non-decimal numeric program data: #H (hexadecimal), #Q (octal), #B (binary).
std::optional<double> ParseNonDecimal(std::string_view text) {
    if (text.size() < 3 || text[0] != '#') {
        return std::nullopt;
    }
    int base = 0;
    switch (std::toupper(static_cast<unsigned char>(text[1]))) {
    case 'H':
        base = 16;
        break;
    case 'Q':
        base = 8;
        break;
    case 'B':
        base = 2;
        break;
    default:
        return std::nullopt;
    }
    double value = 0;
    for (char c : text.substr(2)) {
        // A character that is no digit at all gets the value of the base, so the one comparison
        // below refuses it together with digits too large for the base, such as the 2 in "#B2".
        const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                          : std::isxdigit(static_cast<unsigned char>(c)) != 0
                              ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                              : base;
        if (digit >= base) {
            return std::nullopt;
        }
        // "#H1F" gives 1, then 1 * 16 + 15 = 31. Summing in a double means that a long run of
        // digits loses precision rather than overflowing an integer.
        value = value * base + digit;
    }
    return value;
}

// One parameter: a number (with its unit), character data or a quoted string.
bool ParseParameter(std::string_view text, Parameter& out) {
    if (text.empty()) {
        return false;
    }
    const char first = text.front();
    if (first == '"' || first == '\'') {
        if (text.size() < 2 || text.back() != first) {
            return false;
        }
        std::string contents;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == first) {
                // The second quote of a pair must lie before the closing one, hence i + 2. In
                // 'it''s' the pair at 3 and 4 becomes one quote and the contents are it's; in '''
                // the middle quote has no partner and the text is refused.
                if (i + 2 < text.size() && text[i + 1] == first) {
                    ++i;
                } else {
                    return false; // a lone quote inside the string
                }
            }
            contents.push_back(text[i]);
        }
        out.kind = ParameterKind::String;
        out.text = std::move(contents);
        return true;
    }
    if (first == '#') {
        const auto number = ParseNonDecimal(text);
        if (!number) {
            return false;
        }
        out.kind = ParameterKind::Numeric;
        out.number = *number;
        out.text = std::string(text);
        return true;
    }
    // For "10 MHZ" the length is 2, the number 10 and the unit "MHZ". The unit is stored beside
    // the number and not applied to it, so whoever uses the parameter has to scale it.
    if (const std::size_t length = ScanNumber(text); length > 0) {
        const std::string_view unit = Trim(text.substr(length));
        const auto number = ParseNumber(text.substr(0, length));
        if (!number || (!unit.empty() && !IsUnit(unit))) {
            return false;
        }
        out.kind = ParameterKind::Numeric;
        out.number = *number;
        out.text = std::string(text);
        out.unit = Upper(unit);
        return true;
    }
    if (IsKeyword(text)) {
        out.kind = ParameterKind::Character;
        out.text = Upper(text);
        return true;
    }
    return false;
}

// A keyword of a header, its trailing digits taken as its numeric suffix.
Keyword SplitSuffix(std::string_view word) {
    std::size_t end = word.size();
    // Stops at the first character, so the word is never empty. "POW2" becomes "POW" with suffix
    // 2, and "POW" keeps suffix 0.
    while (end > 1 && std::isdigit(static_cast<unsigned char>(word[end - 1])) != 0) {
        --end;
    }
    Keyword keyword{Upper(word.substr(0, end)), 0};
    if (end < word.size()) {
        const std::string_view digits = word.substr(end);
        const auto [last, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), keyword.suffix);
        // On overflow from_chars leaves the suffix at 0, which would read as no suffix given.
        if (error != std::errc() || last != digits.data() + digits.size()) {
            keyword.suffix = std::numeric_limits<int>::max(); // out of any range
        }
    }
    return keyword;
}

// The header of one command, relative to `path` unless it begins with ":".
// Returns a SCPI error number, 0 when the header is good.
int ParseHeader(std::string_view header, const HeaderPath& path, Command& command) {
    static const HeaderPath root = std::make_shared<const std::vector<Keyword>>();
    // Set before anything can fail, so that a command with a bad header still has a path and
    // HeaderSize and HeaderText can be called on it.
    command.path = path;
    if (!header.empty() && header.back() == '?') {
        command.query = true;
        header.remove_suffix(1);
    }
    if (!header.empty() && header.front() == '*') {
        header.remove_prefix(1);
        if (!IsKeyword(header)) {
            return kErrSyntax;
        }
        // A common command stands outside the tree and leaves the path as it is.
        command.common = true;
        // With the message's path kept, HeaderText would give "MEAS:POW:*IDN?" for a "*IDN?" sent
        // after a measurement command.
        command.path = root;
        command.keywords = {{"*" + Upper(header), 0}};
        return 0;
    }
    if (!header.empty() && header.front() == ':') {
        command.path = root;
        header.remove_prefix(1);
    }
    std::vector<std::string_view> words;
    // The result can be ignored: a word with a quote in it fails IsKeyword below. So does the
    // empty word that "MEAS::POW", a lone ":" or a lone "?" leaves.
    SplitOutsideQuotes(header, ':', words);
    for (std::string_view word : words) {
        if (!IsKeyword(word)) {
            return kErrSyntax;
        }
    }
    // Counts the inherited path too: a path of 10 keywords and a header of 3 make 13, one more
    // than allowed.
    if (command.path->size() + words.size() > kMaxHeaderDepth) {
        return kErrUndefinedHeader;
    }
    for (std::string_view word : words) {
        command.keywords.push_back(SplitSuffix(word));
    }
    return 0;
}

} // namespace

std::optional<double> ParseNumber(std::string_view text) {
    if (text.empty() || ScanNumber(text) != text.size()) {
        return std::nullopt;
    }
    // The form is checked; from_chars reads it in the C notation whatever the
    // process locale, without the sign it does not take and the blanks.
    std::string copy;
    for (char c : text) {
        if (c != ' ') {
            copy.push_back(c);
        }
    }
    // The copy has at least one digit here, because ScanNumber gives 0 without one, so front() is
    // valid.
    const char* begin = copy.data() + (copy.front() == '+' ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(begin, copy.data() + copy.size(), value);
    if (error == std::errc::result_out_of_range) {
        // As a C conversion gives it: a magnitude too small is 0, one too large infinite.
        const std::size_t exponent = copy.find_first_of("eE");
        const bool tiny = exponent != std::string::npos && copy[exponent + 1] == '-';
        const double magnitude = tiny ? 0.0 : HUGE_VAL;
        return copy.front() == '-' ? -magnitude : magnitude;
    }
    if (error != std::errc() || end != copy.data() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

std::string Command::HeaderText() const {
    std::string text;
    for (std::size_t i = 0; i < HeaderSize(); ++i) {
        const Keyword& keyword = HeaderKeyword(i);
        text += (i == 0 ? "" : ":") + keyword.word;
        // Suffix 0 stands for none, so a header sent as "POW0" reads "POW" here.
        if (keyword.suffix != 0) {
            text += std::to_string(keyword.suffix);
        }
    }
    return query ? text + "?" : text;
}

std::vector<Command> ParseProgramMessage(std::string_view message) {
    std::vector<Command> commands;
    std::vector<std::string_view> units;
    // Each message starts at the root; no path is carried over from the message before.
    HeaderPath path = std::make_shared<const std::vector<Keyword>>();
    // With a string left open there is no telling which ";" separate commands, so the whole
    // message becomes one command with a syntax error and none of its parts is parsed.
    if (!SplitOutsideQuotes(message, ';', units)) {
        Command broken;
        broken.path = path;
        broken.text = std::string(Trim(message));
        broken.error = kErrSyntax;
        commands.push_back(std::move(broken));
        return commands;
    }
    for (std::string_view unitText : units) {
        const std::string_view unit = Trim(unitText);
        // A trailing ";", a doubled one or a blank message adds no command, so the result can be
        // empty.
        if (unit.empty()) {
            continue;
        }
        Command command;
        command.text = std::string(unit);
        std::size_t headerEnd = 0;
        while (headerEnd < unit.size() && !IsBlank(unit[headerEnd])) {
            ++headerEnd;
        }
        command.error = ParseHeader(unit.substr(0, headerEnd), path, command);
        const std::string_view parameters = Trim(unit.substr(headerEnd));
        if (command.error == 0 && !parameters.empty()) {
            std::vector<std::string_view> items;
            SplitOutsideQuotes(parameters, ',', items);
            for (std::string_view item : items) {
                Parameter parameter;
                // An empty item, as in "1,,2", is refused as well. The parameters before the bad
                // one stay in the command.
                if (!ParseParameter(Trim(item), parameter)) {
                    command.error = kErrSyntax;
                    break;
                }
                command.parameters.push_back(std::move(parameter));
            }
        }
        // The next relative header starts below this one's last node; a
        // header of one keyword keeps the path as it is, shared.
        if (command.error == 0 && !command.common) {
            // After "MEAS:POW:AC?" the path is MEAS:POW, so a following "FREQ?" is read as
            // MEAS:POW:FREQ?. The longer path is a new vector, since earlier commands still hold
            // the old one. A command with an error, or a common one, leaves the path alone.
            if (command.keywords.size() > 1) {
                auto next = std::make_shared<std::vector<Keyword>>(*command.path);
                next->insert(next->end(), command.keywords.begin(), command.keywords.end() - 1);
                path = std::move(next);
            } else {
                path = command.path;
            }
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

// Reads one node per turn. "CALibration:CSET[:STATe]" gives CALIBRATION/CAL, CSET/CSET and an
// optional STATE/STAT. A bracket makes just the node it opens optional, so each optional node
// needs brackets of its own, and the text must have no "?", since parsed keywords carry none.
HeaderPattern::HeaderPattern(const char* text) {
    const std::string_view pattern(text);
    std::size_t i = 0;
    while (i < pattern.size()) {
        Node node;
        if (pattern[i] == '[') {
            node.optional = true;
            ++i;
        }
        if (i < pattern.size() && pattern[i] == ':') {
            ++i;
        }
        while (i < pattern.size() && pattern[i] != ':' && pattern[i] != '[' && pattern[i] != ']') {
            const char c = pattern[i++];
            node.longForm.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            if (std::isupper(static_cast<unsigned char>(c)) != 0 ||
                std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '*') {
                node.shortForm.push_back(c);
            }
        }
        if (i < pattern.size() && pattern[i] == ']') {
            ++i;
        }
        m_nodes.push_back(std::move(node));
    }
}

bool HeaderPattern::Matches(const Command& command) const {
    return MatchFrom(0, command, 0);
}

// Tries the keyword on this node first and, if the rest then fails, skips the node when it is
// optional. "CAL:CSET" fits "CALibration:CSET[:STATe]" this way: both keywords are used up at the
// third node, which is skipped. A keyword must equal the long or the short form, so "CALIB" fits
// neither.
bool HeaderPattern::MatchFrom(std::size_t node, const Command& command, std::size_t keyword) const {
    if (node == m_nodes.size()) {
        return keyword == command.HeaderSize();
    }
    const Node& n = m_nodes[node];
    if (keyword < command.HeaderSize()) {
        const std::string& word = command.HeaderKeyword(keyword).word;
        if ((word == n.longForm || word == n.shortForm) &&
            MatchFrom(node + 1, command, keyword + 1)) {
            return true;
        }
    }
    return n.optional && MatchFrom(node + 1, command, keyword);
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
    // Iterative match with one backtrack point for the last "*".
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a "*" in the pattern is a wildcard even where
        // the text has a "*" too. The pattern "*TST?" still matches the text "*TST?", its star
        // taking the first character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' ||
                    EqualsIgnoringCase(pattern.substr(p, 1), text.substr(t, 1)))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Lets the last star take one more character and tries again behind it. With "*:AC" on
            // "A:B:AC" the first ":" matches but "B" does not, so the star grows until it covers
            // "A:B".
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty run, so "MEAS*" also matches "MEAS".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace sim
