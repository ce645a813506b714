// The simulated bus: which resources exist, what each hosts and which faults
// it injects. Read from a YAML bus file, or the default of one M7203.
#pragma once

#include "simulator/M7203Model.h"
#include "visa/visadefs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class DeviceKind {
    M7203,    // the power meter model
    Generic,  // message-based: answers *IDN? with its text, -113 to anything else
    Register, // a register-based VXI module: attributes only
    None,     // nothing answers: viOpen fails
};

// One resource as the bus file describes it. Its name is kept as written: the
// VISA library checks it, the LAN simulator picks a resource by it.
struct ResourceConfig {
    std::string name;
    std::optional<ViUInt16> interfaceType; // from `interface`, when given
    int interfaceLine = 0;
    DeviceKind device = DeviceKind::M7203;
    std::optional<ViUInt16> manufacturerId;
    std::optional<ViUInt16> modelCode;
    std::optional<ViInt16> slot;
    bool slotFails = false;
    std::string idn; // generic devices only
    ModelConfig model;
    int line = 0; // where the bus file describes it
};

struct BusConfig {
    std::string source; // the file, or "(default)"
    std::vector<ResourceConfig> resources;
};

BusConfig DefaultBus();

// The resource of that name (case ignored), or null.
const ResourceConfig* FindResource(const BusConfig& bus, std::string_view name);

// Reads a bus file. On a problem, null and `error` as "file:line: problem".
std::optional<BusConfig> LoadBusFile(const std::string& path, std::string& error);

// Reads a file that holds one scenario (a name or a mapping), as the LAN
// simulator takes it.
std::optional<Scenario> LoadScenarioFile(const std::string& path, std::string& error);

} // namespace sim
