/*
 * Keeps the built-in scenarios in one constant table and answers lookups from it. NamedScenario
 * and ScenarioNames both read the table through BuiltInScenarios, so an entry added there is found
 * and listed without further change.
 */
#include "simulator/Scenarios.h"

#include "simulator/ScpiErrors.h"

namespace sim {

const std::vector<BuiltInScenario>& BuiltInScenarios() {
    using std::chrono::milliseconds;
    // Built on the first call and kept until the program ends, so references to it stay good. An
    // entry sets just the fields that differ from a default Scenario; scenario.name is not among
    // them and stays "normal" here.
    static const std::vector<BuiltInScenario> table = {
        {"normal", "an uncalibrated sensor with -30 dBm at 1 GHz on its input", {}},
        {"power-on-errors",
         "two errors in the queue from power-on (-310, -230)",
         {.powerOnErrors = {{kErrSystem, {}}, {kErrDataStale, {}}}}},
        {"calibration-fails",
         "calibration answers 1, queues -200 and sets the questionable calibration bit",
         {.calibrationFails = true}},
        {"self-test-fails", "*TST? answers 4", {.selfTestCode = 4}},
        {"no-input", "nothing on the input: readings are the noise floor", {.input = std::nullopt}},
        {"over-range", "+25 dBm on the input: over range", {.input = InputSignal{25.0, 1e9}}},
        {"slow-measure",
         "measurements answer 500 ms late",
         {.faults = {{"MEAS*", 0, -1, FaultAction::Delay, milliseconds(500)}}}},
        {"measure-never-answers",
         "measurements never answer",
         {.faults = {{"MEAS*", 0, -1, FaultAction::Never, {}}}}},
        {"measure-drops-connection",
         "a measurement drops the connection",
         {.faults = {{"MEAS*", 0, -1, FaultAction::Drop, {}}}}},
    };
    return table;
}

std::optional<Scenario> NamedScenario(std::string_view name) {
    for (const BuiltInScenario& entry : BuiltInScenarios()) {
        if (name == entry.name) {
            Scenario scenario = entry.scenario;
            // The copy gets its entry's name here, since the one in the table still says "normal".
            scenario.name = entry.name;
            return scenario;
        }
    }
    // The comparison is exact, case included: "Normal" finds nothing.
    return std::nullopt;
}

std::vector<std::string> ScenarioNames() {
    std::vector<std::string> names;
    for (const BuiltInScenario& entry : BuiltInScenarios()) {
        names.emplace_back(entry.name);
    }
    return names;
}

} // namespace sim
