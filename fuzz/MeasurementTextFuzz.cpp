// The main panel's texts from what the user types and the instrument
// answers: the frequency, the table catalogue and the table name.
#include "FuzzInput.h"
#include "panels/MeasurementText.h"

#include <cmath>

namespace {

// Every quote inside the quoted name is doubled, so the string data ends
// only at its last character and a typed name cannot append commands.
bool QuotedWhole(const std::string& quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return false;
    }
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '"') {
            if (quoted[i + 1] != '"' || i + 2 == quoted.size()) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Text(data, size);

    const double frequency = ParseFrequencyText(text);
    fuzz::Require(std::isfinite(frequency), "a typed frequency is finite");
    const std::string query = BuildMeasurementQuery(text);
    fuzz::Require(query.rfind("MEAS:POW:AC? AUTO,DEF,", 0) == 0, "the query has its header");
    fuzz::Require(query.find_first_of(";\n\"'") == std::string::npos,
                  "a typed frequency adds no command");
    fuzz::Require(query.size() < COMMAND_BUFFER_SIZE, "the query fits its buffer");

    for (const std::string& item : SplitCatalog(text)) {
        fuzz::Require(item.find(',') == std::string::npos, "a catalogue item holds no comma");
        fuzz::Require(QuotedWhole(QuoteTableName(item)), "a table name stays one string");
    }
    fuzz::Require(QuotedWhole(QuoteTableName(text)), "a typed table name stays one string");
    if (const auto command = FormatCommand("MEM:SEL ", text)) {
        fuzz::Require(command->size() < COMMAND_BUFFER_SIZE, "a formatted command fits");
    }
    return 0;
}
