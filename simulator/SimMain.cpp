// vlm7203-sim: a simulated instrument on the LAN, the built-in M7203 or any
// message-based resource of a bus file, as raw SCPI over TCP or over VXI-11.
#include "simulator/BusConfig.h"
#include "simulator/Devices.h"
#include "simulator/LanServer.h"
#include "simulator/M7203Model.h"
#include "simulator/Text.h"
#include "simulator/vxi11/InstrumentDevice.h"
#include "simulator/vxi11/Server.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

// Read end, then write end. OnStopSignal writes to it and the serving loops get the read end,
// which turns a signal into something poll can wait for. It is global because a handler is passed
// nothing but the signal number.
int g_stopPipe[2] = {-1, -1};

// Does nothing but write(), which may be called from a signal handler; printing, allocating or
// taking a lock here could deadlock with the code that was interrupted.
void OnStopSignal(int) {
    const char byte = 1;
    // Nothing more can be done in a signal handler if the pipe is full.
    [[maybe_unused]] const ssize_t ignored = ::write(g_stopPipe[1], &byte, 1);
}

// Goes to standard output for --help and to standard error after a bad option. The default
// addresses in the text repeat values set at the end of main and have to be changed together with
// them.
void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: vlm7203-sim [--listen HOST:PORT] [--seed N] [--scenario FILE]\n"
                 "       vlm7203-sim [--listen HOST:PORT] --bus FILE --resource NAME\n"
                 "       vlm7203-sim --vxi11 [--portmapper-port N] [--listen HOST:PORT]\n"
                 "                   [--seed N] [--scenario FILE | --bus FILE [--resource NAME]]\n"
                 "       vlm7203-sim --list-scenarios\n"
                 "Serves a simulated instrument as raw SCPI over TCP, each message ended by a\n"
                 "line feed: the M7203 power meter, or a message-based resource of a bus file.\n"
                 "With --vxi11 it serves it over the VXI-11 instrument protocol instead, as the\n"
                 "device inst0 (VISA: TCPIP0::HOST::inst0::INSTR), and with a bus file each of\n"
                 "its message-based GPIB resources as a gateway's device gpib0,N as well.\n\n"
                 "  --listen HOST:PORT  where to listen (default 127.0.0.1:5025; port 0 picks\n"
                 "                      a free one); with --vxi11 the channels' address and\n"
                 "                      the core channel's port (default 127.0.0.1:0)\n"
                 "  --seed N            seed of the M7203's noise and sensor errors (default 1)\n"
                 "  --scenario FILE     YAML file with a scenario name or a scenario mapping\n"
                 "  --bus FILE          a bus file, as SFP_SIM_BUS names one\n"
                 "  --resource NAME     the resource of the bus file to serve (its name as\n"
                 "                      written); with --vxi11 inst0's, by default the file's\n"
                 "                      first message-based resource\n"
                 "  --vxi11             serve over VXI-11: a port mapper of its own on port 111\n"
                 "                      when that port can be had, or else registered with the\n"
                 "                      system's port mapper (rpcbind) when one runs\n"
                 "  --portmapper-port N its own port mapper on port N instead (0 picks a free\n"
                 "                      one), for a user who cannot bind port 111; clients\n"
                 "                      then set SFP_VXI11_PORTMAPPER_PORT=N\n"
                 "  --list-scenarios    the built-in scenarios, one a line\n"
                 "  --help              this text\n");
}

bool ParseListen(const std::string& text, std::string& host, unsigned& port) {
    // The last colon separates the port, so an IPv6 address can stand before it: "[::1]:5025"
    // gives the host "::1" without its brackets and port 5025. A text that ends in the colon has
    // no port and is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return false;
    }
    // Written before the port is checked, so the caller must not use host after a false return;
    // main exits then.
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    unsigned long value = 0;
    const char* digits = text.c_str() + colon + 1;
    // from_chars takes no sign or leading blank for an unsigned type. Its end is at most the
    // string's terminating zero, so *end can be read, and anything else there means trailing text
    // as in "5025x".
    const auto [end, error] = std::from_chars(digits, text.c_str() + text.size(), value);
    if (error != std::errc() || *end != '\0' || value > 65535) {
        return false;
    }
    port = static_cast<unsigned>(value);
    return true;
}

// A whole number of at most `most`, all of the text.
template <class T>
bool ParseNumber(std::string_view text, T most, T& value) {
    // A number too large for T is an error of from_chars itself, and `most` narrows the range
    // further: with T unsigned and most 30, "31" is read and then refused. The value may have been
    // overwritten even when the result is false.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           value <= most;
}

// How the banner names a bus file's resource.
std::string Describe(const sim::ResourceConfig& resource) {
    return resource.device == sim::DeviceKind::M7203
               ? "M7203 " + resource.model.serial + " (scenario " + resource.model.scenario.name +
                     ") as " + resource.name
               : "generic instrument " + resource.name + " (" + resource.idn + ")";
}

std::optional<sim::BusConfig> LoadBus(const std::string& path) {
    std::string error;
    // The reason is printed here, so callers just give up on an empty result.
    auto bus = sim::LoadBusFile(path, error);
    if (!bus) {
        std::fprintf(stderr, "vlm7203-sim: %s\n", error.c_str());
    }
    return bus;
}

// The resource of that name; null, with why on standard error, for none.
const sim::ResourceConfig* NamedResource(const sim::BusConfig& bus, const std::string& path,
                                         const std::string& name) {
    // The pointer has to be to an entry of `bus` itself, because BusDevices compares it with the
    // addresses of those entries. It is good only as long as the bus lives.
    const sim::ResourceConfig* resource = sim::FindResource(bus, name);
    if (resource == nullptr) {
        std::string names;
        for (const auto& r : bus.resources) {
            names += (names.empty() ? "" : ", ") + r.name;
        }
        std::fprintf(stderr, "vlm7203-sim: %s names no resource '%s' (it has: %s)\n", path.c_str(),
                     name.c_str(), names.c_str());
    }
    return resource;
}

// Tells why a resource cannot be served.
void TakesNoMessages(const std::string& path, const sim::ResourceConfig& resource) {
    std::fprintf(stderr,
                 "vlm7203-sim: %s:%d: %s takes no messages (register-based or none): "
                 "nothing to serve\n",
                 path.c_str(), resource.line, resource.name.c_str());
}

// A gateway's device name for a GPIB INSTR resource: GPIB0::13::INSTR is
// gpib0,13 and GPIB1::13::2::INSTR gpib1,13,2. None for another kind.
std::optional<std::string> GatewayDeviceName(const std::string& resourceName) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = resourceName.find("::", from);
        // Without a further "::" the count is huge and substr stops at the end of the text, which
        // makes the remainder the last part.
        parts.push_back(sim::Upper(resourceName.substr(from, at - from)));
        if (at == std::string::npos) {
            break;
        }
        from = at + 2;
    }
    // Three parts are board, primary address and INSTR; a fourth, before INSTR, is the secondary
    // address. A first part with "-" in it, such as GPIB-VXI0, names another kind of interface.
    if (parts.size() < 3 || parts.size() > 4 || parts.back() != "INSTR" ||
        parts[0].rfind("GPIB", 0) != 0 || parts[0].find('-') != std::string::npos) {
        return std::nullopt;
    }
    unsigned board = 0;
    unsigned primary = 0;
    unsigned secondary = 0;
    const std::string boardText = parts[0].substr(4);
    // A missing board number leaves board 0, so GPIB::13::INSTR and GPIB0::13::INSTR both become
    // gpib0,13. BusDevices has to expect such duplicates.
    if ((!boardText.empty() && !ParseNumber<unsigned>(boardText, 65535, board)) ||
        !ParseNumber<unsigned>(parts[1], 30, primary) ||
        (parts.size() == 4 && !ParseNumber<unsigned>(parts[2], 30, secondary))) {
        return std::nullopt;
    }
    std::string name = "gpib" + std::to_string(board) + "," + std::to_string(primary);
    if (parts.size() == 4) {
        name += "," + std::to_string(secondary);
    }
    return name;
}

// What the VXI-11 server serves: device names, each with its instrument,
// which names may share.
struct Served {
    std::string deviceName;
    std::shared_ptr<sim::SharedInstrument> instrument;
    std::string description;
};

// inst0, the named resource or else the first that takes messages, and a
// gateway device for each message-based GPIB resource; empty, with why on
// standard error, when there is nothing to serve.
std::vector<Served> BusDevices(const std::string& path, const std::string& inst0Name) {
    const auto bus = LoadBus(path);
    if (!bus) {
        return {};
    }
    // Stays null when no name was given, until the loop meets the first resource that takes
    // messages.
    const sim::ResourceConfig* inst0 = nullptr;
    if (!inst0Name.empty()) {
        inst0 = NamedResource(*bus, path, inst0Name);
        if (inst0 == nullptr) {
            return {};
        }
    }
    std::vector<Served> served;
    std::vector<Served> gateway;
    // One pass in file order. Gateway devices are collected apart from inst0, because inst0 may
    // come late in the file and still has to be first in the result.
    for (const sim::ResourceConfig& resource : bus->resources) {
        auto device = sim::MakeMessageDevice(resource);
        if (!device) {
            // True just for a resource that was asked for by name: an inst0 chosen by the loop has
            // already proved to take messages. Others without messages are passed over silently.
            if (&resource == inst0) {
                TakesNoMessages(path, resource);
                return {};
            }
            continue;
        }
        // Comes before the GPIB test below, so that a resource of another kind can be inst0 as
        // well.
        if (inst0 == nullptr) {
            inst0 = &resource; // none named: the first that takes messages
        }
        const auto gatewayName = GatewayDeviceName(resource.name);
        // Neither inst0 nor a GPIB resource: there is no device name to serve it under, and the
        // device just made is dropped.
        if (&resource != inst0 && !gatewayName) {
            continue;
        }
        // inst0 and a gateway name of the same resource are one instrument.
        auto instrument =
            std::make_shared<sim::SharedInstrument>(std::move(device), sim::Upper(resource.name));
        // When the file's first message-based resource is GPIB0::13::INSTR and no name was given,
        // it is added here as inst0 and below as gpib0,13. Both entries hold the same instrument,
        // so the two names share its state.
        if (&resource == inst0) {
            served.push_back({"inst0", instrument, Describe(resource)});
        }
        // The first resource in the file keeps a gateway name; a later one with the same name gets
        // none, though it can still be inst0.
        const bool taken =
            gatewayName && std::any_of(gateway.begin(), gateway.end(), [&](const Served& s) {
                return s.deviceName == *gatewayName;
            });
        if (gatewayName && !taken) {
            gateway.push_back({*gatewayName, instrument, Describe(resource)});
        }
    }
    // Reached with null only when no name was given and no resource in the file takes messages.
    if (inst0 == nullptr) {
        std::fprintf(stderr,
                     "vlm7203-sim: %s has no resource that takes messages: nothing to serve\n",
                     path.c_str());
        return {};
    }
    // inst0 leads, then the gateway devices in file order; RunVxi11 prints them in this order.
    served.insert(served.end(), gateway.begin(), gateway.end());
    return served;
}

// Serves one device over raw TCP until stopped. The device is borrowed and must outlive the call.
// The result is the exit status: 1 when listening or serving fails, 0 after a stop.
int RunRaw(const std::string& host, unsigned port, sim::MessageDevice& device,
           const std::string& description) {
    sim::LanServer server(device);
    std::string error;
    if (!server.Listen(host, port, error)) {
        std::fprintf(stderr, "vlm7203-sim: %s:%u: %s\n", host.c_str(), port, error.c_str());
        return 1;
    }
    // Printed after Listen, because with port 0 the real port is known only from server.Port().
    std::printf("vlm7203-sim: %s listening on %s:%u\n", description.c_str(), host.c_str(),
                server.Port());
    // Standard output is buffered when it goes to a pipe or a file, so without the flush a program
    // waiting for this line to learn the port might wait forever.
    std::fflush(stdout);
    if (!server.Run(g_stopPipe[0], error)) {
        std::fprintf(stderr, "vlm7203-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("vlm7203-sim: stopped\n");
    return 0;
}

// What the command line says about VXI-11 serving. A portmapperPort of 0 is not the same as none:
// 0 asks for a port mapper of its own on a free port, none leaves the choice to RunVxi11.
struct Vxi11Options {
    std::string host;
    std::uint16_t corePort = 0;
    std::optional<std::uint16_t> portmapperPort; // none: 111, or the system's
};

// Builds a server with its devices but does not start it. Callers give one of the last two
// arguments and leave the other empty: the server either runs its own port mapper or registers
// with one that is already there.
std::unique_ptr<vxi11::Server> MakeServer(const Vxi11Options& options,
                                          const std::vector<Served>& served,
                                          std::optional<std::uint16_t> ownPortmapper,
                                          std::optional<std::uint16_t> registerWith) {
    vxi11::ServerOptions serverOptions;
    serverOptions.address = options.host;
    serverOptions.corePort = options.corePort;
    serverOptions.portmapperPort = ownPortmapper;
    serverOptions.registerWith = registerWith;
    auto server = std::make_unique<vxi11::Server>(serverOptions);
    for (const Served& device : served) {
        // The capture holds a share of the instrument, so it lives as long as the server keeps
        // this function. Each call makes a link device on that same instrument, not a new
        // instrument.
        server->AddDevice(device.deviceName, [instrument = device.instrument] {
            return instrument->MakeLinkDevice();
        });
    }
    return server;
}

// Waits for SIGINT or SIGTERM: true; false with why when the server fails first.
bool WaitForStop(const vxi11::Server& server, std::string& failure) {
    while (true) {
        pollfd stop{g_stopPipe[0], POLLIN, 0};
        // The timeout lets a server failure be noticed within about 200 ms although no signal
        // comes.
        const int ready = ::poll(&stop, 1, 200);
        if (ready > 0) {
            return true;
        }
        // EINTR is no failure: it is what poll returns when the stop signal arrives during the
        // wait. The handler has written its byte by then, so the next round finds the pipe
        // readable.
        if (ready < 0 && errno != EINTR) {
            failure = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        failure = server.Failure();
        if (!failure.empty()) {
            return false;
        }
    }
}

int RunVxi11(const Vxi11Options& options, const std::vector<Served>& served) {
    std::unique_ptr<vxi11::Server> server;
    std::string error;
    // A port asked for by the user is the only one tried; there is no falling back to the system's
    // port mapper, which clients would not look for at that port.
    if (options.portmapperPort) {
        server = MakeServer(options, served, options.portmapperPort, std::nullopt);
        if (!server->Start(error)) {
            std::fprintf(stderr, "vlm7203-sim: %s\n", error.c_str());
            return 1;
        }
    } else {
        // Port 111 wants privileges, and a system port mapper may hold it:
        // then the channels are registered with that one.
        server = MakeServer(options, served, vxi11::kPortmapperPort, std::nullopt);
        if (!server->Start(error)) {
            std::string registerError;
            // The assignment destroys the first server before the second one starts. The second
            // error is kept apart from the first, so that the message below can give both reasons.
            server = MakeServer(options, served, std::nullopt, vxi11::kPortmapperPort);
            if (!server->Start(registerError)) {
                std::fprintf(stderr,
                             "vlm7203-sim: no port mapper of its own (%s), and no other to "
                             "register with (%s); --portmapper-port N serves one on port N, for "
                             "clients with SFP_VXI11_PORTMAPPER_PORT=N\n",
                             error.c_str(), registerError.c_str());
                return 1;
            }
        }
    }
    for (const Served& device : served) {
        std::printf("vlm7203-sim: device %s: %s\n", device.deviceName.c_str(),
                    device.description.c_str());
    }
    // Port 0 here means that the server has no port mapper of its own, which is the case after the
    // fallback above.
    const std::string portmapper =
        server->PortmapperPort() != 0
            ? "port mapper port " + std::to_string(server->PortmapperPort())
            : "registered with the port mapper at port " + std::to_string(vxi11::kPortmapperPort);
    std::printf("vlm7203-sim: VXI-11 on %s: core channel port %u, abort channel port %u, %s\n",
                options.host.c_str(), server->CorePort(), server->AbortPort(), portmapper.c_str());
    std::fflush(stdout);
    const bool stopped = WaitForStop(*server, error);
    // Stops the server on both ways out, by signal and by failure, before anything more is
    // reported.
    server->Stop();
    if (!stopped) {
        std::fprintf(stderr, "vlm7203-sim: %s\n", error.c_str());
        return 1;
    }
    // Asked again after Stop, since a failure may have come after the last check in WaitForStop;
    // the exit status is then 1 even though a signal ended the wait.
    if (const std::string failure = server->Failure(); !failure.empty()) {
        std::fprintf(stderr, "vlm7203-sim: %s\n", failure.c_str());
        return 1;
    }
    std::printf("vlm7203-sim: stopped\n");
    return 0;
}

} // namespace

// Reads the options, checks how they combine, builds what is to be served, sets up the signals and
// then serves until stopped. The exit status is 2 for a bad command line or an unusable scenario
// or bus file, 1 for a failure in setting up or serving, and 0 otherwise.
int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    // Empty until --listen is given, because the default depends on the mode, which may come later
    // on the command line: 5025 for raw TCP, 0 for VXI-11.
    std::optional<unsigned> port;
    sim::ModelConfig config;
    // Remembers that --seed or --scenario was given, even with a value equal to the default, for
    // the check against --bus below.
    bool modelOptions = false;
    std::string busFile;
    std::string resourceName;
    bool vxi11Mode = false;
    std::optional<std::uint16_t> portmapperPort;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value matches none of the branches and ends in the last one,
        // hence "unknown or incomplete". The next argument is taken as the value whatever it looks
        // like: "--bus --vxi11" names a file "--vxi11".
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
            unsigned listenPort = 0;
            // Moves i on to the value, so argv[i] in the message is the value and not the option.
            // The other options with values do the same.
            if (!ParseListen(argv[++i], host, listenPort)) {
                std::fprintf(stderr, "vlm7203-sim: --listen takes HOST:PORT, not '%s'\n", argv[i]);
                return 2;
            }
            port = listenPort;
        } else if (arg == "--seed" && hasValue) {
            const std::string_view seed = argv[++i];
            const auto [end, error] =
                std::from_chars(seed.data(), seed.data() + seed.size(), config.seed);
            // The whole text must be used up: for "12x" from_chars succeeds but stops at the "x".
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
        } else if (arg == "--vxi11") {
            vxi11Mode = true;
        } else if (arg == "--portmapper-port" && hasValue) {
            std::uint16_t value = 0;
            if (!ParseNumber<std::uint16_t>(argv[++i], 65535, value)) {
                std::fprintf(stderr, "vlm7203-sim: --portmapper-port takes a port, not '%s'\n",
                             argv[i]);
                return 2;
            }
            portmapperPort = value;
        } else {
            std::fprintf(stderr, "vlm7203-sim: unknown or incomplete option '%s'\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    if (portmapperPort && !vxi11Mode) {
        std::fprintf(stderr, "vlm7203-sim: --portmapper-port goes with --vxi11\n");
        return 2;
    }
    // With --vxi11 a bus file alone is enough, since inst0 has a default, and just a resource
    // without a file is wrong. Raw TCP serves one device, so it needs both or neither: the two
    // empty() results differ exactly when one of them is missing.
    if (vxi11Mode ? (!resourceName.empty() && busFile.empty())
                  : busFile.empty() != resourceName.empty()) {
        std::fprintf(stderr, vxi11Mode ? "vlm7203-sim: --resource needs --bus\n"
                                       : "vlm7203-sim: --bus and --resource go together\n");
        return 2;
    }
    if (!busFile.empty() && modelOptions) {
        std::fprintf(stderr, "vlm7203-sim: a bus file's resource has its own seed and scenario; "
                             "--seed and --scenario are for the built-in M7203\n");
        return 2;
    }
    std::unique_ptr<sim::MessageDevice> device;
    std::string description;
    std::vector<Served> served;
    if (busFile.empty()) {
        device = std::make_unique<sim::M7203Model>(config);
        description = "M7203 " + config.serial + " (scenario " + config.scenario.name + ")";
        if (vxi11Mode) {
            // The instrument takes over the device, which leaves `device` null; the VXI-11 way
            // uses `served` alone.
            served.push_back({"inst0",
                              std::make_shared<sim::SharedInstrument>(std::move(device), "M7203"),
                              description});
        }
    } else if (vxi11Mode) {
        served = BusDevices(busFile, resourceName);
        if (served.empty()) {
            return 2;
        }
    } else {
        // The bus ends with this block while the device is used until the end of main, so the
        // device must keep no reference into it.
        const auto bus = LoadBus(busFile);
        const sim::ResourceConfig* resource =
            bus ? NamedResource(*bus, busFile, resourceName) : nullptr;
        if (resource == nullptr) {
            return 2;
        }
        device = sim::MakeMessageDevice(*resource);
        if (!device) {
            TakesNoMessages(busFile, *resource);
            return 2;
        }
        description = Describe(*resource);
    }
    // Must come before the handlers are installed: a signal in between would be written to
    // descriptor -1 and lost.
    if (::pipe(g_stopPipe) != 0) {
        std::perror("vlm7203-sim: pipe");
        return 1;
    }
    // The empty initializer leaves the flags at 0, so without SA_RESTART a blocking call that the
    // signal interrupts returns EINTR.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Otherwise writing to a connection that the client has closed would end the whole process;
    // ignored, it is an EPIPE error of that one write.
    std::signal(SIGPIPE, SIG_IGN);

    if (vxi11Mode) {
        // Loses nothing in the cast, as ParseListen refuses ports above 65535.
        const auto corePort = static_cast<std::uint16_t>(port.value_or(0));
        return RunVxi11({host, corePort, portmapperPort}, served);
    }
    // The device is set on this way: both raw branches above have made one or have returned.
    return RunRaw(host, port.value_or(5025), *device, description);
}
