#include "app/CommandLine.h"

namespace {

// The first occurrence of "/x", else of "-x"; npos for neither.
std::size_t FindOption(const std::string& lower, char letter) {
    const std::size_t slash = lower.find(std::string{'/', letter});
    return slash != std::string::npos ? slash : lower.find(std::string{'-', letter});
}

} // namespace

std::string ToLowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string ToUpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

CommandLineOptions ParseCommandLine(const std::string& commandLine) {
    CommandLineOptions options;
    std::string lower = ToLowerAscii(commandLine);
    const std::size_t at = FindOption(lower, 'a');
    if (at != std::string::npos) {
        // Only the blank counts as a blank.
        std::size_t begin = at + 2;
        while (begin < lower.size() && lower[begin] == ' ') {
            ++begin;
        }
        std::size_t end = lower.find(' ', begin);
        if (end == std::string::npos) {
            end = lower.size();
        }
        options.address = ToUpperAscii(commandLine.substr(begin, end - begin));
        // The name is a value, not options: a host such as lab-rack must not
        // switch "-r" on. Blanking it keeps "/n" and "/r" found elsewhere.
        lower.replace(at, end - at, end - at, ' ');
    }
    options.acceptAll = FindOption(lower, 'n') != std::string::npos;
    options.reset = FindOption(lower, 'r') != std::string::npos;
    return options;
}
