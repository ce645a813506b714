// The C client of the project's own against a simulated instrument and the
// LAN simulator, through the library found by its path.
#include "ChildProcess.h"
#include "VisaClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;

// Both children run at once: the client reaches the socket through the simulator and the VXI
// instrument through the library.
TEST(CClient, BindsEveryFunctionAndWorksAnInstrumentAndASocket) {
    // The variable is set before either child starts, because a process receives its environment
    // at its start.
    ScopedEnvironment bus("SFP_SIM_BUS", std::string(SFP_TEST_BUS_DIR) + "/mixed.yaml");
    ChildProcess sim({SIM_PATH, "--listen", "127.0.0.1:0"});
    const std::string banner = sim.ReadLine(10s);
    // Port 0 lets the system pick a free port, so the real number is taken from behind the last
    // colon of the banner.
    const std::string socket =
        "TCPIP0::127.0.0.1::" + banner.substr(banner.rfind(':') + 1) + "::SOCKET";
    ChildProcess client({C_CLIENT_PATH, SFPVISA_PATH, "VXI0::24::INSTR", socket});
    std::string output;
    for (std::string line; !(line = client.ReadLine(10s)).empty();) {
        output += line + "\n";
    }
    const auto status = client.Wait(10s);
    // The status is dereferenced below, so a client that did not end in time has to stop the test
    // here.
    ASSERT_TRUE(status) << output;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
    EXPECT_NE(output.find("VXI0::24::INSTR (INSTR, interface type 2) answered VELMORAN,M7203,"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(socket + " (SOCKET, interface type 6) answered VELMORAN,M7203,"),
              std::string::npos)
        << output;
}

} // namespace
