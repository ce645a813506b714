// VISA resource search expressions: a regular expression over the resource
// name (? * + [] [^] | ( ) and \ escapes, case ignored, the whole name), and
// an optional attribute filter in braces, such as
// ?*INSTR{VI_ATTR_MANF_ID==0x0FFF && (VI_ATTR_SLOT>2 || !(VI_ATTR_INTF_NUM==1))}.
#pragma once

#include "visa/visadefs.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace visalib {

// An attribute's value as the filter compares it; none when the resource lacks it.
using FilterValue = std::variant<long long, std::string>;
using AttributeLookup = std::function<std::optional<FilterValue>(ViAttr)>;

// Longer or deeper expressions are refused, so that none can exhaust the stack.
inline constexpr std::size_t kMaxExpressionLength = 1024;
inline constexpr int kMaxExpressionDepth = 32;

class FindExpression {
public:
    // Null for an invalid expression (VI_ERROR_INV_EXPR).
    static std::unique_ptr<FindExpression> Compile(std::string_view expression);
    ~FindExpression();

    bool Matches(std::string_view name, const AttributeLookup& attributes) const;

private:
    class Automaton;
    class Filter;
    FindExpression() = default;
    std::unique_ptr<Automaton> m_automaton;
    std::unique_ptr<Filter> m_filter; // null without braces
};

} // namespace visalib
