// The program's command-line options: "/a NAME" opens that VISA resource
// directly, "/n" accepts every resource found and always lets the user
// choose, "/r" resets the instrument when it is opened. Each may be written
// with "-" as well, in either case, also inside a longer word.
#pragma once

#include <optional>
#include <string>

struct CommandLineOptions {
    // The resource name of "/a", in upper case; empty when "/a" ends the line.
    std::optional<std::string> address;
    bool acceptAll = false; // "/n"
    bool reset = false;     // "/r"
};

CommandLineOptions ParseCommandLine(const std::string& commandLine);

// ASCII case conversion, the same whatever the process locale.
std::string ToLowerAscii(std::string text);
std::string ToUpperAscii(std::string text);
