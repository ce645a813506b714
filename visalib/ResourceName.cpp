#include "simulator/ResourceName.h"

#include <cctype>
#include <vector>

namespace sim {

namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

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
        if (endsWith("INSTR")) {
            rest.pop_back();
        }
        if (rest.empty() || rest.size() > 2 || rest[0].empty()) {
            return std::nullopt;
        }
        name.host = rest[0];
        const std::string device = rest.size() == 2 ? Upper(rest[1]) : "INST0";
        name.canonical = base + "::" + Upper(rest[0]) + "::" + device + "::INSTR";
        return name;
    }
    if (endsWith("INSTR")) {
        rest.pop_back();
    }
    if (name.interfaceType == VI_INTF_ASRL) {
        if (!rest.empty()) {
            return std::nullopt;
        }
        name.canonical = base + "::INSTR";
        return name;
    }
    // GPIB takes a primary and an optional secondary address; VXI one logical address.
    const std::size_t maxFields = name.interfaceType == VI_INTF_GPIB ? 2 : 1;
    const unsigned limit = name.interfaceType == VI_INTF_GPIB ? 30 : 255;
    if (rest.empty() || rest.size() > maxFields) {
        return std::nullopt;
    }
    name.canonical = base;
    for (std::size_t i = 0; i < rest.size(); ++i) {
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

namespace {

// The VISA expression compiled into a Thompson automaton, simulated state by
// state: linear in the name, so no expression can make a search hang.
class ExpressionAutomaton {
public:
    explicit ExpressionAutomaton(std::string_view expression) : m_text(expression) {
        const Fragment whole = ParseAlternatives();
        if (m_pos != m_text.size() || m_failed) {
            m_failed = true;
            return;
        }
        Patch(whole, AddState(State(StateKind::Match)));
        m_start = whole.start;
    }

    bool Valid() const { return !m_failed; }

    bool Matches(std::string_view name) const {
        std::vector<int> current;
        std::vector<int> next;
        std::vector<unsigned> seen(m_states.size(), 0);
        unsigned generation = 1;
        AddClosure(current, m_start, seen, generation);
        for (const char c : name) {
            next.clear();
            ++generation;
            for (const int s : current) {
                const State& state = m_states[s];
                if (state.kind == StateKind::Symbol && Accepts(state, c)) {
                    AddClosure(next, state.out, seen, generation);
                }
            }
            current.swap(next);
        }
        for (const int s : current) {
            if (m_states[s].kind == StateKind::Match) {
                return true;
            }
        }
        return false;
    }

private:
    enum class StateKind { Symbol, Split, Match };
    struct State {
        explicit State(StateKind k, int o = -1, int o2 = -1) : kind(k), out(o), out2(o2) {}
        StateKind kind;
        int out = -1;
        int out2 = -1;
        bool any = false;
        bool negated = false;
        std::string set; // upper case; ranges expanded
    };
    // A piece of automaton with its dangling exits.
    struct Fragment {
        int start = -1;
        std::vector<std::pair<int, int>> holes; // (state, which exit: 1 or 2)
    };

    static char Fold(char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

    static bool Accepts(const State& s, char c) {
        if (s.any) {
            return true;
        }
        const bool in = s.set.find(Fold(c)) != std::string::npos;
        return in != s.negated;
    }

    int AddState(State state) {
        m_states.push_back(std::move(state));
        return static_cast<int>(m_states.size()) - 1;
    }

    void Patch(const Fragment& f, int target) {
        for (const auto& [state, which] : f.holes) {
            (which == 1 ? m_states[state].out : m_states[state].out2) = target;
        }
    }

    void AddClosure(std::vector<int>& list, int s, std::vector<unsigned>& seen,
                    unsigned generation) const {
        if (s < 0 || seen[s] == generation) {
            return;
        }
        seen[s] = generation;
        if (m_states[s].kind == StateKind::Split) {
            AddClosure(list, m_states[s].out, seen, generation);
            AddClosure(list, m_states[s].out2, seen, generation);
            return;
        }
        list.push_back(s);
    }

    Fragment ParseAlternatives() {
        Fragment left = ParseSequence();
        while (!m_failed && m_pos < m_text.size() && m_text[m_pos] == '|') {
            ++m_pos;
            Fragment right = ParseSequence();
            const int split = AddState(State(StateKind::Split, left.start, right.start));
            Fragment joined;
            joined.start = split;
            joined.holes = left.holes;
            joined.holes.insert(joined.holes.end(), right.holes.begin(), right.holes.end());
            left = std::move(joined);
        }
        return left;
    }

    Fragment ParseSequence() {
        Fragment sequence;
        bool empty = true;
        while (!m_failed && m_pos < m_text.size() && m_text[m_pos] != '|' && m_text[m_pos] != ')') {
            Fragment item = ParseRepeat();
            if (empty) {
                sequence = std::move(item);
                empty = false;
            } else {
                Patch(sequence, item.start);
                sequence.holes = std::move(item.holes);
            }
        }
        if (empty) {
            // Matches the empty text: a split whose both exits go on.
            const int pass = AddState(State(StateKind::Split));
            sequence.start = pass;
            sequence.holes = {{pass, 1}, {pass, 2}};
        }
        return sequence;
    }

    Fragment ParseRepeat() {
        Fragment atom = ParseAtom();
        while (!m_failed && m_pos < m_text.size() &&
               (m_text[m_pos] == '*' || m_text[m_pos] == '+')) {
            const bool star = m_text[m_pos++] == '*';
            const int split = AddState(State(StateKind::Split, atom.start));
            Patch(atom, split);
            Fragment repeated;
            repeated.start = star ? split : atom.start;
            repeated.holes = {{split, 2}};
            atom = std::move(repeated);
        }
        return atom;
    }

    Fragment ParseAtom() {
        Fragment f;
        if (m_pos >= m_text.size()) {
            m_failed = true;
            return f;
        }
        const char c = m_text[m_pos++];
        State symbol(StateKind::Symbol);
        switch (c) {
        case '*':
        case '+':
        case '|':
        case ')':
            m_failed = true; // nothing to repeat, or an unopened group
            return f;
        case '(': {
            f = ParseAlternatives();
            if (m_pos >= m_text.size() || m_text[m_pos] != ')') {
                m_failed = true;
                return f;
            }
            ++m_pos;
            return f;
        }
        case '?':
            symbol.any = true;
            break;
        case '[': {
            if (m_pos < m_text.size() && m_text[m_pos] == '^') {
                symbol.negated = true;
                ++m_pos;
            }
            bool closed = false;
            while (m_pos < m_text.size()) {
                char first = m_text[m_pos++];
                if (first == ']') {
                    closed = true;
                    break;
                }
                if (first == '\\' && m_pos < m_text.size()) {
                    first = m_text[m_pos++];
                }
                if (m_pos + 1 < m_text.size() && m_text[m_pos] == '-' && m_text[m_pos + 1] != ']') {
                    const char last = m_text[m_pos + 1];
                    m_pos += 2;
                    for (int x = static_cast<unsigned char>(first);
                         x <= static_cast<unsigned char>(last); ++x) {
                        symbol.set.push_back(Fold(static_cast<char>(x)));
                    }
                } else {
                    symbol.set.push_back(Fold(first));
                }
            }
            if (!closed) {
                m_failed = true;
                return f;
            }
            break;
        }
        case '\\':
            if (m_pos >= m_text.size()) {
                m_failed = true;
                return f;
            }
            symbol.set.push_back(Fold(m_text[m_pos++]));
            break;
        default:
            symbol.set.push_back(Fold(c));
        }
        const int s = AddState(std::move(symbol));
        f.start = s;
        f.holes = {{s, 1}};
        return f;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_failed = false;
    std::vector<State> m_states;
    int m_start = -1;
};

} // namespace

std::optional<bool> MatchResourceExpression(std::string_view expression, std::string_view name) {
    const ExpressionAutomaton automaton(expression);
    if (!automaton.Valid()) {
        return std::nullopt;
    }
    return automaton.Matches(name);
}

} // namespace sim
