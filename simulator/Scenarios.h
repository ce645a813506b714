// What a simulated M7203 does beyond its normal behaviour: errors from its
// power-on, failing calibration or self test, its input signal, and faults on
// the messages that match a pattern. The built-in scenarios are a table.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class FaultAction { Delay, Never, Drop };

// A fault on the commands whose header matches a pattern (glob, case ignored):
// the first `after` matches pass, then the next `times` (all, when negative) fail.
struct FaultRule {
    std::string pattern;
    int after = 0;
    int times = -1;
    FaultAction action = FaultAction::Delay;
    std::chrono::milliseconds delay{0};
};

// The signal at the sensor while the reference oscillator is off.
struct InputSignal {
    double powerDbm = -30.0;
    double frequencyHz = 1e9;
};

struct QueuedError {
    int number = 0;
    std::string message; // empty: the standard text of the number
};

struct Scenario {
    std::string name = "normal";
    std::vector<QueuedError> powerOnErrors = {};
    bool calibrationFails = false;
    int selfTestCode = 0;
    std::chrono::milliseconds calibrationTime{1500};
    std::optional<InputSignal> input = InputSignal{}; // none: only the noise floor
    double noisePercent = 0.05;                       // of the reading, peak
    std::vector<FaultRule> faults = {};
};

struct BuiltInScenario {
    const char* name;
    const char* description;
    Scenario scenario; // its name is the entry's
};

// The built-in scenarios, in the order they are listed.
const std::vector<BuiltInScenario>& BuiltInScenarios();

std::optional<Scenario> NamedScenario(std::string_view name);
std::vector<std::string> ScenarioNames();

} // namespace sim
