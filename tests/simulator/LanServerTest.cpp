/*
 * Runs the simulator as a child process and talks to it over real loopback connections. LanServer
 * starts it and learns its port from the banner line, after which LanClient objects play
 * well-behaved or hostile clients. Memory, processor time and descriptor limits are read or set
 * from outside through /proc and prlimit, which ties these tests to Linux. Other tests start the
 * program with options that it must refuse, or have it list its scenarios, and look at what it
 * prints and its exit status.
 */
#include "ChildProcess.h"
#include "LanClient.h"
#include "TableTest.h"
#include "VisaClient.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using sfp_test::PrintTo;
using namespace std::chrono_literals;

std::string Bus(const char* file) {
    return std::string(SFP_TEST_BUS_DIR) + "/" + file;
}

// A field of /proc/PID/status in kilobytes ("VmHWM": the peak resident size).
long StatusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon keeps a field from matching a longer name that begins with it.
        if (line.rfind(field + ":", 0) == 0) {
            long value = 0;
            // std::from_chars skips no blanks, so it has to start at the first digit: "VmHWM:
            // 5120 kB" gives 5120.
            const auto digits = line.find_first_of("0123456789");
            std::from_chars(line.data() + digits, line.data() + line.size(), value);
            return value;
        }
    }
    // Reached when the process has gone or has no such field.
    return -1;
}

// The processor time the process has used, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses, which may itself hold blanks or
    // parentheses. Splitting starts after the last ')' and its blank, so the first word read is
    // field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // Fields 14 and 15 are the user and the system time; their sum is the result. The loop counts
    // as /proc numbers the fields, from 1.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

// The simulator on a free loopback port.
class LanServer {
public:
    // The prefix goes before the simulator's path, so that a shell can start it, and the options
    // go after --listen.
    explicit LanServer(std::vector<std::string> options = {},
                       std::vector<std::string> prefix = {}) {
        std::vector<std::string> argv = prefix;
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // number chosen is known only from the banner.
        argv.insert(argv.end(), {SIM_PATH, "--listen", "127.0.0.1:0"});
        argv.insert(argv.end(), options.begin(), options.end());
        m_process = std::make_unique<ChildProcess>(argv);
        // The constructor waits here, up to ten seconds, so a test has its port before it makes a
        // client. Tests take a port of 0 as a failed start and print the banner.
        m_banner = m_process->ReadLine(10s);
        m_port = PortOfBanner(m_banner);
    }

    unsigned Port() const { return m_port; }
    const std::string& Banner() const { return m_banner; }
    ChildProcess& Process() { return *m_process; }

    // A fresh client's answer to the query.
    std::string Ask(const std::string& query, std::chrono::milliseconds timeout = 3s) {
        // A new connection for each question also shows that the server still accepts clients,
        // which an old session would not.
        LanClient client(m_port);
        client.Send(query + "\n");
        return client.ReadLine(timeout);
    }

private:
    std::unique_ptr<ChildProcess> m_process;
    std::string m_banner;
    unsigned m_port = 0;
};

// One way to misuse the server, with the question that a second client asks afterwards. The act is
// a plain function pointer, so the lambdas in the table cannot capture anything.
struct HostileCase {
    const char* name;
    std::vector<std::string> options;
    // What a client does that the server must survive; it may check what it gets.
    void (*act)(LanClient& client);
    // Then another client asks this and gets this answer, at once.
    const char* probe;
    const char* answer;
};

class HostileClients : public ::testing::TestWithParam<HostileCase> {};

// Each case: the server stays small, answers another client within a
// second, and keeps running.
TEST_P(HostileClients, DoNotStallOrBloatTheServer) {
    // A sanitizer build keeps freed memory aside for a while; little of it,
    // so that the peak size tells what the server holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // This must stand before the server is started, because the child takes over the environment
    // as it is at that moment.
    const ScopedEnvironment quarantine("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                                           ":quarantine_size_mb=4");
    LanServer server(GetParam().options);
    ASSERT_NE(server.Port(), 0u) << server.Banner();
    const pid_t pid = server.Process().Pid();
    // VmHWM is a peak and does not fall when memory is given back, so even a short burst shows in
    // the later reading. The first value is taken before any client connects.
    const long before = StatusKilobytes(pid, "VmHWM");
    LanClient hostile(server.Port());
    ASSERT_TRUE(hostile.Connected());
    // The hostile client lives until the test ends, so unless its act closed the connection, the
    // probe below is answered while it is still open.
    GetParam().act(hostile);
    const auto start = std::chrono::steady_clock::now();
    // The probe may take two seconds although the limit is one. A slow answer then fails on time
    // alone, and its text can still be compared.
    EXPECT_EQ(server.Ask(GetParam().probe, 2s), GetParam().answer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    const long growth = StatusKilobytes(pid, "VmHWM") - before;
    // The limit is 48 MiB, as /proc counts in kilobytes.
    EXPECT_LT(growth, 48 * 1024) << "kilobytes of peak memory more";
    EXPECT_FALSE(server.Process().Wait(0ms)) << "the server still runs";
}

// Repeats the whole piece until the text has at least the given size, so it may run over by part
// of a piece: 4 MiB of "*IDN?\n" is 699,051 queries and 4,194,306 bytes. The piece must not be
// empty, or the loop does not end.
std::string Repeat(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

// Several acts end in *OPC?, whose answer shows that the server has worked through the line before
// it; only then does the probe ask for the error. The probe comes from another client, so the
// error queue is common to all connections. In the first case, 8192 short commands follow a header
// path of about 16 KiB. A copy of the path kept for each would come to about 128 MiB, well over
// the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileClients,
    ::testing::Values(
        // Each command once kept the header path of the long one before it.
        HostileCase{"LongHeaderPathThenManyCommands",
                    {},
                    [](LanClient& c) {
                        // An odd "A" closes the path, as Repeat ends on a colon.
                        std::string line = Repeat("A:", 16 * 1024) + "A";
                        line += Repeat(";B", 16 * 1024);
                        c.Send("*CLS\n" + line + "\n*OPC?\n");
                        EXPECT_EQ(c.ReadLine(), "1") << "the line was taken";
                    },
                    "SYST:ERR?",
                    "-113,\"Undefined header\""},
        HostileCase{"LineOverTheCap",
                    {},
                    [](LanClient& c) {
                        // The *OPC? after the line feed must be understood, so the server has to
                        // drop the long line up to its end and no further.
                        c.Send("*CLS\n" + std::string(200 * 1024, 'X') + "\n*OPC?\n");
                        EXPECT_EQ(c.ReadLine(), "1") << "the line was taken";
                    },
                    "SYST:ERR?",
                    "-223,\"Too much data\""},
        HostileCase{"SendsAndNeverReads",
                    {},
                    [](LanClient& c) { c.Send(Repeat("*IDN?\n", 4 << 20), 2s); },
                    "*OPC?",
                    "1"},
        HostileCase{"ManySlowQueriesUnread",
                    {"--scenario", Bus("lan-slow.yaml")},
                    [](LanClient& c) { c.Send(Repeat("MEAS?\n", 64 * 1024), 1s); },
                    "*OPC?",
                    "1"},
        HostileCase{"HalfClosesAfterAQuery",
                    {},
                    [](LanClient& c) {
                        // HalfClose ends only the client's sending side, so the server sees the
                        // end of the stream but can still deliver the answer. Just the start of
                        // the identification is compared, which leaves the serial number open.
                        c.Send("*IDN?\n");
                        c.HalfClose();
                        EXPECT_EQ(c.ReadLine().rfind("VELMORAN,M7203,", 0), 0u);
                        EXPECT_TRUE(c.ClosedByPeer()) << "closed once everything is answered";
                    },
                    "*OPC?",
                    "1"},
        HostileCase{"HalfClosesBeforeASlowAnswer",
                    {"--scenario", Bus("lan-slow.yaml")},
                    [](LanClient& c) {
                        c.Send("MEAS?;*OPC?\n");
                        c.HalfClose();
                        const std::string answer = c.ReadLine(3s);
                        // The reading before the semicolon is not fixed, so only the part after it
                        // is compared. The whole answer is printed on failure.
                        EXPECT_EQ(answer.substr(answer.find(';') + 1), "1") << answer;
                    },
                    "*OPC?",
                    "1"},
        HostileCase{"HalfClosesWithoutALineFeed",
                    {},
                    [](LanClient& c) {
                        // There is no line feed on purpose, so the end of the stream is the only
                        // sign that the message is complete.
                        c.Send("*OPC?");
                        c.HalfClose();
                        EXPECT_EQ(c.ReadLine(), "1") << "the stream's end ends the message";
                    },
                    "*OPC?",
                    "1"}),
    sfp_test::RowName());

// Sends 100 lines and closes the sending side before reading anything, so the server must remember
// both the unread queries and the coming end. Each line begins with *OPC?, so its answer begins
// with "1;" and the varying reading follows.
TEST(LanServer, HeldQueriesAreAllAnsweredInOrderAfterAHalfClose) {
    LanServer server({"--scenario", Bus("lan-slow.yaml")});
    LanClient client(server.Port());
    // More slow queries than the server keeps pending at once, and the end.
    std::string queries;
    for (int i = 0; i < 100; ++i) {
        queries += "*OPC?;MEAS?\n";
    }
    client.Send(queries, 2s);
    client.HalfClose();
    const long before = CpuTicks(server.Process().Pid());
    for (int i = 0; i < 100; ++i) {
        const std::string answer = client.ReadLine(5s);
        // ASSERT stops at the first wrong answer; otherwise each one after it could wait its full
        // five seconds.
        ASSERT_EQ(answer.rfind("1;", 0), 0u) << "answer " << i << ": " << answer;
    }
    EXPECT_TRUE(client.ClosedByPeer());
    // At the usual 100 ticks a second, 30 ticks are 0.3 seconds of processor time. A server that
    // polls in a tight loop while the slow answers are due would use far more.
    EXPECT_LT(CpuTicks(server.Process().Pid()) - before, 30) << "clock ticks while waiting";
    EXPECT_EQ(server.Ask("SYST:ERR?"), "0,\"No error\"") << "nothing was lost";
}

// The lowest descriptor number that the process has free.
int LowestFreeDescriptor(pid_t pid) {
    for (int fd = 0;; ++fd) {
        if (!std::filesystem::exists("/proc/" + std::to_string(pid) + "/fd/" +
                                     std::to_string(fd))) {
            return fd;
        }
    }
}

TEST(LanServer, AcceptWithoutDescriptorsDoesNotSpin) {
    LanServer server;
    ASSERT_NE(server.Port(), 0u) << server.Banner();
    const pid_t pid = server.Process().Pid();
    // Room for three clients' descriptors, whatever the server inherited.
    const rlim_t room = static_cast<rlim_t>(LowestFreeDescriptor(pid)) + 3;
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
    const rlimit original = limit;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back later
    // without special rights.
    limit.rlim_cur = room;
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
    std::vector<std::unique_ptr<LanClient>> clients;
    // Eight clients are more than the three that the server has room for. The system completes the
    // other connections by itself and leaves them in the listening queue, where they keep the
    // listening socket readable. A loop that simply polls and tries to accept again would spin.
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<LanClient>(server.Port()));
    }
    const long before = CpuTicks(pid);
    std::this_thread::sleep_for(1s);
    EXPECT_LT(CpuTicks(pid) - before, 30) << "clock ticks in a second of waiting";
    // With descriptors to spare again, a client that waited is served. (Not
    // before: a sanitizer build's checks need descriptors of their own.)
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &original, nullptr), 0);
    // The last client came after the room was used up, so an answer shows that the server tried
    // again to accept it.
    clients.back()->Send("*OPC?\n");
    EXPECT_EQ(clients.back()->ReadLine(3s), "1");
}

TEST(LanServer, PollErrorIsReportedAndEndsTheServer) {
    // The shell sends standard error to the pipe that ReadLine reads. In sh -c, the simulator's
    // path becomes $0 and its options "$@". With exec the simulator replaces the shell and keeps
    // its process id, so prlimit and Wait below reach the simulator itself.
    LanServer server({}, {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    ASSERT_NE(server.Port(), 0u) << server.Banner();
    std::vector<std::unique_ptr<LanClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<LanClient>(server.Port()));
        clients.back()->Send("*OPC?\n");
        // Each answer proves that the server has accepted this client before the limit falls.
        EXPECT_EQ(clients.back()->ReadLine(), "1");
    }
    // Fewer descriptors allowed than the server waits for: poll fails.
    const rlimit limit{2, 2};
    // Descriptors already open stay open under a lower limit, but poll refuses a list longer than
    // the limit. Three clients and the listening socket make at least four.
    ASSERT_EQ(::prlimit(server.Process().Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    // The limit is checked when poll is called, so a poll already waiting goes on. This message
    // wakes it, and the next call fails.
    clients.front()->Send("*OPC?\n");
    const std::string report = server.Process().ReadLine(3s);
    EXPECT_NE(report.find("vlm7203-sim: poll: "), std::string::npos) << report;
    const auto status = server.Process().Wait(3s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
}

TEST(LanServer, ServesAResourceOfABusFile) {
    // The resource is given in lower case, while the banner must show it in upper case.
    LanServer generic({"--bus", Bus("mixed.yaml"), "--resource", "gpib0::13::instr"});
    EXPECT_NE(generic.Banner().find("generic instrument GPIB0::13::INSTR"), std::string::npos)
        << generic.Banner();
    EXPECT_EQ(generic.Ask("*IDN?"), "velmoran,m7203,MY11110002,A.01.00");
    LanServer meter({"--bus", Bus("mixed.yaml"), "--resource", "GPIB0::7::INSTR"});
    EXPECT_EQ(meter.Ask("*IDN?"), "VELMORAN,M7203,MY11110003,A.01.00");
}

// A command line that the simulator must refuse, with a part of the message it must print.
struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    const char* message; // on standard error
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, EndWithStatusTwoAndSayWhy) {
    // Standard error is joined to the pipe as in PollErrorIsReportedAndEndsTheServer.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", SIM_PATH};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    ChildProcess sim(argv);
    // Only the first line is read, so the reason has to stand there.
    const std::string said = sim.ReadLine(5s);
    EXPECT_NE(said.find(GetParam().message), std::string::npos) << said;
    const auto status = sim.Wait(5s);
    ASSERT_TRUE(status);
    // A refused command line ends with 2, unlike a failure while serving, which ends with 1.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
}

// Some messages hold a number after the bus file's name, such as "mixed.yaml:7:". It is part of
// the expected text and must keep step with that file.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        RefusalCase{"RegisterBasedResource",
                    {"--bus", Bus("mixed.yaml"), "--resource", "VXI0::8::INSTR"},
                    "mixed.yaml:7: vxi0::8::instr takes no messages"},
        RefusalCase{"UnknownResource",
                    {"--bus", Bus("mixed.yaml"), "--resource", "GPIB0::9::INSTR"},
                    "names no resource 'GPIB0::9::INSTR'"},
        RefusalCase{"ResourceWithoutBus", {"--resource", "GPIB0::7::INSTR"}, "go together"},
        RefusalCase{"SeedWithBus",
                    {"--bus", Bus("mixed.yaml"), "--resource", "GPIB0::7::INSTR", "--seed", "3"},
                    "--seed and --scenario are for the built-in M7203"},
        RefusalCase{"BadListen", {"--listen", "nowhere"}, "--listen takes HOST:PORT"},
        RefusalCase{"PortMapperWithoutVxi11",
                    {"--portmapper-port", "5111"},
                    "--portmapper-port goes with --vxi11"},
        RefusalCase{"BadPortMapperPort",
                    {"--vxi11", "--portmapper-port", "70000"},
                    "--portmapper-port takes a port, not '70000'"},
        RefusalCase{"Vxi11ResourceWithoutBus",
                    {"--vxi11", "--resource", "GPIB0::7::INSTR"},
                    "--resource needs --bus"},
        RefusalCase{"Vxi11RegisterBasedResource",
                    {"--vxi11", "--portmapper-port", "0", "--bus", Bus("gateway.yaml"),
                     "--resource", "VXI0::8::INSTR"},
                    "gateway.yaml:10: VXI0::8::INSTR takes no messages"},
        RefusalCase{"Vxi11BusWithoutMessages",
                    {"--vxi11", "--portmapper-port", "0", "--bus", Bus("empty.yaml")},
                    "empty.yaml has no resource that takes messages"}),
    sfp_test::RowName());

TEST(LanServer, ListsTheBuiltInScenarios) {
    ChildProcess sim({SIM_PATH, "--list-scenarios"});
    std::vector<std::string> names;
    // ReadLine gives an empty string once there is no more output, which ends the loop.
    for (std::string line; !(line = sim.ReadLine(5s)).empty();) {
        names.push_back(line.substr(0, line.find(' ')));
        // A name without any blank after it fails here, as both searches then give npos and
        // neither is greater.
        EXPECT_GT(line.find_first_not_of(' ', line.find(' ')), line.find(' ')) << line;
    }
    // The order counts as well as the names, so a new scenario has to be added at its place in
    // this list.
    EXPECT_EQ(names,
              (std::vector<std::string>{"normal", "power-on-errors", "calibration-fails",
                                        "self-test-fails", "no-input", "over-range", "slow-measure",
                                        "measure-never-answers", "measure-drops-connection"}));
    const auto status = sim.Wait(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

} // namespace
