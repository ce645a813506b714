// Resource search expressions as a program gives them to viFindRsrc, matched
// against any name with any attribute values. The input is the expression, a
// line feed, the name, a line feed, and bytes that make the attributes' values.
#include "FuzzInput.h"
#include "visalib/FindExpression.h"

#include <cctype>
#include <string>
#include <string_view>

namespace {

// The name as a literal expression: every character escaped.
std::string Literal(std::string_view name) {
    std::string expression;
    for (const char c : name) {
        expression += '\\';
        expression += c;
    }
    return expression;
}

std::string Cased(std::string_view text, int (*change)(int)) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\n');
    const std::string_view expression = input.substr(0, first);
    std::string_view name;
    std::string_view values;
    if (first != std::string_view::npos) {
        const std::string_view rest = input.substr(first + 1);
        const std::size_t second = rest.find('\n');
        name = rest.substr(0, second);
        values = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    }
    // Each attribute has a value made from the bytes, or none: a number, or a
    // text for the attributes whose low bit is set.
    const visalib::AttributeLookup lookup =
        [values](ViAttr attribute) -> std::optional<visalib::FilterValue> {
        if (values.empty()) {
            return std::nullopt;
        }
        const auto byte = static_cast<unsigned char>(values[attribute % values.size()]);
        if (byte % 5 == 0) {
            return std::nullopt;
        }
        if ((attribute & 1) != 0) {
            return std::string(values.substr(byte % values.size()));
        }
        return static_cast<long long>(byte) - 128;
    };

    // Compiled from a copy of exactly the expression's bytes on the heap, so
    // that a read past it is caught.
    const std::unique_ptr<char[]> copy(new char[expression.size()]);
    std::copy(expression.begin(), expression.end(), copy.get());
    const auto compiled =
        visalib::FindExpression::Compile(std::string_view(copy.get(), expression.size()));
    if (expression.size() > visalib::kMaxExpressionLength) {
        fuzz::Require(compiled == nullptr, "an overlong expression is refused");
    }
    if (compiled) {
        const bool matches = compiled->Matches(name, lookup);
        fuzz::Require(compiled->Matches(Cased(name, std::toupper), lookup) == matches &&
                          compiled->Matches(Cased(name, std::tolower), lookup) == matches,
                      "matching ignores case");
        const std::string deeper = std::string(visalib::kMaxExpressionDepth + 1, '(') +
                                   std::string(expression) +
                                   std::string(visalib::kMaxExpressionDepth + 1, ')');
        fuzz::Require(visalib::FindExpression::Compile(deeper) == nullptr,
                      "an expression nested too deep is refused");
    }
    if (!name.empty() && 2 * name.size() <= visalib::kMaxExpressionLength) {
        const auto literal = visalib::FindExpression::Compile(Literal(name));
        fuzz::Require(literal != nullptr, "an escaped name is an expression");
        fuzz::Require(literal->Matches(name, lookup), "an escaped name matches itself");
        const auto any = visalib::FindExpression::Compile("?*");
        fuzz::Require(any->Matches(name, lookup), "?* matches every name");
    }
    return 0;
}
