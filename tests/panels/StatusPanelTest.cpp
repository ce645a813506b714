/*
 * Runs the whole program against a configured instrument bus and checks the status panel from the
 * outside. A test may set up the bus, then calls Start, opens the panel through the menu and
 * clicks its buttons. It then compares the commands sent, the readout texts and the message boxes.
 * UseBus comes before Start wherever it is used, and the trace is cleared before the step under
 * test so that the commands compared belong to that step alone.
 */
#include "ProgramFixture.h"
#include "TableTest.h"
#include "app/MainFrame.h"
#include "controls/Palette.h"
#include "framework/DrawingSurface.h"
#include "framework/UserException.h"
#include "panels/Panels.h"
#include "panels/StatusPanelDlg.h"
#include "res/ResourceIds.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

namespace {

using sfp_test::PrintTo;

// The order counts, since the tests compare whole vectors. The first reply fills Pwr, Cal and
// Param, and the others fill the status byte, waiting for trigger and trigger event in turn.
const std::vector<std::string> kRefresh{"STAT:QUES:EVEN?", "*STB?", "STAT:OPER:COND?",
                                        "STAT:OPER:EVEN?"};

class StatusPanelTest : public ProgramTest {
protected:
    // Looks the panel up by its name in the program's list on every call. The dynamic_cast gives
    // null if the window found is of another class, which the expectation reports.
    CStatusPanelDlg& Panel() {
        CPanel* panel = FindPanel(App().m_panelList, "Status Panel");
        auto* window = panel != nullptr ? dynamic_cast<CStatusPanelDlg*>(panel->m_pWnd) : nullptr;
        EXPECT_NE(window, nullptr);
        return *window;
    }
    // Clearing the trace first drops the commands of start-up, so Commands() afterwards holds what
    // opening the panel sent.
    void ShowStatusPanel() {
        ClearTrace();
        Frame()->ChooseMenuItem(ID_STATUS_PANEL);
    }
    // The id must belong to a button, as the static_cast does not check it. click() runs the
    // connected handlers before it returns, so results can be compared straight away.
    void Press(unsigned id) {
        static_cast<QAbstractButton*>(Panel().GetDlgItem(id)->GetWidget())->click();
    }
    // Pwr, Cal, Param, status byte, waiting for trigger, trigger event.
    std::vector<std::string> Readouts() {
        CStatusPanelDlg& p = Panel();
        return {p.m_pPwr->GetText(),        p.m_pCal->GetText(),      p.m_pParam->GetText(),
                p.m_pStatusByte->GetText(), p.m_pWaitTrig->GetText(), p.m_pTrigEvent->GetText()};
    }
    // The reply is dropped; the measurement is made for what it leaves in the status registers. A
    // CUserException passes to the caller.
    void MeasureOnce() {
        CInstrument& instrument = *App().m_pInstrument;
        instrument.SendCommand("CAL:CSET:STAT ON");
        instrument.QueryString("MEAS:POW:AC? AUTO,DEF,+.5000000000E8");
    }
};

TEST_F(StatusPanelTest, ReadsTheStatusWhenShown) {
    Start();
    ShowStatusPanel();
    // One read of the questionable event register serves all three bits.
    EXPECT_EQ(Commands(), kRefresh);
    CStatusPanelDlg& panel = Panel();
    EXPECT_EQ(panel.m_pTitle->GetText(), "Status Panel");
    // The panel fills the frame's client area completely.
    EXPECT_EQ(Frame()->GetClientRect(), panel.GetClientRect());
    // The meter waits for a trigger from power-on; nothing is questionable yet.
    EXPECT_EQ(Readouts(), (std::vector<std::string>{"0", "0", "0", "0", "1", "1"}));
    // Opening the panel sends no SYST:ERR?, so the error number stays empty until its button is
    // pressed.
    EXPECT_EQ(panel.m_pErrNumber->GetText(), "");
}

TEST_F(StatusPanelTest, ReadoutsAreMadeWithTheirColoursAndFrames) {
    Start();
    ShowStatusPanel();
    CStatusPanelDlg& panel = Panel();
    // Invalidate marks the window for painting and UpdateWindow paints at once, so that the pixels
    // read below are current. The readouts are windows of their own and need the same treatment.
    panel.Invalidate();
    panel.UpdateWindow();
    for (CReadout* readout : {panel.m_pTitle, panel.m_pErrorGroup, panel.m_pPwr}) {
        readout->Invalidate();
        readout->UpdateWindow();
    }
    const CRect title = panel.m_pTitle->GetClientRect();
    // The mask leaves the 24 colour bits and ignores the top byte. Row 4 already shows the fill,
    // whereas column 2, sampled below, still lies in the frame.
    EXPECT_EQ(GetWindowPixel(panel.m_pTitle, title.Width() / 2, 4) & 0xFFFFFF,
              PaletteColor(PAL_TEAL) & 0xFFFFFF);
    // Sunken title, raised group panel: which colour lies at the top left.
    EXPECT_EQ(GetWindowPixel(panel.m_pTitle, 2, title.Height() / 2), PaletteColor(PAL_BTNSHADOW));
    EXPECT_EQ(GetWindowPixel(panel.m_pErrorGroup, 2, 10), PaletteColor(PAL_BTNHIGHLIGHT));
    EXPECT_EQ(GetWindowPixel(panel.m_pPwr, 4, 4), PaletteColor(PAL_WHITE));
    EXPECT_EQ(GetWindowPixel(&panel, 1, 1), PaletteColor(PAL_DKGRAY));
    EXPECT_EQ(panel.m_pPwr->m_pOwner, &panel);
}

struct ReadoutCase {
    const char* name;
    // A pointer to member lets one test body reach any readout of the panel, as panel.*c.readout.
    CReadout* CStatusPanelDlg::*readout;
    unsigned id;
    std::uint32_t fill;
    // True expects the highlight at the top left and the shadow at the bottom right; false expects
    // them swapped.
    bool raised;
};

// StatusPanelTest already brings in the test base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second such base.
class StatusReadouts : public StatusPanelTest, public ::testing::WithParamInterface<ReadoutCase> {};

// Each readout sits on its own control of the template, with its colours.
TEST_P(StatusReadouts, SitOnTheirControlsWithTheirColours) {
    const ReadoutCase& c = GetParam();
    Start();
    ShowStatusPanel();
    CStatusPanelDlg& panel = Panel();
    CReadout* readout = panel.*c.readout;
    // Stops here on null, since the lines below dereference the pointer.
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->GetDlgCtrlID(), c.id);
    EXPECT_EQ(readout->GetParent(), &panel);
    readout->Invalidate();
    readout->UpdateWindow();
    EXPECT_EQ(GetWindowPixel(readout, 4, 4) & 0xFFFFFF, PaletteColor(c.fill) & 0xFFFFFF);
    EXPECT_EQ(readout->m_frameTopLeft, PaletteColor(c.raised ? PAL_BTNHIGHLIGHT : PAL_BTNSHADOW));
    EXPECT_EQ(readout->m_frameBottomRight,
              PaletteColor(c.raised ? PAL_BTNSHADOW : PAL_BTNHIGHLIGHT));
    EXPECT_EQ(readout->m_pOwner, &panel);
}

// No row is looked up by its id, so the readout whose id is 0 is checked in the same way as the
// others.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusReadouts,
    ::testing::Values(
        ReadoutCase{"Title", &CStatusPanelDlg::m_pTitle, 1018, PAL_TEAL, false},
        ReadoutCase{"ErrorGroup", &CStatusPanelDlg::m_pErrorGroup, 1026, PAL_LTGRAY, true},
        ReadoutCase{"StatusGroup", &CStatusPanelDlg::m_pStatusGroup, 1024, PAL_LTGRAY, true},
        ReadoutCase{"BitsGroup", &CStatusPanelDlg::m_pBitsGroup, 1027, PAL_LTGRAY, true},
        ReadoutCase{"ErrorNumber", &CStatusPanelDlg::m_pErrNumber, 1016, PAL_WHITE, false},
        ReadoutCase{"ErrorMessage", &CStatusPanelDlg::m_pErrMessage, 1017, PAL_WHITE, false},
        ReadoutCase{"StatusByte", &CStatusPanelDlg::m_pStatusByte, 1022, PAL_WHITE, false},
        ReadoutCase{"WaitingForTrigger", &CStatusPanelDlg::m_pWaitTrig, 0, PAL_WHITE, false},
        ReadoutCase{"TriggerEvent", &CStatusPanelDlg::m_pTrigEvent, 1029, PAL_WHITE, false},
        ReadoutCase{"Pwr", &CStatusPanelDlg::m_pPwr, 1037, PAL_WHITE, false},
        ReadoutCase{"Cal", &CStatusPanelDlg::m_pCal, 1030, PAL_WHITE, false},
        ReadoutCase{"Param", &CStatusPanelDlg::m_pParam, 1031, PAL_WHITE, false}),
    sfp_test::RowName{});

struct BitCase {
    const char* name;
    // Pasted behind "scenario: " in the bus text, so it can be a plain name or a mapping in
    // braces.
    const char* scenario;
    // Chooses the action that sets the registers: CalibrateAll when true, one measurement when
    // false.
    bool calibrate;
    std::vector<std::string> readouts;
};

class StatusBits : public StatusPanelTest, public ::testing::WithParamInterface<BitCase> {};

TEST_P(StatusBits, FollowTheInstrumentsRegisters) {
    UseBus(std::string("resources:\n  - name: VXI0::24::INSTR\n    scenario: ") +
           GetParam().scenario + "\n");
    Start();
    // An action may fail by design in these rows. Catching the exception lets the test go on to
    // the panel, where the outcome is judged.
    try {
        if (GetParam().calibrate) {
            App().m_pInstrument->CalibrateAll();
        } else {
            MeasureOnce();
        }
    } catch (const CUserException&) {
        App().m_pInstrument->TakeLastStatus();
    }
    ShowStatusPanel();
    EXPECT_EQ(Readouts(), GetParam().readouts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusBits,
    ::testing::Values(
        BitCase{"OverRangeSetsPwr", "over-range", false, {"1", "0", "0", "0", "1", "1"}},
        BitCase{"FailedCalibrationSetsCal",
                "{preset: calibration-fails, calibration_time_ms: 10}",
                true,
                // and its error waits in the queue: bit 2 of the status byte
                {"0", "1", "0", "4", "1", "1"}},
        BitCase{
            "NormalMeasurementSetsNoneOfThem", "normal", false, {"0", "0", "0", "0", "1", "1"}}),
    sfp_test::RowName{});

// Entries come out oldest first: the unknown header gives -113, then CAL:RCF without its value
// gives -109. The third click finds the queue empty and shows 0 with "No error".
TEST_F(StatusPanelTest, ReadErrorQueueTakesOneEntryPerClick) {
    Start();
    for (const char* bad : {"BOGUS", "CAL:RCF"}) {
        try {
            App().m_pInstrument->SendCommand(bad);
        } catch (const CUserException&) {
            App().m_pInstrument->TakeLastStatus();
        }
    }
    ShowStatusPanel();
    const std::vector<std::pair<std::string, std::string>> expected{
        {"-113", "Undefined header"}, {"-109", "Missing parameter"}, {"0", "No error"}};
    for (const auto& [number, message] : expected) {
        // Cleared for each click, so the comparison below proves that one click sends one query
        // and no refresh.
        ClearTrace();
        Press(IDC_READ_ERROR_QUEUE);
        EXPECT_EQ(Commands(), std::vector<std::string>{"SYST:ERR?"});
        EXPECT_EQ(Panel().m_pErrNumber->GetText(), number);
        EXPECT_EQ(Panel().m_pErrMessage->GetText(), message);
    }
    // Errors fetched from the queue appear in the panel's fields and open no message box.
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(StatusPanelTest, ClearStatusClearsThenRefreshes) {
    UseBus("resources:\n  - name: VXI0::24::INSTR\n    scenario: over-range\n");
    Start();
    MeasureOnce();
    ShowStatusPanel();
    // Makes sure Pwr, the first readout, is set beforehand; otherwise the 0 expected after the
    // clear would prove nothing.
    EXPECT_EQ(Readouts().front(), "1");
    ClearTrace();
    Press(IDC_CLEAR_STATUS);
    std::vector<std::string> expected{"*CLS"};
    expected.insert(expected.end(), kRefresh.begin(), kRefresh.end());
    EXPECT_EQ(Commands(), expected);
    // *CLS empties the event registers, so Pwr and the trigger event fall to 0. Waiting for
    // trigger is read from a condition register, which *CLS leaves alone, and stays 1.
    EXPECT_EQ(Readouts(), (std::vector<std::string>{"0", "0", "0", "0", "1", "0"}));
}

TEST_F(StatusPanelTest, ReadStatusRefreshesAndOpcChangesNothing) {
    Start();
    ShowStatusPanel();
    ClearTrace();
    Press(IDC_READ_STATUS);
    EXPECT_EQ(Commands(), kRefresh);
    const std::vector<std::string> before = Readouts();
    ClearTrace();
    Press(IDC_OPC_QUERY);
    EXPECT_EQ(Commands(), std::vector<std::string>{"*OPC?"});
    EXPECT_EQ(Readouts(), before);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(StatusPanelTest, FailureInTheMiddleKeepsTheLaterReadouts) {
    // With "after: 1" the first *STB?, sent when the panel opens, is answered, and the second,
    // sent by the button, is dropped.
    UseBus(R"(resources:
  - name: VXI0::24::INSTR
    scenario:
      faults:
        - {match: "*STB?", after: 1, action: drop}
)");
    Start();
    ShowStatusPanel();
    CStatusPanelDlg& panel = Panel();
    // Marks all six readouts with a text no register yields, so an untouched one can be told from
    // one rewritten with 0.
    for (CReadout* readout : {panel.m_pPwr, panel.m_pCal, panel.m_pParam, panel.m_pStatusByte,
                              panel.m_pWaitTrig, panel.m_pTrigEvent}) {
        readout->SetText("x");
    }
    Press(IDC_READ_STATUS);
    // The first reply has already set Pwr, Cal and Param when *STB? fails. The refresh ends there,
    // and the last three keep their mark.
    EXPECT_EQ(Readouts(), (std::vector<std::string>{"0", "0", "0", "x", "x", "x"}));
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Connection to the instrument lost (VI_ERROR_CONN_LOST)"});
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

struct FailingButtonCase {
    const char* name;
    // The command the bus drops. None of them belongs to the refresh, so the panel opens normally
    // and the fault strikes at the click.
    const char* match;
    unsigned button;
    bool refreshes;
};

class FailingButton : public StatusPanelTest,
                      public ::testing::WithParamInterface<FailingButtonCase> {};

// Each button's failure is told; nothing on the panel changes.
TEST_P(FailingButton, IsReportedAndLeavesTheReadouts) {
    UseBus(std::string("resources:\n  - name: VXI0::24::INSTR\n    scenario:\n      faults:\n"
                       "        - {match: \"") +
           GetParam().match + "\", action: drop}\n");
    Start();
    ShowStatusPanel();
    // Marker texts show that a failed click writes neither field, not even an empty text.
    Panel().m_pErrNumber->SetText("n");
    Panel().m_pErrMessage->SetText("m");
    const std::vector<std::string> before = Readouts();
    ClearTrace();
    Press(GetParam().button);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Connection to the instrument lost (VI_ERROR_CONN_LOST)"});
    EXPECT_EQ(Readouts(), before);
    EXPECT_EQ(Panel().m_pErrNumber->GetText(), "n");
    EXPECT_EQ(Panel().m_pErrMessage->GetText(), "m");
    // A failed clear skips its refresh.
    EXPECT_EQ(Commands().size(), 1u);
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailingButton,
    ::testing::Values(FailingButtonCase{"ReadErrorQueue", "SYST:ERR?", IDC_READ_ERROR_QUEUE, false},
                      FailingButtonCase{"ClearStatus", "*CLS", IDC_CLEAR_STATUS, false},
                      FailingButtonCase{"OpcQuery", "*OPC?", IDC_OPC_QUERY, false}),
    sfp_test::RowName{});

TEST_F(StatusPanelTest, NonLivePanelShowsZeros) {
    // Set before Start, so the program comes up without a VISA library and the panel is not live.
    ScopedEnvironment noVisa("SFP_VISA_LIBRARY", "/nonexistent/libvisa.so");
    Start();
    ShowStatusPanel();
    EXPECT_EQ(Readouts(), (std::vector<std::string>(6, "0")));
    Press(IDC_READ_ERROR_QUEUE);
    // Without an instrument the button gives 0 and an empty message, unlike the "No error" that a
    // live instrument returns for an empty queue.
    EXPECT_EQ(Panel().m_pErrNumber->GetText(), "0");
    EXPECT_EQ(Panel().m_pErrMessage->GetText(), "");
}

TEST_F(StatusPanelTest, TimerNeverRefreshesIt) {
    Start();
    ShowStatusPanel();
    Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
    // Cleared after the menu choice, so just the commands sent while the events are pumped count.
    ClearTrace();
    Pump(400);
    EXPECT_TRUE(Commands().empty());
}

} // namespace
