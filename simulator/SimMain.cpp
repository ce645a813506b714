// vlm7203-sim: a simulated instrument on the LAN, the built-in M7203 or any
// message-based resource of a bus file.
#include "simulator/BusConfig.h"
#include "simulator/Devices.h"
#include "simulator/LanServer.h"
#include "simulator/M7203Model.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    // Nothing more can be done in a signal handler if the pipe is full.
    [[maybe_unused]] const ssize_t ignored = ::write(g_stopPipe[1], &byte, 1);
}

void PrintUsage(std::FILE* to) {
    std::fprintf(
        to,
        "Usage: vlm7203-sim [--listen HOST:PORT] [--seed N] [--scenario FILE]\n"
        "       vlm7203-sim [--listen HOST:PORT] --bus FILE --resource NAME\n"
        "       vlm7203-sim --list-scenarios\n"
        "Serves a simulated instrument as raw SCPI over TCP, each message ended by a\n"
        "line feed: the M7203 power meter, or a message-based resource of a bus file.\n\n"
        "  --listen HOST:PORT  where to listen (default 127.0.0.1:5025; port 0 picks a free one)\n"
        "  --seed N            seed of the M7203's noise and sensor errors (default 1)\n"
        "  --scenario FILE     YAML file with a scenario name or a scenario mapping\n"
        "  --bus FILE          a bus file, as SFP_SIM_BUS names one\n"
        "  --resource NAME     the resource of the bus file to serve (its name as written)\n"
        "  --list-scenarios    the built-in scenarios, one a line\n"
        "  --help              this text\n");
}

bool ParseListen(const std::string& text, std::string& host, unsigned& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return false;
    }
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    unsigned long value = 0;
    const char* digits = text.c_str() + colon + 1;
    const auto [end, error] = std::from_chars(digits, text.c_str() + text.size(), value);
    if (error != std::errc() || *end != '\0' || value > 65535) {
        return false;
    }
    port = static_cast<unsigned>(value);
    return true;
}

// The instrument of a bus file's resource, and how the banner names it.
std::unique_ptr<sim::MessageDevice> BusDevice(const std::string& path, const std::string& name,
                                              std::string& description) {
    std::string error;
    const auto bus = sim::LoadBusFile(path, error);
    if (!bus) {
        std::fprintf(stderr, "vlm7203-sim: %s\n", error.c_str());
        return nullptr;
    }
    const sim::ResourceConfig* resource = sim::FindResource(*bus, name);
    if (resource == nullptr) {
        std::string names;
        for (const auto& r : bus->resources) {
            names += (names.empty() ? "" : ", ") + r.name;
        }
        std::fprintf(stderr, "vlm7203-sim: %s names no resource '%s' (it has: %s)\n", path.c_str(),
                     name.c_str(), names.c_str());
        return nullptr;
    }
    auto device = sim::MakeMessageDevice(*resource);
    if (!device) {
        std::fprintf(stderr,
                     "vlm7203-sim: %s:%d: %s takes no messages (register-based or none): "
                     "nothing to serve\n",
                     path.c_str(), resource->line, resource->name.c_str());
        return nullptr;
    }
    description = resource->device == sim::DeviceKind::M7203
                      ? "M7203 " + resource->model.serial + " (scenario " +
                            resource->model.scenario.name + ") as " + resource->name
                      : "generic instrument " + resource->name + " (" + resource->idn + ")";
    return device;
}

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    unsigned port = 5025;
    sim::ModelConfig config;
    bool modelOptions = false;
    std::string busFile;
    std::string resourceName;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (arg == "--list-scenarios") {
            for (const sim::BuiltInScenario& scenario : sim::BuiltInScenarios()) {
                std::printf("%-26s %s\n", scenario.name, scenario.description);
            }
            return 0;
        }
        if (arg == "--listen" && hasValue) {
            if (!ParseListen(argv[++i], host, port)) {
                std::fprintf(stderr, "vlm7203-sim: --listen takes HOST:PORT, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (arg == "--seed" && hasValue) {
            const std::string_view seed = argv[++i];
            const auto [end, error] =
                std::from_chars(seed.data(), seed.data() + seed.size(), config.seed);
            if (error != std::errc() || end != seed.data() + seed.size()) {
                std::fprintf(stderr, "vlm7203-sim: --seed takes a whole number, not '%s'\n",
                             argv[i]);
                return 2;
            }
            modelOptions = true;
        } else if (arg == "--scenario" && hasValue) {
            std::string error;
            const auto scenario = sim::LoadScenarioFile(argv[++i], error);
            if (!scenario) {
                std::fprintf(stderr, "vlm7203-sim: %s\n", error.c_str());
                return 2;
            }
            config.scenario = *scenario;
            modelOptions = true;
        } else if (arg == "--bus" && hasValue) {
            busFile = argv[++i];
        } else if (arg == "--resource" && hasValue) {
            resourceName = argv[++i];
        } else {
            std::fprintf(stderr, "vlm7203-sim: unknown or incomplete option '%s'\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    if (busFile.empty() != resourceName.empty()) {
        std::fprintf(stderr, "vlm7203-sim: --bus and --resource go together\n");
        return 2;
    }
    if (!busFile.empty() && modelOptions) {
        std::fprintf(stderr, "vlm7203-sim: a bus file's resource has its own seed and scenario; "
                             "--seed and --scenario are for the built-in M7203\n");
        return 2;
    }
    std::unique_ptr<sim::MessageDevice> device;
    std::string description;
    if (busFile.empty()) {
        device = std::make_unique<sim::M7203Model>(config);
        description = "M7203 " + config.serial + " (scenario " + config.scenario.name + ")";
    } else {
        device = BusDevice(busFile, resourceName, description);
        if (!device) {
            return 2;
        }
    }
    if (::pipe(g_stopPipe) != 0) {
        std::perror("vlm7203-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sim::LanServer server(*device);
    std::string error;
    if (!server.Listen(host, port, error)) {
        std::fprintf(stderr, "vlm7203-sim: %s:%u: %s\n", host.c_str(), port, error.c_str());
        return 1;
    }
    std::printf("vlm7203-sim: %s listening on %s:%u\n", description.c_str(), host.c_str(),
                server.Port());
    std::fflush(stdout);
    if (!server.Run(g_stopPipe[0], error)) {
        std::fprintf(stderr, "vlm7203-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("vlm7203-sim: stopped\n");
    return 0;
}
