// The built program itself, run as a user runs it, with a scripted user
// working its menus (a Qt plugin of the tests).
#include "ChildProcess.h"
#include "VisaClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

using std::chrono::milliseconds;

// The messages the instrument received, in order.
std::vector<std::string> Received(const std::string& tracePath) {
    std::vector<std::string> messages;
    std::istringstream lines(ReadWholeFile(tracePath));
    std::string line;
    const std::string marker = " received ";
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(marker);
        if (at != std::string::npos) {
            // Keeps what follows the first marker in the line: the marker is 10 characters long,
            // so a line ending in " received *RST" gives "*RST". Lines without the marker are
            // skipped.
            messages.push_back(line.substr(at + marker.size()));
        }
    }
    std::erase(messages, "*ESR?"); // the driver's own error checks
    return messages;
}

// Sets up the environment the child process inherits, so a test must start its ChildProcess only
// once the fixture exists.
class RunningProgram : public ::testing::Test {
protected:
    RunningProgram()
        : m_busPath(TemporaryPath("bus")), m_tracePath(TemporaryPath("trace")),
          m_visa("SFP_VISA_LIBRARY", SFPVISA_PATH), m_driver("SFP_DRIVER_LIBRARY", ""),
          m_bus("SFP_SIM_BUS", m_busPath), m_trace("SFP_SIM_TRACE", m_tracePath),
          m_platform("QT_QPA_PLATFORM", "offscreen"), m_plugins("QT_PLUGIN_PATH", USER_PLUGIN_DIR),
          m_user("QT_QPA_GENERIC_PLUGINS", "sfpuserscript") {
        // The temporary stream closes at the end of this statement, so the bus file is complete on
        // disk before a program can read it.
        std::ofstream(m_busPath) << "resources:\n  - name: VXI0::24::INSTR\n    slot: 5\n";
    }
    ~RunningProgram() override {
        std::remove(m_busPath.c_str());
        std::remove(m_tracePath.c_str());
    }

    // Both paths must stay declared above the environment members: members are initialized in
    // declaration order, and m_bus and m_trace take these strings.
    std::string m_busPath;
    std::string m_tracePath;

private:
    ScopedEnvironment m_visa;
    ScopedEnvironment m_driver;
    ScopedEnvironment m_bus;
    ScopedEnvironment m_trace;
    ScopedEnvironment m_platform;
    ScopedEnvironment m_plugins;
    ScopedEnvironment m_user;
};

TEST_F(RunningProgram, MeasuresSwitchesPanelsAndExitsCleanly) {
    // The first Auto Update switches measuring on and the second switches it off, which the status
    // panel's command needs. Going back to the main panel makes its set-up queries appear a second
    // time.
    ScopedEnvironment script("SFP_USER_SCRIPT", "wait 200; menu &Auto Update; wait 1000;"
                                                "menu &Auto Update; menu &Status ; wait 200;"
                                                "menu &Main Panel; wait 200; menu &Exit");
    ChildProcess program({PROGRAM_PATH});
    std::string line;
    const auto start = std::chrono::steady_clock::now();
    // Reads the program's output until the script's last step shows up. Two limits apply: 10
    // seconds of silence for one line, and 20 seconds overall in case other lines keep coming.
    while (line.find("menu &Exit") == std::string::npos) {
        line = program.ReadLine(milliseconds(10000));
        ASSERT_FALSE(line.empty()) << "the scripted user did not get to Exit";
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    const std::optional<int> status = program.Wait(milliseconds(1000));
    ASSERT_TRUE(status.has_value()) << "still running a second after Exit";
    // WEXITSTATUS means something only for a process that exited by itself, so a death by signal
    // has to stop the test first.
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    const std::vector<std::string> received = Received(m_tracePath);
    const std::vector<std::string> setUp{"OUTP:ROSC?", "MEM:CAT?"};
    const std::vector<std::string> measurement{"CAL:CSET:STAT OFF", "CAL:RCF 100", "UNIT:POW W",
                                               "MEAS:POW:AC? AUTO,DEF, .5000000000E8"};
    const std::vector<std::string> statusRead{"STAT:QUES:EVEN?", "*STB?", "STAT:OPER:COND?",
                                              "STAT:OPER:EVEN?"};
    std::vector<std::string> expected = setUp;
    // Auto Update measured at its ticks: a second's worth, give or take one.
    const auto measurements = std::count(received.begin(), received.end(), "UNIT:POW W");
    EXPECT_GE(measurements, 2);
    EXPECT_LE(measurements, 5);
    // The number of measurements depends on timing, but the order of messages does not. With 3
    // measurements the list is 2 set-up queries, 12 measuring messages, 4 status queries and 2
    // set-up queries again, 20 in all.
    for (long i = 0; i < measurements; ++i) {
        expected.insert(expected.end(), measurement.begin(), measurement.end());
    }
    expected.insert(expected.end(), statusRead.begin(), statusRead.end());
    expected.insert(expected.end(), setUp.begin(), setUp.end());
    EXPECT_EQ(received, expected);
}

TEST(ProgramOptions, HelpAndVersionNeedNoDisplay) {
    // With the xcb platform and an empty DISPLAY, creating the Qt application would fail, so a
    // normal exit shows that the options are answered before that.
    ScopedEnvironment noDisplay("DISPLAY", "");
    ScopedEnvironment noPlatform("QT_QPA_PLATFORM", "xcb");
    {
        ChildProcess program({PROGRAM_PATH, "--help"});
        ASSERT_TRUE(program.Wait(milliseconds(5000)).has_value());
        std::string text;
        // Blank lines read as empty too: read what the ended program left.
        for (int i = 0; i < 60; ++i) {
            text += program.ReadLine(milliseconds(20)) + "\n";
        }
        EXPECT_NE(text.find("/a RESOURCE"), std::string::npos) << text;
        EXPECT_NE(text.find("SFP_VISA_LIBRARY"), std::string::npos) << text;
    }
    {
        ChildProcess program({PROGRAM_PATH, "--version"});
        EXPECT_EQ(program.ReadLine(milliseconds(5000)), "vlm7203-sfp " SFP_VERSION " (A.02.01)");
        const std::optional<int> status = program.Wait(milliseconds(5000));
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
}

} // namespace
