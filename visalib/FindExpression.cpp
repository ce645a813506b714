/*
 * Compiles a search expression once and then tests resources against it. Compile cuts the text at
 * the filter's opening brace, gives the front to Automaton and the inside of the braces to Filter,
 * and returns null if either one fails to parse. Both are recursive descent parsers that share a
 * position and a failure flag among their methods and link their parts by index into a vector.
 * After a failure the links may be incomplete, so Valid has to be asked before anything is
 * matched. The views of the text are read during construction alone, so the expression need not
 * outlive Compile.
 */
#include "visalib/FindExpression.h"

#include "visalib/Attributes.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace visalib {

namespace {

// The pattern's characters and the name's both pass through here, which is what makes the match
// ignore case. The cast is needed because toupper is undefined for negative char values.
char Fold(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

} // namespace

// The regular expression compiled into a Thompson automaton, simulated state
// by state: linear in the name, so no expression can make a search hang.
class FindExpression::Automaton {
public:
    explicit Automaton(std::string_view expression) : m_text(expression) {
        const Fragment whole = ParseAlternatives(0);
        // Parsing stops at a ")" that no group opened, so text left over means an invalid
        // expression: "A)B" stops at position 1 of 3.
        if (m_pos != m_text.size() || m_failed) {
            m_failed = true;
            return;
        }
        // The remaining open exits lead to the single Match state, which can be added only now
        // that the last exits are known.
        Patch(whole, AddState(State(StateKind::Match)));
        m_start = whole.start;
    }

    bool Valid() const { return !m_failed; }

    // Holds the set of states reachable after the characters read so far and moves the whole set
    // on with each character. A set that becomes empty stays empty, and the name is refused at the
    // end.
    bool Matches(std::string_view name) const {
        std::vector<int> current;
        std::vector<int> next;
        std::vector<unsigned> seen(m_states.size(), 0);
        unsigned generation = 1;
        AddClosure(current, m_start, seen, generation);
        for (const char c : name) {
            next.clear();
            // A new generation makes the old marks in seen stale without clearing the vector, and
            // a state still enters next at most once per character.
            ++generation;
            for (const int s : current) {
                const State& state = m_states[s];
                if (state.kind == StateKind::Symbol && Accepts(state, c)) {
                    AddClosure(next, state.out, seen, generation);
                }
            }
            current.swap(next);
        }
        // Match counts only after the last character, so the whole name must fit: for "AB*" the
        // name "ABB" passes, while "ABC" leaves no state after the C.
        for (const int s : current) {
            if (m_states[s].kind == StateKind::Match) {
                return true;
            }
        }
        return false;
    }

private:
    enum class StateKind { Symbol, Split, Match };
    // States refer to each other by index, since growth of m_states would invalidate pointers. A
    // Symbol uses out alone, a Split uses both exits, and -1 is an exit not linked yet.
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

    static bool Accepts(const State& s, char c) {
        if (s.any) {
            return true;
        }
        const bool in = s.set.find(Fold(c)) != std::string::npos;
        // A plain list accepts a character that is in the set, a negated one a character that is
        // not.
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

    // The states reached from s without a character; a stack of its own, so
    // that a long chain of empty moves takes no call depth.
    void AddClosure(std::vector<int>& list, int from, std::vector<unsigned>& seen,
                    unsigned generation) const {
        std::vector<int> stack{from};
        while (!stack.empty()) {
            const int s = stack.back();
            stack.pop_back();
            // The mark also ends loops of empty moves, such as those of "(A*)*", where two splits
            // lead to each other.
            if (s < 0 || seen[s] == generation) {
                continue;
            }
            seen[s] = generation;
            if (m_states[s].kind == StateKind::Split) {
                stack.push_back(m_states[s].out2);
                stack.push_back(m_states[s].out);
            } else {
                list.push_back(s);
            }
        }
    }

    Fragment ParseAlternatives(int depth) {
        // The depth grows by one for each nested group, which bounds the mutual recursion of the
        // parse methods.
        if (depth > kMaxExpressionDepth) {
            m_failed = true;
            return {};
        }
        Fragment left = ParseSequence(depth);
        while (!m_failed && m_pos < m_text.size() && m_text[m_pos] == '|') {
            ++m_pos;
            Fragment right = ParseSequence(depth);
            // A new split stands in front of both branches, and their exits are gathered so that
            // one later Patch joins them. "A|B|C" becomes a split between the split of A and B,
            // and C.
            const int split = AddState(State(StateKind::Split, left.start, right.start));
            Fragment joined;
            joined.start = split;
            joined.holes = left.holes;
            joined.holes.insert(joined.holes.end(), right.holes.begin(), right.holes.end());
            left = std::move(joined);
        }
        return left;
    }

    // Stops in front of "|" or ")" without taking it, because that character belongs to the
    // caller.
    Fragment ParseSequence(int depth) {
        Fragment sequence;
        bool empty = true;
        while (!m_failed && m_pos < m_text.size() && m_text[m_pos] != '|' && m_text[m_pos] != ')') {
            Fragment item = ParseRepeat(depth);
            if (empty) {
                sequence = std::move(item);
                empty = false;
            } else {
                // The exits of what was read so far lead to the new item, after which only the new
                // item's exits are open.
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

    Fragment ParseRepeat(int depth) {
        Fragment atom = ParseAtom(depth);
        while (!m_failed && m_pos < m_text.size() &&
               (m_text[m_pos] == '*' || m_text[m_pos] == '+')) {
            const bool star = m_text[m_pos++] == '*';
            // The atom's exits lead back to the split, whose first exit repeats the atom and whose
            // second goes on. With "*" the piece is entered at the split, so zero passes are
            // possible; with "+" it is entered at the atom, so one pass is required.
            const int split = AddState(State(StateKind::Split, atom.start));
            Patch(atom, split);
            Fragment repeated;
            repeated.start = star ? split : atom.start;
            repeated.holes = {{split, 2}};
            atom = std::move(repeated);
        }
        return atom;
    }

    Fragment ParseAtom(int depth) {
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
            f = ParseAlternatives(depth + 1);
            if (m_failed || m_pos >= m_text.size() || m_text[m_pos] != ')') {
                m_failed = true;
                return f;
            }
            ++m_pos;
            return f;
        }
        // Stands for exactly one character, whatever it is; any length of text is written "?*".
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
                // The first unescaped "]" closes the list even when nothing precedes it, so "[]"
                // accepts no character and "[^]" accepts each one.
                if (first == ']') {
                    closed = true;
                    break;
                }
                if (first == '\\' && m_pos < m_text.size()) {
                    first = m_text[m_pos++];
                }
                // A "-" just before the closing bracket is an ordinary member: "[A-]" holds A and
                // the hyphen, while "[A-C]" holds A, B and C.
                if (m_pos + 1 < m_text.size() && m_text[m_pos] == '-' && m_text[m_pos + 1] != ']') {
                    const char last = m_text[m_pos + 1];
                    m_pos += 2;
                    // The counter is an int so that a range ending at 255 terminates; an unsigned
                    // char would wrap to 0. A range whose end lies below its start adds nothing.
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

// The attribute filter: comparisons of attributes with numbers or strings,
// joined by &&, || and !, in parentheses. Compiled into a tree of nodes.
class FindExpression::Filter {
public:
    explicit Filter(std::string_view text) : m_text(text) {
        // ParseOr takes as much as it can, so after trailing blanks the text must be used up; a
        // stray ")" or a second comparison without an operator is refused.
        m_root = ParseOr(0);
        SkipBlanks();
        m_failed = m_failed || m_pos != m_text.size();
    }

    bool Valid() const { return !m_failed; }

    bool Evaluate(const AttributeLookup& lookup) const { return Evaluate(m_root, lookup); }

private:
    enum class Op { Or, And, Not, Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };
    // left and right are indices into m_nodes. Not uses left alone, and a comparison uses neither
    // but fills in the attribute and the value.
    struct Node {
        Op op;
        int left = -1;
        int right = -1;
        ViAttr attribute = 0;
        // The value compared with: a number, or a text for a text attribute.
        bool isText = false;
        long long number = 0;
        std::string text = {};
    };

    // Long chains such as A||B||C nest on the left, so this recursion is bounded by the
    // expression's length rather than by the parsing depth.
    bool Evaluate(int index, const AttributeLookup& lookup) const {
        const Node& node = m_nodes[index];
        switch (node.op) {
        case Op::Or:
            return Evaluate(node.left, lookup) || Evaluate(node.right, lookup);
        case Op::And:
            return Evaluate(node.left, lookup) && Evaluate(node.right, lookup);
        case Op::Not:
            return !Evaluate(node.left, lookup);
        default:
            break;
        }
        const std::optional<FilterValue> actual = lookup(node.attribute);
        // A missing attribute or one of the other type makes the comparison false even for "!=". A
        // "!" around it turns that into true, so "VI_ATTR_SLOT!=2" and "!(VI_ATTR_SLOT==2)" differ
        // for a resource without a slot.
        if (!actual || std::holds_alternative<std::string>(*actual) != node.isText) {
            return false; // a resource without the attribute does not match
        }
        // -1, 0 or 1 as the attribute's value is below, at or above the node's.
        const int order = node.isText ? std::get<std::string>(*actual).compare(node.text)
                                      : (std::get<long long>(*actual) > node.number) -
                                            (std::get<long long>(*actual) < node.number);
        switch (node.op) {
        case Op::Equal:
            return order == 0;
        case Op::NotEqual:
            return order != 0;
        case Op::Less:
            return order < 0;
        case Op::Greater:
            return order > 0;
        case Op::LessEqual:
            return order <= 0;
        default:
            return order >= 0;
        }
    }

    void SkipBlanks() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
    }

    bool Take(std::string_view token) {
        // Blanks are skipped even when the token is then not found, which lets them stand freely
        // between the filter's parts.
        SkipBlanks();
        if (m_text.substr(m_pos, token.size()) == token) {
            m_pos += token.size();
            return true;
        }
        return false;
    }

    int Add(Node node) {
        m_nodes.push_back(std::move(node));
        return static_cast<int>(m_nodes.size()) - 1;
    }

    int Fail() {
        m_failed = true;
        return -1;
    }

    // Precedence follows from the order of calls: ParseOr calls ParseAnd, which calls ParseNot, so
    // A||B&&C is read as A||(B&&C).
    int ParseOr(int depth) {
        if (depth > kMaxExpressionDepth) {
            return Fail();
        }
        int left = ParseAnd(depth);
        while (!m_failed && Take("||")) {
            const int right = ParseAnd(depth);
            left = Add({Op::Or, left, right});
        }
        return left;
    }

    int ParseAnd(int depth) {
        int left = ParseNot(depth);
        while (!m_failed && Take("&&")) {
            const int right = ParseNot(depth);
            left = Add({Op::And, left, right});
        }
        return left;
    }

    int ParseNot(int depth) {
        // Both "!" and "(" add a level, so a long row of either is refused before it can use up
        // the stack.
        if (m_failed || depth > kMaxExpressionDepth) {
            return Fail();
        }
        SkipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == '!' && m_text.substr(m_pos, 2) != "!=") {
            ++m_pos;
            const int operand = ParseNot(depth + 1);
            return Add({Op::Not, operand});
        }
        if (Take("(")) {
            const int inner = ParseOr(depth + 1);
            return !m_failed && Take(")") ? inner : Fail();
        }
        return ParseComparison();
    }

    int ParseComparison() {
        SkipBlanks();
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) != 0 ||
                m_text[m_pos] == '_')) {
            ++m_pos;
        }
        // An empty name, as when an operand is absent, is found in no row and fails here like an
        // unknown attribute.
        const AttributeInfo* info = FindAttribute(m_text.substr(start, m_pos - start));
        if (info == nullptr) {
            return Fail();
        }
        Node node{Op::Equal};
        node.attribute = info->code;
        // The operators of two characters come first: otherwise "<=" would be taken as "<" and the
        // "=" left over would fail as a number.
        static constexpr std::pair<const char*, Op> kOps[] = {
            {"==", Op::Equal},        {"!=", Op::NotEqual}, {"<=", Op::LessEqual},
            {">=", Op::GreaterEqual}, {"<", Op::Less},      {">", Op::Greater}};
        bool found = false;
        for (const auto& [token, op] : kOps) {
            if (Take(token)) {
                node.op = op;
                found = true;
                break;
            }
        }
        if (!found) {
            return Fail();
        }
        SkipBlanks();
        if (info->kind == ValueKind::String) {
            if (m_pos >= m_text.size() || m_text[m_pos] != '"') {
                return Fail();
            }
            // The text runs to the next quote and has no escapes, so it cannot contain a quote
            // itself.
            const std::size_t close = m_text.find('"', m_pos + 1);
            if (close == std::string_view::npos) {
                return Fail();
            }
            node.isText = true;
            node.text = std::string(m_text.substr(m_pos + 1, close - m_pos - 1));
            m_pos = close + 1;
        } else {
            bool negative = false;
            if (m_pos < m_text.size() && m_text[m_pos] == '-') {
                negative = true;
                ++m_pos;
            }
            // from_chars does not accept a 0x prefix, so it is taken off here and selects the
            // base: "0x0FFF" is parsed as "0FFF" in base 16 and gives 4095. A number too large for
            // long long is refused.
            int base = 10;
            if (m_text.substr(m_pos, 2) == "0x" || m_text.substr(m_pos, 2) == "0X") {
                base = 16;
                m_pos += 2;
            }
            long long number = 0;
            const char* first = m_text.data() + m_pos;
            const auto [last, error] =
                std::from_chars(first, m_text.data() + m_text.size(), number, base);
            if (error != std::errc() || last == first) {
                return Fail();
            }
            m_pos += static_cast<std::size_t>(last - first);
            node.number = negative ? -number : number;
        }
        return Add(std::move(node));
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_failed = false;
    std::vector<Node> m_nodes;
    int m_root = -1;
};

// Defined here because unique_ptr needs the complete Automaton and Filter types to delete them,
// and the header only declares them.
FindExpression::~FindExpression() = default;

std::unique_ptr<FindExpression> FindExpression::Compile(std::string_view expression) {
    if (expression.empty() || expression.size() > kMaxExpressionLength) {
        return nullptr;
    }
    // The filter begins at the first brace that no bracket list holds.
    std::size_t brace = std::string_view::npos;
    bool inList = false;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        // An escaped character is skipped, so "\{" belongs to the name pattern and does not open
        // the filter.
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            inList = true;
        } else if (c == ']') {
            inList = false;
        } else if (c == '{' && !inList) {
            brace = i;
            break;
        }
    }
    std::unique_ptr<FindExpression> compiled(new FindExpression);
    compiled->m_automaton = std::make_unique<Automaton>(expression.substr(0, brace));
    if (!compiled->m_automaton->Valid()) {
        return nullptr;
    }
    if (brace != std::string_view::npos) {
        // The last character must close the filter. As it then differs from the opening brace, the
        // length below cannot wrap: in "?*INSTR{VI_ATTR_SLOT==2}" the brace is at 7 of 24
        // characters, which leaves 24 - 7 - 2 = 15 for the filter.
        if (expression.back() != '}') {
            return nullptr;
        }
        compiled->m_filter =
            std::make_unique<Filter>(expression.substr(brace + 1, expression.size() - brace - 2));
        if (!compiled->m_filter->Valid()) {
            return nullptr;
        }
    }
    return compiled;
}

bool FindExpression::Matches(std::string_view name, const AttributeLookup& attributes) const {
    // The name is tested first, so attributes are looked up only for resources whose name fits.
    return m_automaton->Matches(name) && (!m_filter || m_filter->Evaluate(attributes));
}

} // namespace visalib
