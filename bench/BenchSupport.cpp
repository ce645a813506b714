/*
 * Starts a program as a child process and turns its usage lines into numbers, each with the time
 * since the start. RunScripted reads the output line by line until enough lines have matched;
 * ParseUsage decides what matches and takes the figures out through ReadNumberAfter. The script
 * travels in the environment, so it is set before the child is created.
 */
#include "BenchSupport.h"

#include "ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <vector>

namespace bench {

namespace {

// The number ends at the first character that is no digit: "rss_kb=5120 cpu_us=9" gives 5120 for
// "rss_kb=". With no number after the key, end stays at begin and the result is false.
bool ReadNumberAfter(const std::string& line, const std::string& key, long long& value) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) {
        return false;
    }
    char* end = nullptr;
    const char* begin = line.c_str() + at + key.size();
    value = std::strtoll(begin, &end, 10);
    return end != begin;
}

} // namespace

bool ParseUsage(const std::string& line, Usage& usage) {
    return line.rfind("step ", 0) == 0 && line.find(" usage") != std::string::npos &&
           ReadNumberAfter(line, "rss_kb=", usage.rssKb) &&
           ReadNumberAfter(line, "cpu_us=", usage.cpuUs);
}

bool RunScripted(const ScriptedRun& run, Usage* usages, std::chrono::nanoseconds* elapsed,
                 std::string& why) {
    ::setenv("SFP_USER_SCRIPT", run.script.c_str(), 1);
    // Taken before the child exists, so the elapsed times include launching it.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> argv{run.path};
    if (!run.argument.empty()) {
        argv.push_back(run.argument);
    }
    ChildProcess child(argv);
    const auto deadline = start + run.timeout;
    int seen = 0;
    while (seen < run.count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a whole millisecond left already counts as timed
        // out.
        if (left.count() <= 0) {
            why = run.path + " gave no usage line in time";
            return false;
        }
        const std::string line = child.ReadLine(left);
        if (line.empty()) {
            // The time-out, the program's end, or a blank line of its own.
            if (child.Wait(std::chrono::milliseconds(100))) {
                why = run.path + " ended before its usage line";
                return false;
            }
            continue;
        }
        // A line that does not match leaves seen as it is, and the next one is parsed into the
        // same slot.
        if (ParseUsage(line, usages[seen])) {
            elapsed[seen] = std::chrono::steady_clock::now() - start;
            ++seen;
        }
    }
    child.Stop(SIGKILL);
    return true;
}

} // namespace bench
