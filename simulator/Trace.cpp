/*
 * Appends one line per instrument message to the file named by an environment variable, and does
 * nothing when that is unset or empty. TraceMessage builds the line from TraceTimestamp and
 * EscapeForTrace, then opens, writes and closes the file under one lock. A failure to write never
 * reaches the caller; it only prints a warning, once per process.
 */
#include "simulator/Trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace sim {

std::string EscapeForTrace(std::string_view text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass the test for control
    // characters. They are copied unchanged, while 0x1B becomes \x1B.
    for (unsigned char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out;
}

std::string TraceTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1000000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Zero padding keeps the fraction correct: 42 microseconds must read .000042, not .42.
    std::snprintf(text + n, sizeof text - n, ".%06lldZ", static_cast<long long>(micros));
    return text;
}

void TraceMessage(std::string_view resource, TraceDirection direction, std::string_view text) {
    const char* path = std::getenv("SFP_SIM_TRACE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    static std::mutex mutex;
    static bool warned = false;
    // Shared by all instruments, so lines from different threads do not mix; it also guards the
    // warned flag.
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string line = TraceTimestamp() + " " + std::string(resource) +
                             (direction == TraceDirection::Received ? " received " : " sent ") +
                             EscapeForTrace(text) + "\n";
    std::FILE* file = std::fopen(path, "a");
    const bool written = file != nullptr && std::fputs(line.c_str(), file) >= 0;
    // Buffered text may reach the disk only on closing, so a full disk can show up here although
    // fputs succeeded.
    const bool closed = file != nullptr && std::fclose(file) == 0;
    if ((!written || !closed) && !warned) {
        warned = true;
        std::fprintf(stderr, "SFP_SIM_TRACE: cannot append to %s; the trace is incomplete\n", path);
    }
}

} // namespace sim
