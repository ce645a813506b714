/*
 * Checks what the user sees when a status is reported, and that the update timer stands still
 * while a message box is open and runs again afterwards. Most tests start the program, empty the
 * recorded events, call ReportInstrumentStatus and compare the boxes. Errors come from three
 * sources: bad commands sent to the simulated instrument, errors scripted in the bus description,
 * or a ScriptedInstrument put in place of the real one. Errors present at power-on are reported
 * during Start itself, so hooks for them must be set before it.
 */
#include "ProgramFixture.h"
#include "app/MainFrame.h"
#include "framework/UserException.h"
#include "res/ResourceIds.h"
#include "visa/vlm7203api.h"

#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The error queue already holds two entries when the program first reads it.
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
        // Replaces the fixture's own hook, so the box is recorded here as well. Frame() is used
        // inside, so this is for boxes that appear after Start has made the frame.
        SetMessageBoxSeam([this](const std::string& text, const std::string&) {
            m_events.push_back("box: " + text);
            m_timerDuringBox.push_back(Frame()->HasTimer(kUpdateTimerId));
        });
    }
    // One entry for each box, in order; empty when nothing was shown.
    std::vector<bool> m_timerDuringBox;
};

// Queues an instrument error by sending what the instrument cannot parse.
void SendBadCommand(CInstrument& instrument, const char* command) {
    try {
        instrument.SendCommand(command);
        ADD_FAILURE() << command << " was accepted";
    } catch (const CUserException&) {
        // Confirms that the exception came from an error reported by the instrument, not from a
        // failed transfer. The error itself stays queued there for the report.
        EXPECT_EQ(instrument.TakeLastStatus(), STATUS_INSTR_ERROR);
    }
}

TEST_F(StatusReport, ShowsEachQueuedErrorAfterABeepAndNoneForTheEnd) {
    Start();
    ASSERT_EQ(App().m_pInstrument->IsLive(), 1);
    SendBadCommand(*App().m_pInstrument, "BOGUS");
    SendBadCommand(*App().m_pInstrument, "CAL:RCF");
    // Removes what starting and the two commands recorded, so that the comparison below sees the
    // report alone.
    m_events.clear();
    WatchTimer();
    ReportInstrumentStatus(STATUS_INSTR_ERROR);
    // Two errors give two beeps and two boxes, oldest first. The "no error" answer that ends the
    // queue gives neither.
    EXPECT_EQ(m_events, (std::vector<std::string>{
                            "beep", "box: Instrument reports error: Undefined header", "beep",
                            "box: Instrument reports error: Missing parameter"}));
    EXPECT_EQ(m_timerDuringBox, (std::vector<bool>{false, false}));
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

TEST_F(StatusReport, PowerOnErrorsAreShownWhenThePanelFirstAsks) {
    UseBus(kTwoPowerOnErrors);
    std::vector<int> waitCursor;
    // Set before Start, because the boxes appear while Start is still running.
    SetMessageBoxSeam([&](const std::string& text, const std::string&) {
        m_events.push_back("box: " + text);
        waitCursor.push_back(App().WaitCursorCount());
    });
    Start();
    EXPECT_EQ(m_events, (std::vector<std::string>{
                            "beep", "box: Instrument reports error: Self-test failed", "beep",
                            "box: Instrument reports error: Configuration memory lost"}));
    // The main panel is made under start-up's own wait cursor, which is
    // still on after the session opening has ended its own.
    EXPECT_EQ(waitCursor, (std::vector<int>{1, 1}));
    EXPECT_EQ(App().WaitCursorCount(), 0);
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

TEST_F(StatusReport, TimerRunsAgainWhenTheErrorQueueCannotBeRead) {
    // With after: 1 and times: 1 the first SYST:ERR? is answered and the second gets no answer, so
    // one of the two errors is read.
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

// An instrument whose error queue and status text the test gives.
class ScriptedInstrument : public CNonLiveInstrument {
public:
    // Hands out the oldest entry and removes it; an empty queue gives number 0, which ends the
    // report. The text is kept in m_result so that the returned pointer outlives the call, but the
    // next call overwrites it.
    const char* ReadErrorQueue(std::int32_t* pNumber) override {
        *pNumber = 0;
        m_result = "No error";
        if (!m_queue.empty()) {
            *pNumber = m_queue.front().first;
            m_result = m_queue.front().second;
            m_queue.erase(m_queue.begin());
        }
        return m_result.c_str();
    }
    // The status is ignored: each code gets the text that the test has set.
    const char* StatusText(ViStatus) override { return m_statusText; }

    std::vector<std::pair<std::int32_t, std::string>> m_queue;
    const char* m_statusText = nullptr;
};

TEST_F(StatusReport, DeviceErrorsWithPositiveNumbersAreShownToo) {
    Start();
    auto* scripted = &ReplaceInstrument<ScriptedInstrument>();
    // One positive and one negative number: the queue ends at number 0, not at the first number
    // that is not negative.
    scripted->m_queue = {{201, "Sensor not zeroed"}, {-113, "Undefined header"}};
    m_events.clear();
    ReportInstrumentStatus(STATUS_INSTR_ERROR);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Instrument reports error: Sensor not zeroed",
                                                 "Instrument reports error: Undefined header"}));
}

TEST_F(StatusReport, AnEmptyStatusTextIsShownAsItIs) {
    Start();
    auto* scripted = &ReplaceInstrument<ScriptedInstrument>();
    // An empty text is not the same as no text: it still brings up a box, with nothing in it.
    scripted->m_statusText = "";
    m_events.clear();
    ReportInstrumentStatus(VI_ERROR_IO);
    EXPECT_EQ(Boxes(), std::vector<std::string>{""});
}

// The period starts afresh when a report ends: Auto Update measures again
// one period later, not at some other pace.
TEST_F(StatusReport, TimerRunsAgainAtItsPeriod) {
    Start();
    Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
    // A busy status shows no box but still stops and restarts the timer, which is the part
    // measured here.
    ReportInstrumentStatus(STATUS_BUSY);
    // Commands sent earlier are dropped, so that the wait below cannot be satisfied by an old
    // measurement.
    ClearTrace();
    QElapsedTimer clock;
    clock.start();
    const auto measured = [&] {
        const std::vector<std::string> commands = Commands();
        // This command is taken as the sign that a measurement was made.
        return std::find(commands.begin(), commands.end(), "UNIT:POW W") != commands.end();
    };
    ASSERT_TRUE(PumpUntil(measured, 2000));
    // The wait allows 2000 ms so that a slow timer fails here, with its time shown. Two periods
    // leave room for delays in the event loop.
    EXPECT_LE(clock.elapsed(), 2 * kUpdateTimerMs);
}

struct ReportCase {
    const char* name;
    bool live;
    ViStatus status;
    std::vector<std::string> boxes;
};

// Builds on StatusReport for its timer watch and adds the table's rows.
class StatusReportTable : public StatusReport, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(StatusReportTable, ShowsItsMessageAndRestartsTheTimer) {
    const ReportCase& c = GetParam();
    std::optional<ScopedEnvironment> noVisa;
    if (!c.live) {
        // Without a VISA library Start ends with a non-live instrument. Its message box is removed
        // by the clear below.
        noVisa.emplace("SFP_VISA_LIBRARY", "/nonexistent/libvisa.so");
    }
    Start();
    ASSERT_EQ(App().m_pInstrument->IsLive() != 0, c.live);
    m_events.clear();
    WatchTimer();
    ReportInstrumentStatus(c.status);
    EXPECT_EQ(Boxes(), c.boxes);
    // In rows without a box this loop has nothing to check; the timer test after it still applies.
    for (bool running : m_timerDuringBox) {
        EXPECT_FALSE(running);
    }
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

// The same code can differ by instrument: VI_ERROR_IO shows its text when live and nothing when
// not, while a time-out shows the same box in both cases.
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
