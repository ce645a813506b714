#include "panels/MeasurementText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The longest beginning of `text` (from `at`) that is a decimal number:
// sign, digits with an optional point, optional exponent. Its end, or `at`
// when there is none.
std::size_t ScanNumber(const std::string& text, std::size_t at) {
    std::size_t i = at;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return at;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        std::size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            ++e;
        }
        if (e < text.size() && IsDigit(text[e])) {
            while (e < text.size() && IsDigit(text[e])) {
                ++e;
            }
            i = e;
        }
    }
    return i;
}

// Roughly where the number's first significant digit lies: positive for a
// number of one or more, negative for a small fraction.
long long DecimalMagnitude(const std::string& text, std::size_t begin, std::size_t end) {
    long long magnitude = 0;
    bool significant = false;
    bool fraction = false;
    std::size_t i = begin;
    for (; i < end && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            fraction = true;
        } else if (text[i] != '0' || significant) {
            if (!significant && fraction) {
                break;
            }
            significant = true;
            if (!fraction) {
                ++magnitude;
            }
        } else if (fraction) {
            --magnitude; // a leading zero after the point
        }
    }
    const std::size_t e = text.find('E', begin);
    if (e != std::string::npos && e < end) {
        long long exponent = 0;
        std::size_t from = e + 1;
        const bool negative = text[from] == '-';
        from += text[from] == '-' || text[from] == '+' ? 1 : 0;
        for (; from < end; ++from) {
            exponent = std::min<long long>(exponent * 10 + (text[from] - '0'), 1000000);
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

double Finite(double f) {
    // A frequency beyond the range of a double is sent as the largest one,
    // which the instrument then refuses with a message of its own.
    if (std::isinf(f)) {
        return f < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }
    return f;
}

} // namespace

double ParseFrequencyText(const std::string& typed) {
    std::string text = typed;
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    std::size_t begin = 0;
    while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin])) != 0) {
        ++begin;
    }
    const std::size_t end = ScanNumber(text, begin);
    double f = 0;
    std::size_t unit = 0;
    if (end != begin) {
        std::size_t from = begin;
        bool negative = false;
        if (text[from] == '+' || text[from] == '-') {
            negative = text[from] == '-';
            ++from;
        }
        const auto result = std::from_chars(text.data() + from, text.data() + end, f);
        if (result.ec == std::errc::result_out_of_range) {
            // Too large is infinite, too small is zero, as a C conversion gives.
            f = DecimalMagnitude(text, from, end) > 0 ? std::numeric_limits<double>::infinity()
                                                      : 0.0;
        }
        if (negative) {
            f = -f;
        }
        unit = end;
    }
    while (unit < text.size() && text[unit] == ' ') {
        ++unit;
    }
    if (unit < text.size()) {
        switch (text[unit]) {
        case 'G':
            f *= 1e9;
            break;
        case 'M':
            f *= 1e6;
            break;
        case 'K':
            f *= 1e3;
            break;
        default:
            break;
        }
    }
    return Finite(f);
}

TenDigits ToTenDigits(double f) {
    TenDigits result;
    result.digits.assign(10, '0');
    if (f == 0 || std::isnan(f)) {
        return result;
    }
    result.negative = f < 0;
    // The exact decimal expansion of the double, so that rounding at the
    // eleventh digit looks at the true value and rounds it only once.
    std::array<char, 1200> buffer{};
    const auto converted = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                         std::fabs(Finite(f)), std::chars_format::scientific, 800);
    const std::string text(buffer.data(), converted.ptr);
    // d.ddddd...e[+-]xx
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    exponent += 1; // d.ddd x 10^e is 0.dddd x 10^(e+1)
    std::string ten = digits.substr(0, 10);
    if (digits[10] >= '5') {
        int i = 9;
        for (; i >= 0 && ten[static_cast<std::size_t>(i)] == '9'; --i) {
            ten[static_cast<std::size_t>(i)] = '0';
        }
        if (i < 0) {
            ten = "1000000000";
            exponent += 1;
        } else {
            ++ten[static_cast<std::size_t>(i)];
        }
    }
    result.digits = ten;
    result.exponent = exponent;
    return result;
}

std::string BuildMeasurementQuery(const std::string& frequencyText) {
    const TenDigits d = ToTenDigits(ParseFrequencyText(frequencyText));
    return "MEAS:POW:AC? AUTO,DEF," + std::string(d.negative ? "-" : " ") + "." + d.digits + "E" +
           std::to_string(d.exponent);
}

std::vector<std::string> SplitCatalog(const std::string& catalog) {
    std::string t = catalog;
    if (!t.empty() && t.back() == '\n') {
        t.pop_back();
    }
    for (char& c : t) {
        if (c == '"') {
            c = ' ';
        }
    }
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = t.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(t.substr(start));
            break;
        }
        std::string item = t.substr(start, comma - start);
        // The blank left by the closing quote.
        if (!item.empty()) {
            item.pop_back();
        }
        items.push_back(item);
        start = comma + 1;
        if (start == t.size()) {
            break; // no empty item after a final comma
        }
    }
    return items;
}

std::string QuoteTableName(const std::string& name) {
    std::string bare = name;
    if (!bare.empty() && bare.front() == ' ') {
        bare.erase(0, 1);
    }
    if (!bare.empty() && bare.back() == ' ') {
        bare.pop_back();
    }
    std::string quoted = "\"";
    for (char c : bare) {
        // A quote written twice stays inside the string: a typed name can
        // never end it early and append commands of its own.
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> FormatCommand(const std::string& prefix, const std::string& argument) {
    std::string command = prefix + argument;
    if (command.size() >= COMMAND_BUFFER_SIZE) {
        return std::nullopt;
    }
    return command;
}

std::string DropLastCharacter(std::string text) {
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}
