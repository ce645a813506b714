// The program's command line, as the user types it.
#include "FuzzInput.h"
#include "app/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CommandLineOptions options = ParseCommandLine(fuzz::Text(data, size));
    // A command line that yields no address passes unchecked; the parser only has to return.
    if (options.address) {
        fuzz::Require(options.address->find(' ') == std::string::npos,
                      "a resource name holds no blank");
        // The name must equal its own upper-cased copy, so one left as gpib0 fails.
        fuzz::Require(ToUpperAscii(*options.address) == *options.address,
                      "a resource name is in upper case");
    }
    return 0;
}
