// vlm7203-sim: the simulated M7203 as a LAN instrument.
#include "simulator/BusConfig.h"
#include "simulator/LanServer.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        "Serves a simulated M7203 power meter as raw SCPI over TCP, each message\n"
        "ended by a line feed.\n\n"
        "  --listen HOST:PORT  where to listen (default 127.0.0.1:5025; port 0 picks a free one)\n"
        "  --seed N            seed of the instrument's noise and sensor errors (default 1)\n"
        "  --scenario FILE     YAML file with a scenario name or a scenario mapping\n"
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

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    unsigned port = 5025;
    sim::ModelConfig config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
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
        } else if (arg == "--scenario" && hasValue) {
            std::string error;
            const auto scenario = sim::LoadScenarioFile(argv[++i], error);
            if (!scenario) {
                std::fprintf(stderr, "vlm7203-sim: %s\n", error.c_str());
                return 2;
            }
            config.scenario = *scenario;
        } else {
            std::fprintf(stderr, "vlm7203-sim: unknown or incomplete option '%s'\n", arg.c_str());
            PrintUsage(stderr);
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

    sim::M7203Model model(config);
    sim::LanServer server(model);
    std::string error;
    if (!server.Listen(host, port, error)) {
        std::fprintf(stderr, "vlm7203-sim: %s:%u: %s\n", host.c_str(), port, error.c_str());
        return 1;
    }
    std::printf("vlm7203-sim: M7203 %s (scenario %s) listening on %s:%u\n", config.serial.c_str(),
                config.scenario.name.c_str(), host.c_str(), server.Port());
    std::fflush(stdout);
    server.Run(g_stopPipe[0]);
    std::printf("vlm7203-sim: stopped\n");
    return 0;
}
