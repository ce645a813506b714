/*
 * Carries out printf-like output to a FormatSink and scanf-like input from a ScanSource. Both
 * directions walk the format once and let ParseSpec read each conversion's options into a Spec;
 * the conversion then takes its arguments from the list. The list is passed by pointer so that
 * helpers and callers advance the same one, and arguments must therefore be taken in the format's
 * order. An error ends the walk, but text already given to the sink, characters already taken and
 * values already stored stay as they are.
 */
#include "visalib/FormattedIo.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace visalib {

namespace {

// The length decides which type is taken from the argument list, so it must agree with what the
// caller passed.
enum class Length { None, Char, Short, Long, LongLong, LongDouble };

// A width or precision of -1 means that none was given, which for the precision differs from 0.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    char conversion = 0;
};

// Reads the flags, width, precision and length of a conversion after "%";
// `p` is left on the conversion character. False for a broken one.
bool ParseSpec(const char*& p, va_list* args, Spec& spec, bool output) {
    // On input only "#" is a flag. A leading zero is then part of the width, so "%05d" reads at
    // most five characters.
    for (;; ++p) {
        if (*p == '-' && output) {
            spec.left = true;
        } else if (*p == '+' && output) {
            spec.plus = true;
        } else if (*p == ' ' && output) {
            spec.space = true;
        } else if (*p == '#') {
            spec.alternate = true;
        } else if (*p == '0' && output) {
            spec.zero = true;
        } else {
            break;
        }
    }
    if (*p == '*' && output) {
        spec.width = va_arg(*args, int);
        // A negative width from the arguments means left alignment in the positive width, as in
        // printf.
        if (spec.width < 0) {
            spec.left = true;
            spec.width = -spec.width;
        }
        ++p;
    } else if (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
        spec.width = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
            spec.width = spec.width * 10 + (*p++ - '0');
            // Testing after each digit stops a long number well before the int could overflow: the
            // largest value carried on is 1048576, and ten times that still fits.
            if (spec.width > 1 << 20) {
                return false;
            }
        }
    }
    if (*p == '.' && output) {
        ++p;
        spec.precision = 0;
        if (*p == '*') {
            // A negative precision taken from the arguments acts as if none had been given, since
            // the formatters test for a value below zero.
            spec.precision = va_arg(*args, int);
            ++p;
        } else {
            while (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
                spec.precision = spec.precision * 10 + (*p++ - '0');
                if (spec.precision > 1 << 20) {
                    return false;
                }
            }
        }
    }
    if (*p == 'h') {
        // Looking at p[1] stays inside the format, because *p is not the terminating zero here.
        spec.length = p[1] == 'h' ? Length::Char : Length::Short;
        p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'l') {
        spec.length = p[1] == 'l' ? Length::LongLong : Length::Long;
        p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'L') {
        spec.length = Length::LongDouble;
        ++p;
    }
    spec.conversion = *p;
    // A format that ends inside a conversion, such as "%5", is refused.
    return *p != '\0';
}

// The digits padded to the width, the sign and prefix before any zeros.
std::string Pad(const Spec& spec, std::string sign, std::string digits, bool zeroAllowed) {
    const std::size_t used = sign.size() + digits.size();
    const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    if (used >= width) {
        return sign + digits;
    }
    // For the sign "-", the digits "42" and width 8 the fill is 5, giving "-0000042" with zeros
    // and five blanks before "-42" without. Left alignment is tested first and so overrides the
    // zero flag.
    const std::size_t fill = width - used;
    if (spec.left) {
        return sign + digits + std::string(fill, ' ');
    }
    if (spec.zero && zeroAllowed) {
        return sign + std::string(fill, '0') + digits;
    }
    return std::string(fill, ' ') + sign + digits;
}

// Takes the magnitude and the sign apart, so that Pad can put zeros between them and the most
// negative value needs no signed counterpart.
std::string FormatInteger(const Spec& spec, unsigned long long magnitude, bool negative) {
    int base = 10;
    const char* prefix = "";
    switch (spec.conversion) {
    case 'o':
        base = 8;
        break;
    case 'x':
    case 'X':
        base = 16;
        if (spec.alternate && magnitude != 0) {
            prefix = spec.conversion == 'x' ? "0x" : "0X";
        }
        break;
    default:
        break;
    }
    // Octal is the longest form used, and a 64-bit number has at most 22 octal digits.
    char buffer[72];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
    std::string digits(buffer, result.ptr);
    if (spec.conversion == 'X') {
        for (char& c : digits) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // As in printf, zero with precision 0 has no digits, and a larger precision is a minimum count
    // of digits: "%.5d" turns 42 into 00042.
    if (spec.precision == 0 && magnitude == 0) {
        digits.clear();
    } else if (spec.precision > 0 && digits.size() < static_cast<std::size_t>(spec.precision)) {
        digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
    }
    // The alternate octal form promises a leading zero, which is added only when the precision has
    // not already put one there. This also gives "0" for "%#.0o" of zero.
    if (spec.conversion == 'o' && spec.alternate && (digits.empty() || digits.front() != '0')) {
        digits.insert(0, "0");
    }
    std::string sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
    // The plus and blank flags have no effect on unsigned conversions.
    if (!isSigned) {
        sign.clear();
    }
    // An explicit precision switches the zero flag off, so "%08.3d" of 5 is five blanks and "005".
    return Pad(spec, sign.append(prefix), digits, spec.precision < 0);
}

std::string FormatReal(const Spec& spec, double value) {
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(spec.conversion)));
    const std::chars_format format = lower == 'f'   ? std::chars_format::fixed
                                     : lower == 'e' ? std::chars_format::scientific
                                                    : std::chars_format::general;
    // signbit also sees the sign of -0.0, which a comparison with zero would miss. The digits are
    // made from the positive value so that Pad can place zeros after the sign.
    const bool negative = std::signbit(value);
    std::string digits;
    // The largest double has 309 digits before the point in fixed notation; with the point and the
    // default six decimals that is 316 characters. Only a long precision needs the larger buffer
    // below.
    digits.resize(400);
    auto result =
        std::to_chars(digits.data(), digits.data() + digits.size(), negative ? -value : value,
                      format, lower == 'g' && precision == 0 ? 1 : precision);
    if (result.ec != std::errc()) {
        digits.resize(digits.size() * 8);
        result = std::to_chars(digits.data(), digits.data() + digits.size(),
                               negative ? -value : value, format, precision);
    }
    digits.resize(static_cast<std::size_t>(result.ptr - digits.data()));
    const bool finite = std::isfinite(value);
    // The "#" flag keeps a point that has no decimals after it. It goes in front of an exponent,
    // so "3e+00" becomes "3.e+00". This must come before the change to upper case, as the search
    // is for a small e.
    if (spec.alternate && finite && precision == 0 && lower != 'g' &&
        digits.find('.') == std::string::npos) {
        const std::size_t exponent = digits.find('e');
        digits.insert(exponent == std::string::npos ? digits.size() : exponent, ".");
    }
    if (std::isupper(static_cast<unsigned char>(spec.conversion)) != 0) {
        for (char& c : digits) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    const std::string sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    // Infinity and NaN are padded with blanks even with the zero flag.
    return Pad(spec, sign, digits, finite);
}

} // namespace

ViStatus FormatOutput(const char* format, va_list* args, FormatSink& sink) {
    if (format == nullptr) {
        return VI_ERROR_USER_BUF;
    }
    ViStatus status = VI_SUCCESS;
    const char* p = format;
    // Positive status values are completion codes rather than errors, so they do not stop the
    // output.
    while (status >= 0 && *p != '\0') {
        if (*p != '%') {
            const char* run = p;
            // A run also ends at a newline, because a newline in the format is sent by itself and
            // followed by EndOfLine. A newline inside an argument's text goes out with Put and
            // does not cause that call.
            while (*p != '\0' && *p != '%' && *p != '\n') {
                ++p;
            }
            if (p != run) {
                status = sink.Put(std::string_view(run, static_cast<std::size_t>(p - run)));
            } else if (*p == '\n') {
                ++p;
                status = sink.Put("\n");
                if (status >= 0) {
                    status = sink.EndOfLine();
                }
            }
            continue;
        }
        ++p;
        Spec spec;
        if (!ParseSpec(p, args, spec, true)) {
            status = VI_ERROR_INV_FMT;
            break;
        }
        ++p;
        std::string text;
        switch (spec.conversion) {
        case '%':
            text = "%";
            break;
        case 'd':
        case 'i': {
            long long value = 0;
            switch (spec.length) {
            case Length::Long:
                value = va_arg(*args, long);
                break;
            case Length::LongLong:
                value = va_arg(*args, long long);
                break;
            default:
                // Arguments of type char and short arrive promoted to int, so they are taken as
                // int and then cut: "%hhd" prints 300 as 44.
                value = va_arg(*args, int);
                value = spec.length == Length::Short  ? static_cast<short>(value)
                        : spec.length == Length::Char ? static_cast<signed char>(value)
                                                      : value;
            }
            const bool negative = value < 0;
            // Subtracting from zero in unsigned arithmetic gives the right magnitude even for the
            // smallest long long, whose signed negation would overflow.
            const auto magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
            text = FormatInteger(spec, magnitude, negative);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long value = 0;
            switch (spec.length) {
            case Length::Long:
                value = va_arg(*args, unsigned long);
                break;
            case Length::LongLong:
                value = va_arg(*args, unsigned long long);
                break;
            default:
                value = va_arg(*args, unsigned);
                value = spec.length == Length::Short  ? static_cast<unsigned short>(value)
                        : spec.length == Length::Char ? static_cast<unsigned char>(value)
                                                      : value;
            }
            text = FormatInteger(spec, value, false);
            break;
        }
        case 'c':
            // The text has one character even for the value 0, so a zero byte is sent and not
            // dropped as empty.
            text = Pad(spec, "", std::string(1, static_cast<char>(va_arg(*args, int))), false);
            break;
        case 's': {
            const char* value = va_arg(*args, const char*);
            if (value == nullptr) {
                status = VI_ERROR_USER_BUF;
                break;
            }
            std::size_t length = std::strlen(value);
            if (spec.precision >= 0) {
                length = std::min(length, static_cast<std::size_t>(spec.precision));
            }
            text = Pad(spec, "", std::string(value, length), false);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            // An "l" changes nothing here, since a float argument is promoted to double anyway. A
            // long double must still be taken by its own type, and is then formatted with a
            // double's accuracy.
            const double value = spec.length == Length::LongDouble
                                     ? static_cast<double>(va_arg(*args, long double))
                                     : va_arg(*args, double);
            text = FormatReal(spec, value);
            break;
        }
        case 'a':
        case 'A':
        case 'b':
        case 'B':
        case 'y':
        case 'n':
        case 'p':
            status = VI_ERROR_NSUP_FMT;
            break;
        default:
            status = VI_ERROR_INV_FMT;
        }
        // A conversion that yields no text, such as "%s" with an empty string, makes no call to
        // the sink.
        if (status >= 0 && !text.empty()) {
            status = sink.Put(text);
        }
    }
    return status;
}

namespace {

// Takes an int so that a negative result of Peek, the end of the input, counts as not blank and
// ends SkipBlanks.
bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void SkipBlanks(ScanSource& in, std::size_t& consumed) {
    while (IsBlank(in.Peek())) {
        in.Next();
        ++consumed;
    }
}

// Takes the characters that `accept` allows, at most `limit`.
template <class Accept>
std::string TakeWhile(ScanSource& in, std::size_t limit, std::size_t& consumed, Accept accept) {
    std::string text;
    // The limit is tested before Peek, so a full field asks the source for nothing more. A refused
    // character has only been peeked at and stays for the next part of the format.
    while (text.size() < limit) {
        const int c = in.Peek();
        if (c < 0 || !accept(static_cast<char>(c), text)) {
            break;
        }
        text.push_back(static_cast<char>(c));
        in.Next();
        ++consumed;
    }
    return text;
}

// Takes one pointer from the list, of the type that the length names, and cuts the value to that
// type.
template <class T>
void StoreInteger(va_list* args, Length length, T value) {
    switch (length) {
    case Length::Char:
        *va_arg(*args, signed char*) = static_cast<signed char>(value);
        break;
    case Length::Short:
        *va_arg(*args, short*) = static_cast<short>(value);
        break;
    case Length::Long:
        *va_arg(*args, long*) = static_cast<long>(value);
        break;
    case Length::LongLong:
        *va_arg(*args, long long*) = static_cast<long long>(value);
        break;
    default:
        *va_arg(*args, int*) = static_cast<int>(value);
    }
}

// A set of a "%[...]" conversion; `p` is on the "[". False when unclosed.
bool ParseSet(const char*& p, bool (&set)[256]) {
    ++p;
    const bool negated = *p == '^';
    if (negated) {
        ++p;
    }
    bool chosen[256] = {};
    // A "]" in first place, also after "^", is a member and does not close the set: "[]A]" holds
    // "]" and "A".
    bool first = true;
    while (*p != '\0' && (first || *p != ']')) {
        const auto low = static_cast<unsigned char>(*p);
        // A "-" directly before the closing bracket is an ordinary member, as is one at the end of
        // the format.
        if (p[1] == '-' && p[2] != ']' && p[2] != '\0') {
            for (unsigned c = low; c <= static_cast<unsigned char>(p[2]); ++c) {
                chosen[c] = true;
            }
            p += 3;
        } else {
            chosen[low] = true;
            ++p;
        }
        first = false;
    }
    // On success p stays on the closing bracket, and the caller's loop steps over it.
    if (*p != ']') {
        return false;
    }
    for (int c = 0; c < 256; ++c) {
        set[c] = chosen[c] != negated;
    }
    return true;
}

} // namespace

ViStatus ScanInput(const char* format, va_list* args, ScanSource& in) {
    if (format == nullptr) {
        return VI_ERROR_USER_BUF;
    }
    // Goes up with each call of Next, here and in the helpers, so that "%n" can report it.
    std::size_t consumed = 0;
    ViStatus status = VI_SUCCESS;
    // Input that does not fit: the read's failure when there is one.
    const auto mismatch = [&] {
        return in.Failure() < 0 ? in.Failure() : VI_ERROR_INV_FMT;
    };
    // The loop's own ++p leaves a finished part of the format, so each branch must end with p on
    // that part's last character.
    for (const char* p = format; status == VI_SUCCESS && *p != '\0'; ++p) {
        if (IsBlank(static_cast<unsigned char>(*p))) {
            // A blank in the format matches a run of blanks of any length, including none.
            SkipBlanks(in, consumed);
            continue;
        }
        if (*p != '%' || p[1] == '%') {
            // For "%%" this moves to the second percent sign, which is then compared like other
            // literal text.
            p += *p == '%' ? 1 : 0;
            if (in.Peek() != static_cast<unsigned char>(*p)) {
                status = mismatch();
                break;
            }
            in.Next();
            ++consumed;
            continue;
        }
        ++p;
        // With "*" the field is read and checked as usual, but no argument is taken for it.
        const bool suppress = *p == '*';
        if (suppress) {
            ++p;
        }
        Spec spec;
        if (!ParseSpec(p, args, spec, false)) {
            status = VI_ERROR_INV_FMT;
            break;
        }
        const char conversion = spec.conversion;
        ViInt32* sizeArgument = nullptr;
        if (spec.alternate) {
            if (conversion != 's' && conversion != 'c' && conversion != '[' && conversion != 't') {
                status = VI_ERROR_NSUP_FMT;
                break;
            }
            if (!suppress) {
                // The size comes before the destination in the argument list. It is read as the
                // buffer's size here and overwritten with the number of characters stored once the
                // field has been read.
                sizeArgument = va_arg(*args, ViInt32*);
                if (sizeArgument == nullptr || *sizeArgument < 1) {
                    status = VI_ERROR_USER_BUF;
                    break;
                }
            }
        }
        const auto limit = [&](std::size_t otherwise) -> std::size_t {
            if (sizeArgument != nullptr) {
                // The buffer's size: room for the terminating zero of a string.
                const auto size = static_cast<std::size_t>(*sizeArgument);
                // A size of 10 allows 9 characters for a string and 10 for "%c", which stores no
                // terminating zero.
                return conversion == 'c' ? size : size - 1;
            }
            // Reached without a size argument; a width of 0 counts as no width.
            return spec.width > 0 ? static_cast<std::size_t>(spec.width) : otherwise;
        };
        constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
        switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            SkipBlanks(in, consumed);
            int base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
            const bool detect = conversion == 'i';
            std::string text =
                TakeWhile(in, limit(kAny), consumed, [&](char c, const std::string& so) {
                    if (so.empty() && (c == '+' || c == '-')) {
                        return true;
                    }
                    const std::size_t digitsSoFar =
                        so.size() - ((!so.empty() && (so[0] == '+' || so[0] == '-')) ? 1 : 0);
                    // An "x" is let in only after a single leading zero, not counting the sign. In
                    // "-0x1F" it follows "-0"; the digits "1F" are then read in base 16, and the
                    // result is -31.
                    if ((detect || base == 16) && digitsSoFar == 1 && so.back() == '0' &&
                        (c == 'x' || c == 'X')) {
                        return true;
                    }
                    // For "%i" hexadecimal letters are let in before the base is known, as it
                    // follows from the prefix once the field is complete.
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0 &&
                           (base == 16 || detect ||
                            std::isdigit(static_cast<unsigned char>(c)) != 0);
                });
            bool negative = false;
            std::string_view digits = text;
            if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
                negative = digits.front() == '-';
                digits.remove_prefix(1);
            }
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                base = 16;
                digits.remove_prefix(2);
            } else if (detect && digits.size() > 1 && digits[0] == '0') {
                base = 8;
            }
            unsigned long long value = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
            // The number must use up the whole field; digits the base does not allow, an empty
            // field and a value beyond 64 bits are refused.
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
                status = mismatch();
                break;
            }
            if (!suppress) {
                // Unsigned negation wraps to the two's complement bits, which StoreInteger then
                // cuts to the target's width.
                const unsigned long long signedValue = negative ? 0ull - value : value;
                StoreInteger(args, spec.length, static_cast<long long>(signedValue));
            }
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            SkipBlanks(in, consumed);
            std::string text =
                TakeWhile(in, limit(kAny), consumed, [](char c, const std::string& so) {
                    // A sign may stand at the start or right after the exponent's letter. Letters
                    // are let in for exponents, infinity and NaN, and from_chars then judges the
                    // field.
                    if (c == '+' || c == '-') {
                        return so.empty() || so.back() == 'e' || so.back() == 'E';
                    }
                    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.';
                });
            std::string_view number = text;
            // from_chars accepts a leading minus but no plus, so the plus is taken off.
            if (number.size() > 1 && number.front() == '+' && number[1] != '-') {
                number.remove_prefix(1);
            }
            double value = 0;
            const auto [end, error] =
                std::from_chars(number.data(), number.data() + number.size(), value);
            if (number.empty() || error == std::errc::invalid_argument ||
                end != number.data() + number.size()) {
                status = mismatch();
                break;
            }
            if (!suppress) {
                // Unlike on output, the length matters between float and double here: a plain "%f"
                // stores a float, and a double needs "%lf".
                if (spec.length == Length::Long) {
                    *va_arg(*args, double*) = value;
                } else if (spec.length == Length::LongDouble) {
                    *va_arg(*args, long double*) = value;
                } else {
                    *va_arg(*args, float*) = static_cast<float>(value);
                }
            }
            break;
        }
        case 's':
        case 'c':
        case '[':
        case 't': {
            bool set[256] = {};
            // The set is parsed even when the field is suppressed, since this is what moves p to
            // the closing bracket.
            if (conversion == '[' && !ParseSet(p, set)) {
                status = VI_ERROR_INV_FMT;
                break;
            }
            // Only "%s" skips leading blanks; the other three take them as part of the field.
            if (conversion == 's') {
                SkipBlanks(in, consumed);
            }
            const std::size_t most = limit(conversion == 'c' ? 1 : kAny);
            const std::string text = TakeWhile(in, most, consumed, [&](char c, const std::string&) {
                switch (conversion) {
                case 's':
                    return !IsBlank(static_cast<unsigned char>(c));
                case '[':
                    return set[static_cast<unsigned char>(c)];
                default:
                    // "%c" and "%t" accept each character, so "%t" goes on until the limit or
                    // until the source has no more to give.
                    return true;
                }
            });
            // "%c" must get its full count and "%s" and "%[" at least one character, whereas "%t"
            // may come back empty.
            if ((conversion == 'c' && text.size() < most) || (conversion != 't' && text.empty())) {
                status = mismatch();
                break;
            }
            if (!suppress) {
                char* destination = va_arg(*args, char*);
                if (destination == nullptr) {
                    status = VI_ERROR_USER_BUF;
                    break;
                }
                // Without a size argument only the width bounds this copy, so the caller's buffer
                // must hold the width and, except for "%c", one character more.
                std::memcpy(destination, text.data(), text.size());
                if (conversion != 'c') {
                    destination[text.size()] = '\0';
                }
                if (sizeArgument != nullptr) {
                    *sizeArgument = static_cast<ViInt32>(text.size());
                }
            }
            break;
        }
        case 'n':
            if (!suppress) {
                // Reads no input and stores the count of characters taken so far, skipped blanks
                // included.
                StoreInteger(args, spec.length, static_cast<long long>(consumed));
            }
            break;
        case 'a':
        case 'A':
        case 'b':
        case 'B':
        case 'y':
        case 'T':
        case 'p':
            status = VI_ERROR_NSUP_FMT;
            break;
        default:
            status = VI_ERROR_INV_FMT;
        }
    }
    return status;
}

} // namespace visalib
