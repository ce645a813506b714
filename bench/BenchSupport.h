// What the benchmarks share: where the built programs and libraries are, and
// the built programs started with the tests' scripted user.
#pragma once

#include <chrono>
#include <string>

namespace bench {

// What the scripted user's "usage" step printed.
struct Usage {
    long long rssKb = -1;
    long long cpuUs = -1;
};

// Finds "rss_kb=R cpu_us=C" in a "step N usage ..." line; false when absent.
bool ParseUsage(const std::string& line, Usage& usage);

// Starts the program at `path` headless with the scripted user running
// `script`, and waits for the `count`-th "usage" line. Each line's usage and
// the time from the start to it go into `usages` and `elapsed`; false (and
// `why`) when the program did not get there within the time-out.
struct ScriptedRun {
    std::string path;
    std::string argument; // one, or none when empty
    std::string script;
    int count = 1;
    std::chrono::milliseconds timeout{30000};
};
bool RunScripted(const ScriptedRun& run, Usage* usages, std::chrono::nanoseconds* elapsed,
                 std::string& why);

} // namespace bench
