// The simulator's SCPI parser on any program message: what a client sends.
#include "FuzzInput.h"
#include "simulator/Scpi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message = fuzz::Text(data, size);
    for (const sim::Command& command : sim::ParseProgramMessage(message)) {
        if (command.error == 0) {
            fuzz::Require(!command.keywords.empty(), "a parsed command has a header");
        }
    }
    if (const auto number = sim::ParseNumber(message)) {
        fuzz::Require(*number == *number, "a parsed number is a number");
    }
    return 0;
}
