// The texts that the main panel sends and reads: the measurement query built
// from the typed frequency, the catalogue of correction tables split into
// items, the quoted table name, and commands that must fit their buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Every command and query is formatted into a buffer of this size: at most
// 255 characters and the terminating zero.
inline constexpr std::size_t COMMAND_BUFFER_SIZE = 256;

// The frequency in hertz that a typed text names: a leading decimal number
// and a multiplier letter after it (M mega, K kilo, G giga, in either case,
// blanks between allowed); 0 when the text does not begin with a number.
double ParseFrequencyText(const std::string& text);

// f as ten significant digits D and an exponent E with f = 0.D x 10^E,
// rounded half up at the eleventh digit; ten zeros and 0 for f = 0.
struct TenDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};
TenDigits ToTenDigits(double f);

// "MEAS:POW:AC? AUTO,DEF,<sign>.<D>E<E>" for the typed frequency.
std::string BuildMeasurementQuery(const std::string& frequencyText);

// The table names of a MEM:CAT? answer, in their order.
std::vector<std::string> SplitCatalog(const std::string& catalog);

// The table name as IEEE 488.2 string data: one leading and one trailing
// blank dropped, in double quotes, a double quote inside written twice.
std::string QuoteTableName(const std::string& name);

// `prefix` followed by `argument`, or nothing when the command would not fit
// its buffer.
std::optional<std::string> FormatCommand(const std::string& prefix, const std::string& argument);

// The text less its last character (the line end of an answer), if it has one.
std::string DropLastCharacter(std::string text);
