/*
 * Turns YAML text into the bus and scenario structures, refusing whatever it does not recognise.
 * The two file loaders parse the YAML, then hand its nodes down through resource, scenario, fault
 * and error parsers, which read single values through a few strict helpers. A helper that meets a
 * bad value throws an exception carrying the node's line, and the loaders turn it into the
 * caller's error text. The first problem ends the load, so a caller gets a complete result or
 * none. Keys left out keep the defaults of the structures being filled.
 */
#include "simulator/BusConfig.h"

#include "simulator/ScpiErrors.h"
#include "simulator/Text.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

namespace sim {

namespace {

// A problem at a place in the file; turned into "file:line: problem".
struct BusError : std::runtime_error {
    BusError(const YAML::Node& node, const std::string& what)
        : std::runtime_error(what), line(node.Mark().line + 1) {}
    int line;
};

// Refuses lists, mappings and also a key with nothing after it, which YAML reads as null rather
// than as a scalar. A quoted empty text passes, so callers must cope with an empty string.
std::string Scalar(const YAML::Node& node, const char* what) {
    if (!node.IsScalar()) {
        throw BusError(node, std::string(what) + " must be a single value");
    }
    return node.Scalar();
}

// A whole number, decimal or with 0x hexadecimal, in the C notation whatever
// the process locale. A leading zero is refused: read as octal by some and as
// decimal by others, it would say two things.
std::optional<long long> ParseWholeNumber(std::string_view text) {
    // The sign is noted and stripped first because from_chars takes no minus for an unsigned type
    // and never a plus. A second sign, as in "+-5", therefore fails.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    int base = 10;
    // At least one character must follow the prefix: "0x1F" gives 31, while a bare "0x" drops into
    // the next branch and is refused. A lone "0" passes both tests and is read as decimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        return std::nullopt;
    }
    unsigned long long magnitude = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // from_chars stops quietly at the first character it can't use, so "12ab" is caught only by
    // comparing the end pointer. Capping the magnitude at the largest long long keeps the cast and
    // the negation below from overflowing; the price is that the smallest long long is refused
    // too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        return std::nullopt;
    }
    const auto value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

// Both bounds are inclusive. Callers choose them to fit the type they cast the result to, so those
// casts lose nothing; widen a range only together with its target type.
long long Integer(const YAML::Node& node, const char* what, long long low, long long high) {
    const std::string text = Scalar(node, what);
    const auto value = ParseWholeNumber(text);
    // ParseWholeNumber reports failure without a cause, so the text is looked at again without its
    // sign. That way "-010" gets the message about leading zeros instead of the one about the
    // range.
    const std::string_view digits = !text.empty() && (text.front() == '-' || text.front() == '+')
                                        ? std::string_view(text).substr(1)
                                        : std::string_view(text);
    if (!value && digits.size() > 1 && digits[0] == '0' && digits[1] != 'x' && digits[1] != 'X') {
        throw BusError(node, std::string(what) + " '" + text +
                                 "' has a leading zero; write it without, or with 0x for "
                                 "hexadecimal");
    }
    // The test for a missing value must come first, since the comparisons dereference it.
    if (!value || *value < low || *value > high) {
        throw BusError(node, std::string(what) + " must be a whole number from " +
                                 std::to_string(low) + " to " + std::to_string(high) + ", not '" +
                                 text + "'");
    }
    return *value;
}

// A real number in the C notation whatever the process locale.
double Real(const YAML::Node& node, const char* what) {
    const std::string text = Scalar(node, what);
    const char* begin = text.data();
    const char* const end = begin + text.size();
    // from_chars accepts no leading plus, so one is skipped: "+2.5" is read as 2.5. It stays in
    // place before a minus, which makes "+-2.5" fail instead of passing as -2.5.
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-') {
        ++begin;
    }
    double value = 0;
    const auto [last, error] = std::from_chars(begin, end, value);
    if (text.empty() || error != std::errc() || last != end) {
        throw BusError(node, std::string(what) + " must be a number, not '" + text + "'");
    }
    // from_chars also reads "inf" and "nan" as valid doubles, so they need a check of their own.
    if (!std::isfinite(value)) {
        throw BusError(node, std::string(what) + " must be a finite number, not '" + text + "'");
    }
    return value;
}

// Compares the exact lower-case spelling, so "True" and "1" are refused.
bool Boolean(const YAML::Node& node, const char* what) {
    const std::string text = Scalar(node, what);
    if (text == "true" || text == "yes" || text == "on") {
        return true;
    }
    if (text == "false" || text == "no" || text == "off") {
        return false;
    }
    throw BusError(node, std::string(what) + " must be true or false, not '" + text + "'");
}

// Called before a mapping's keys are looked up, so that a misspelt optional key is an error and
// doesn't silently leave its default in force. A key added to a parser must be added to its list
// here as well.
void CheckKeys(const YAML::Node& map, std::initializer_list<const char*> allowed,
               const char* what) {
    if (!map.IsMap()) {
        throw BusError(map, std::string(what) + " must be a mapping");
    }
    std::set<std::string> seen;
    for (const auto& item : map) {
        const std::string key = item.first.Scalar();
        bool known = false;
        for (const char* k : allowed) {
            known = known || key == k;
        }
        if (!known) {
            throw BusError(item.first, "unknown key '" + key + "' in " + what);
        }
        // The reader would keep one of the two values without a word.
        if (!seen.insert(key).second) {
            throw BusError(item.first, "key '" + key + "' given twice in " + what);
        }
    }
}

// Needs a pattern and an action; the two counts are optional. The delay is required, and read,
// only for the delay action, with a ceiling of 3600000 ms, one hour.
FaultRule ParseFault(const YAML::Node& node) {
    CheckKeys(node, {"match", "after", "times", "action", "delay_ms"}, "a fault");
    FaultRule rule;
    if (!node["match"]) {
        throw BusError(node, "a fault needs 'match', the pattern of the messages it hits");
    }
    rule.pattern = Scalar(node["match"], "match");
    if (node["after"]) {
        rule.after = static_cast<int>(Integer(node["after"], "after", 0, 1000000));
    }
    if (node["times"]) {
        rule.times = static_cast<int>(Integer(node["times"], "times", 1, 1000000));
    }
    // A missing action becomes the empty text, matches none of the names and ends in the last
    // branch, so it needs no check of its own.
    const std::string action = node["action"] ? Scalar(node["action"], "action") : "";
    if (action == "delay") {
        rule.action = FaultAction::Delay;
        if (!node["delay_ms"]) {
            throw BusError(node, "a delay fault needs 'delay_ms'");
        }
        rule.delay = std::chrono::milliseconds(Integer(node["delay_ms"], "delay_ms", 0, 3600000));
    } else if (action == "never") {
        rule.action = FaultAction::Never;
    } else if (action == "drop") {
        rule.action = FaultAction::Drop;
    } else {
        // A key that is absent has no position in the file, so the error then points at the fault
        // as a whole.
        throw BusError(node["action"] ? node["action"] : node,
                       "action must be delay, never or drop, not '" + action + "'");
    }
    return rule;
}

// Takes either a bare number or a mapping. An entry of -113 is queued with the standard text for
// -113, and so is a mapping with that number whose message is missing or empty.
QueuedError ParseQueuedError(const YAML::Node& node) {
    if (node.IsScalar()) {
        const int number = static_cast<int>(Integer(node, "an error number", -999, -1));
        return {number, StandardErrorText(number)};
    }
    CheckKeys(node, {"number", "message"}, "a power-on error");
    if (!node["number"]) {
        throw BusError(node, "a power-on error needs 'number'");
    }
    QueuedError error;
    error.number = static_cast<int>(Integer(node["number"], "number", -999, -1));
    error.message = node["message"] ? Scalar(node["message"], "message") : "";
    if (error.message.empty()) {
        error.message = StandardErrorText(error.number);
    }
    return error;
}

// Lists the known names in the error, joined by commas, so that the user can correct the file from
// the message alone.
Scenario NamedOrThrow(const YAML::Node& node, const std::string& name) {
    auto scenario = NamedScenario(name);
    if (!scenario) {
        std::string names;
        for (const auto& n : ScenarioNames()) {
            names += (names.empty() ? "" : ", ") + n;
        }
        throw BusError(node, "unknown scenario '" + name + "' (known: " + names + ")");
    }
    return *scenario;
}

// A single value names a ready-made scenario; a mapping describes one key by key, optionally on
// top of a preset. LoadScenarioFile passes a whole file through here, so both forms work there
// too.
Scenario ParseScenario(const YAML::Node& node) {
    if (node.IsScalar()) {
        return NamedOrThrow(node, node.Scalar());
    }
    CheckKeys(node,
              {"preset", "power_on_errors", "calibration_fails", "calibration_time_ms",
               "self_test_code", "input", "noise_percent", "faults"},
              "a scenario");
    // The preset has to be in place before the other keys are read, because they change this copy
    // of it.
    Scenario scenario = node["preset"]
                            ? NamedOrThrow(node["preset"], Scalar(node["preset"], "preset"))
                            : Scenario{};
    if (const auto errors = node["power_on_errors"]) {
        if (!errors.IsSequence()) {
            throw BusError(errors, "power_on_errors must be a list");
        }
        for (const auto& e : errors) {
            // Errors are appended, so those of a preset stay at the front of the list. Faults
            // below are added in the same way, whereas the single-valued keys replace what the
            // preset set.
            scenario.powerOnErrors.push_back(ParseQueuedError(e));
        }
    }
    // Such a test asks whether the key is present, not whether its value is true, so an explicit
    // "false" still overrides a preset.
    if (node["calibration_fails"]) {
        scenario.calibrationFails = Boolean(node["calibration_fails"], "calibration_fails");
    }
    if (node["calibration_time_ms"]) {
        scenario.calibrationTime = std::chrono::milliseconds(
            Integer(node["calibration_time_ms"], "calibration_time_ms", 0, 3600000));
    }
    if (node["self_test_code"]) {
        scenario.selfTestCode =
            static_cast<int>(Integer(node["self_test_code"], "self_test_code", -32768, 32767));
    }
    if (const auto input = node["input"]) {
        if (input.IsScalar() && input.Scalar() == "none") {
            scenario.input.reset();
        } else {
            CheckKeys(input, {"power_dbm", "frequency_hz"}, "input");
            // Starts from a fresh signal, not from the preset's. With only frequency_hz given, the
            // power is the default of InputSignal, whatever power the preset had.
            InputSignal signal;
            if (input["power_dbm"]) {
                signal.powerDbm = Real(input["power_dbm"], "power_dbm");
            }
            if (input["frequency_hz"]) {
                signal.frequencyHz = Real(input["frequency_hz"], "frequency_hz");
            }
            scenario.input = signal;
        }
    }
    if (node["noise_percent"]) {
        scenario.noisePercent = Real(node["noise_percent"], "noise_percent");
        // Both ends are allowed. Real has already refused nan, which would slip through these two
        // comparisons.
        if (scenario.noisePercent < 0 || scenario.noisePercent > 100) {
            throw BusError(node["noise_percent"], "noise_percent must be from 0 to 100");
        }
    }
    if (const auto faults = node["faults"]) {
        if (!faults.IsSequence()) {
            throw BusError(faults, "faults must be a list");
        }
        for (const auto& f : faults) {
            scenario.faults.push_back(ParseFault(f));
        }
    }
    return scenario;
}

DeviceKind ParseDevice(const YAML::Node& node) {
    const std::string text = Scalar(node, "device");
    if (text == "m7203") {
        return DeviceKind::M7203;
    }
    if (text == "generic") {
        return DeviceKind::Generic;
    }
    if (text == "register") {
        return DeviceKind::Register;
    }
    if (text == "none") {
        return DeviceKind::None;
    }
    throw BusError(node, "device must be m7203, generic, register or none, not '" + text + "'");
}

ViUInt16 ParseInterface(const YAML::Node& node) {
    const std::string text = Scalar(node, "interface");
    if (text == "gpib") {
        return VI_INTF_GPIB;
    }
    if (text == "vxi") {
        return VI_INTF_VXI;
    }
    if (text == "gpib-vxi") {
        return VI_INTF_GPIB_VXI;
    }
    if (text == "tcpip") {
        return VI_INTF_TCPIP;
    }
    if (text == "asrl") {
        return VI_INTF_ASRL;
    }
    throw BusError(node,
                   "interface must be gpib, vxi, gpib-vxi, tcpip or asrl, not '" + text + "'");
}

// Only the name is required. Interface, ids and slot are optionals that stay empty when not given,
// so later code can tell "not stated" from a stated 0.
ResourceConfig ParseResource(const YAML::Node& node) {
    CheckKeys(node,
              {"name", "interface", "device", "manufacturer_id", "model_code", "slot", "serial",
               "seed", "scenario", "idn"},
              "a resource");
    ResourceConfig resource;
    resource.line = node.Mark().line + 1;
    if (!node["name"]) {
        throw BusError(node, "a resource needs 'name'");
    }
    resource.name = Scalar(node["name"], "name");
    if (node["interface"]) {
        resource.interfaceType = ParseInterface(node["interface"]);
        resource.interfaceLine = node["interface"].Mark().line + 1;
    }
    if (node["device"]) {
        resource.device = ParseDevice(node["device"]);
    }
    if (node["manufacturer_id"]) {
        resource.manufacturerId =
            static_cast<ViUInt16>(Integer(node["manufacturer_id"], "manufacturer_id", 0, 0xFFFF));
    }
    if (node["model_code"]) {
        resource.modelCode =
            static_cast<ViUInt16>(Integer(node["model_code"], "model_code", 0, 0xFFFF));
    }
    if (const auto slot = node["slot"]) {
        // The word "fail" sets the flag and leaves the slot number empty; any other value must be
        // a number from -1 to 255.
        if (slot.IsScalar() && slot.Scalar() == "fail") {
            resource.slotFails = true;
        } else {
            resource.slot = static_cast<ViInt16>(Integer(slot, "slot", -1, 255));
        }
    }
    if (node["idn"]) {
        resource.idn = Scalar(node["idn"], "idn");
    }
    if (node["serial"]) {
        resource.model.serial = Scalar(node["serial"], "serial");
    }
    if (node["seed"]) {
        // The upper bound is the largest long long, the type Integer works in, so seeds from the
        // upper half of the 64-bit unsigned range can't be written.
        resource.model.seed =
            static_cast<std::uint64_t>(Integer(node["seed"], "seed", 0, 0x7FFFFFFFFFFFFFFFll));
    }
    if (node["scenario"]) {
        resource.model.scenario = ParseScenario(node["scenario"]);
    }
    return resource;
}

// Reports failure by an undefined node, with the error text filled in. An empty file is no failure
// here: it yields a null node, which is defined and is refused later by CheckKeys for not being a
// mapping.
YAML::Node LoadYaml(const std::string& path, std::string& error) {
    try {
        return YAML::LoadFile(path);
    } catch (const YAML::BadFile&) {
        // BadFile derives from YAML::Exception, so its handler must stand first. It gives no line,
        // since nothing was read.
        error = path + ": cannot be read";
    } catch (const YAML::Exception& e) {
        error = path + ":" + std::to_string(e.mark.line + 1) + ": " + e.msg;
    }
    return YAML::Node(YAML::NodeType::Undefined);
}

} // namespace

// The pointer leads into the bus's own vector: it is void once the bus is destroyed or its list
// grows.
const ResourceConfig* FindResource(const BusConfig& bus, std::string_view name) {
    for (const ResourceConfig& resource : bus.resources) {
        if (EqualsIgnoringCase(resource.name, name)) {
            return &resource;
        }
    }
    return nullptr;
}

// No file stands behind this bus, so the line numbers of its resource stay 0.
BusConfig DefaultBus() {
    ResourceConfig m7203;
    m7203.name = "VXI0::24::INSTR";
    m7203.manufacturerId = 0x0FFF;
    m7203.modelCode = 0x0142;
    m7203.slot = 5;
    return BusConfig{"(default)", {m7203}};
}

// Fills the error only on failure and leaves it alone on success, so callers should test the
// returned optional and not the text.
std::optional<BusConfig> LoadBusFile(const std::string& path, std::string& error) {
    const YAML::Node root = LoadYaml(path, error);
    if (!root.IsDefined()) {
        return std::nullopt;
    }
    try {
        CheckKeys(root, {"resources"}, "the bus file");
        const auto list = root["resources"];
        // The list must exist, but it may be empty, which gives a bus without resources.
        if (!list || !list.IsSequence()) {
            throw BusError(root, "the bus file needs 'resources', a list");
        }
        BusConfig bus;
        bus.source = path;
        for (const auto& node : list) {
            ResourceConfig resource = ParseResource(node);
            // Looked up before it is added, or each resource would find itself. Case is ignored,
            // so "vxi0::24::instr" clashes with "VXI0::24::INSTR", and a later FindResource has at
            // most one match in a loaded bus.
            if (FindResource(bus, resource.name) != nullptr) {
                throw BusError(node, "resource " + resource.name + " is listed twice");
            }
            bus.resources.push_back(std::move(resource));
        }
        return bus;
    } catch (const BusError& e) {
        error = path + ":" + std::to_string(e.line) + ": " + e.what();
    } catch (const YAML::Exception& e) {
        // yaml-cpp can also throw while nodes are being accessed, after the file has parsed, so
        // its exceptions are handled here as well as in LoadYaml.
        error = path + ":" + std::to_string(e.mark.line + 1) + ": " + e.msg;
    }
    return std::nullopt;
}

// Follows the same steps as LoadBusFile, but the root is the scenario itself: a file may hold
// nothing more than a scenario's name.
std::optional<Scenario> LoadScenarioFile(const std::string& path, std::string& error) {
    const YAML::Node root = LoadYaml(path, error);
    if (!root.IsDefined()) {
        return std::nullopt;
    }
    try {
        return ParseScenario(root);
    } catch (const BusError& e) {
        error = path + ":" + std::to_string(e.line) + ": " + e.what();
    } catch (const YAML::Exception& e) {
        error = path + ":" + std::to_string(e.mark.line + 1) + ": " + e.msg;
    }
    return std::nullopt;
}

} // namespace sim
