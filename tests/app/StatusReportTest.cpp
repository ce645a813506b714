#include "ProgramFixture.h"
#include "app/MainFrame.h"
#include "framework/UserException.h"
#include "visa/vlm7203api.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kTwoPowerOnErrors = R"(resources:
  - name: VXI0::24::INSTR
    slot: 5
    scenario:
      power_on_errors:
        - {number: -330, message: "Self-test failed"}
        - {number: -315, message: "Configuration memory lost"}
)";

class StatusReport : public ProgramTest {
protected:
    // Records, with each message box, whether the update timer was running.
    void WatchTimer() {
        SetMessageBoxSeam([this](const std::string& text, const std::string&) {
            m_events.push_back("box: " + text);
            m_timerDuringBox.push_back(Frame()->HasTimer(kUpdateTimerId));
        });
    }
    std::vector<bool> m_timerDuringBox;
};

// Queues an instrument error by sending what the instrument cannot parse.
void SendBadCommand(CInstrument& instrument, const char* command) {
    try {
        instrument.SendCommand(command);
        ADD_FAILURE() << command << " was accepted";
    } catch (const CUserException&) {
        EXPECT_EQ(instrument.TakeLastStatus(), STATUS_INSTR_ERROR);
    }
}

TEST_F(StatusReport, ShowsEachQueuedErrorAfterABeepAndNoneForTheEnd) {
    Start();
    ASSERT_EQ(App().m_pInstrument->IsLive(), 1);
    SendBadCommand(*App().m_pInstrument, "BOGUS");
    SendBadCommand(*App().m_pInstrument, "CAL:RCF");
    m_events.clear();
    WatchTimer();
    ReportInstrumentStatus(STATUS_INSTR_ERROR);
    EXPECT_EQ(m_events, (std::vector<std::string>{
                            "beep", "box: Instrument reports error: Undefined header", "beep",
                            "box: Instrument reports error: Missing parameter"}));
    EXPECT_EQ(m_timerDuringBox, (std::vector<bool>{false, false}));
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

TEST_F(StatusReport, PowerOnErrorsAreShownWhenThePanelFirstAsks) {
    UseBus(kTwoPowerOnErrors);
    Start();
    EXPECT_EQ(m_events, (std::vector<std::string>{
                            "beep", "box: Instrument reports error: Self-test failed", "beep",
                            "box: Instrument reports error: Configuration memory lost"}));
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

TEST_F(StatusReport, TimerRunsAgainWhenTheErrorQueueCannotBeRead) {
    UseBus(R"(resources:
  - name: VXI0::24::INSTR
    scenario:
      power_on_errors:
        - {number: -330, message: "Self-test failed"}
        - {number: -315, message: "Configuration memory lost"}
      faults:
        - {match: "SYST:ERR?", after: 1, times: 1, action: drop}
)");
    Start();
    // The report ends at the entry that could not be read.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Instrument reports error: Self-test failed"});
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

struct ReportCase {
    const char* name;
    bool live;
    ViStatus status;
    std::vector<std::string> boxes;
};

class StatusReportTable : public StatusReport, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(StatusReportTable, ShowsItsMessageAndRestartsTheTimer) {
    const ReportCase& c = GetParam();
    std::optional<ScopedEnvironment> noVisa;
    if (!c.live) {
        noVisa.emplace("SFP_VISA_LIBRARY", "/nonexistent/libvisa.so");
    }
    Start();
    ASSERT_EQ(App().m_pInstrument->IsLive() != 0, c.live);
    m_events.clear();
    WatchTimer();
    ReportInstrumentStatus(c.status);
    EXPECT_EQ(Boxes(), c.boxes);
    for (bool running : m_timerDuringBox) {
        EXPECT_FALSE(running);
    }
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusReportTable,
    ::testing::Values(
        ReportCase{"NonLiveInstrumentErrorShowsNothing", false, STATUS_INSTR_ERROR, {}},
        ReportCase{"NonLiveTimeOut", false, VI_ERROR_TMO, {"Time Out !"}},
        ReportCase{"NonLiveOtherCodeShowsNothing", false, VI_ERROR_IO, {}},
        ReportCase{"LiveBusyShowsNothing", true, STATUS_BUSY, {}},
        ReportCase{"LiveTimeOut", true, VI_ERROR_TMO, {"Time Out !"}},
        ReportCase{"LiveEmptyErrorQueueShowsNothing", true, STATUS_INSTR_ERROR, {}},
        ReportCase{"LiveDriverCodeShowsItsText",
                   true,
                   VI_ERROR_IO,
                   {"I/O error while talking to the instrument (VI_ERROR_IO)"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
