// Auto Update against a simulated M7203 that injects, at random from a seed,
// each fault an instrument shows: a time-out, a lost connection, queued
// errors and slow answers. Every cycle comes from the frame's own timer; the
// program must report each fault in its message, with the timer stopped
// while the message shows, and the timer must always run again.
// SFP_SOAK_CYCLES and SFP_SOAK_SEED set the run (scripts/soak); the test
// command runs a short one.
#include "ProgramFixture.h"
#include "app/MainFrame.h"
#include "instrument/Instrument.h"
#include "panels/MainPanelDlg.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Fault { None, SlowAnswer, TimeOut, QueuedError, LostConnection };
constexpr Fault kEveryFault[] = {Fault::SlowAnswer, Fault::TimeOut, Fault::QueuedError,
                                 Fault::LostConnection};

const char* Name(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "no fault";
    case Fault::SlowAnswer:
        return "slow answer";
    case Fault::TimeOut:
        return "time-out";
    case Fault::QueuedError:
        return "queued error";
    case Fault::LostConnection:
        return "lost connection";
    }
    return "?";
}

// The driver's time-out in the soak, well above a slow answer's delay, so
// that a time-out costs a fifth of a second and not the panel's 20 s.
constexpr std::int32_t kSoakTimeoutMs = 200;
constexpr int kSlowAnswerMs = 30;
// A factor the instrument refuses: its error goes to the error queue.
constexpr const char* kRefusedFactor = "BAD";
constexpr const char* kGoodFactor = "100";

int Setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// The faults of each cycle, from the seed: every kind at least once, the
// rest at random with as many plain cycles as faulty ones, shuffled.
std::vector<Fault> PlanCycles(int cycles, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Fault> plan(std::begin(kEveryFault), std::end(kEveryFault));
    while (static_cast<int>(plan.size()) < cycles) {
        const std::uint32_t pick = random() % 8;
        plan.push_back(pick < 4 ? Fault::None : kEveryFault[pick - 4]);
    }
    plan.resize(static_cast<std::size_t>(cycles));
    for (std::size_t i = plan.size(); i > 1; --i) {
        std::swap(plan[i - 1], plan[random() % i]);
    }
    return plan;
}

// The bus of one session: its M7203's measurement query fails as the
// session's cycles ask. Each fault rule counts the measurements that no
// earlier rule has taken, hence "after" less the rules before it.
std::string SessionBus(const std::vector<Fault>& cycles) {
    std::ostringstream bus;
    bus << "resources:\n  - name: VXI0::24::INSTR\n    slot: 5\n    scenario:\n      faults:\n";
    int measurement = 0; // measurements sent so far in the session
    int rules = 0;
    for (Fault fault : cycles) {
        if (fault == Fault::QueuedError) {
            continue; // the refused factor stops the cycle before its measurement
        }
        ++measurement;
        const char* action = nullptr;
        switch (fault) {
        case Fault::SlowAnswer:
            action = "delay, delay_ms: 30";
            break;
        case Fault::TimeOut:
            action = "never";
            break;
        case Fault::LostConnection:
            action = "drop";
            break;
        default:
            continue;
        }
        bus << "        - {match: \"MEAS*\", after: " << measurement - 1 - rules
            << ", times: 1, action: " << action << "}\n";
        ++rules;
    }
    if (rules == 0) {
        bus << "        []\n";
    }
    return bus.str();
}

class FaultSoak : public ProgramTest {
protected:
    FaultSoak() {
        SetMessageBoxSeam([this](const std::string& text, const std::string&) {
            m_boxes.push_back(text);
            m_timerDuringBox.push_back(Frame() != nullptr && Frame()->HasTimer(kUpdateTimerId));
        });
    }

    CMainPanelDlg* MainPanel() {
        CPanel* panel = FindPanel(App().m_panelList, "Main Panel");
        return panel != nullptr ? dynamic_cast<CMainPanelDlg*>(panel->m_pWnd) : nullptr;
    }

    // A new session with its own bus file, so that its fault counts start
    // afresh; Auto Update on and the soak's time-out.
    void StartSession(const std::vector<Fault>& cycles) {
        CloseFrame();
        const std::string path = TemporaryPath("soak-bus") + ".yaml";
        std::ofstream(path) << SessionBus(cycles);
        m_busFiles.push_back(path);
        ::setenv("SFP_SIM_BUS", path.c_str(), 1);
        m_boxes.clear();
        Start();
        ASSERT_NE(Frame(), nullptr);
        ASSERT_EQ(App().m_pInstrument->IsLive(), 1) << "no live instrument on " << path;
        ASSERT_TRUE(m_boxes.empty()) << m_boxes.front();
        App().m_pInstrument->SetTimeout(kSoakTimeoutMs);
        Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
        ASSERT_EQ(App().m_bAutoUpdate, 1);
    }

    // Waits for the frame's timer to start the next cycle and for the cycle to end.
    bool NextCycle() {
        ClearTrace();
        const bool ran = PumpUntil(
            [&] {
                const std::vector<std::string> commands = Commands();
                return std::find(commands.begin(), commands.end(), "CAL:CSET:STAT OFF") !=
                       commands.end();
            },
            3000);
        return ran;
    }

    // Whether the cycle's measurement query took at least this long in the driver.
    bool MeasurementTook(int milliseconds) const {
        std::istringstream lines(ReadWholeFile(m_ioTracePath));
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t at = line.find("duration_us=");
            if (line.find("vlm7203_cmdString_Q sent=\"MEAS") != std::string::npos &&
                at != std::string::npos) {
                return std::atoll(line.c_str() + at + 12) >= milliseconds * 1000LL;
            }
        }
        return false;
    }

    // The messages a cycle with this fault ends in.
    std::vector<std::string> ExpectedBoxes(Fault fault) const {
        switch (fault) {
        case Fault::TimeOut:
            return {"Time Out !"};
        case Fault::QueuedError:
            return {"Instrument reports error: Data type error"};
        case Fault::LostConnection:
            return {"Connection to the instrument lost (VI_ERROR_CONN_LOST)"};
        default:
            return {};
        }
    }

    ~FaultSoak() override {
        for (const std::string& path : m_busFiles) {
            std::remove(path.c_str());
        }
    }

    std::vector<std::string> m_boxes;
    std::vector<bool> m_timerDuringBox;
    std::vector<std::string> m_busFiles;
};

TEST_F(FaultSoak, AutoUpdateReportsEveryFaultAndRunsOn) {
    const int cycles = std::max(Setting("SFP_SOAK_CYCLES", 10), 4);
    const auto seed = static_cast<std::uint32_t>(Setting("SFP_SOAK_SEED", 1));
    const std::vector<Fault> plan = PlanCycles(cycles, seed);
    std::size_t at = 0;
    while (at < plan.size()) {
        // A session runs up to and with its lost connection.
        std::size_t end = at;
        while (end < plan.size() && plan[end] != Fault::LostConnection) {
            ++end;
        }
        end = std::min(end + 1, plan.size());
        const std::vector<Fault> session(plan.begin() + static_cast<std::ptrdiff_t>(at),
                                         plan.begin() + static_cast<std::ptrdiff_t>(end));
        StartSession(session);
        if (HasFatalFailure()) {
            return;
        }
        for (Fault fault : session) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", cycle " + std::to_string(at + 1) +
                         " of " + std::to_string(plan.size()) + ": " + Name(fault));
            MainPanel()->m_factorEdit.SetWindowText(fault == Fault::QueuedError ? kRefusedFactor
                                                                                : kGoodFactor);
            m_boxes.clear();
            m_timerDuringBox.clear();
            ASSERT_TRUE(NextCycle()) << "the timer did not run again";
            EXPECT_EQ(m_boxes, ExpectedBoxes(fault));
            if (fault == Fault::None || fault == Fault::SlowAnswer) {
                const std::string reading = MainPanel()->m_powerDisplay.GetText();
                EXPECT_TRUE(!reading.empty() && (reading[0] == '+' || reading[0] == '-'))
                    << "no reading shown: " << reading;
                EXPECT_EQ(MeasurementTook(kSlowAnswerMs), fault == Fault::SlowAnswer)
                    << "the slow answer was not slow, or another was";
            }
            for (bool running : m_timerDuringBox) {
                EXPECT_FALSE(running) << "the timer ran while a message showed";
            }
            ASSERT_TRUE(Frame()->HasTimer(kUpdateTimerId)) << "the timer was not started again";
            EXPECT_EQ(App().m_bMeasurementRunning, 0);
            EXPECT_EQ(App().WaitCursorCount(), 0);
            ++at;
        }
    }
}

} // namespace
