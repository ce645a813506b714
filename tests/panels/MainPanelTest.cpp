/*
 * Drives the main panel inside the running program, mostly through real mouse events, and checks
 * the instrument commands, the driver time-outs, the message boxes and the state of the controls.
 * Start brings up the program with its panel; ClearTrace then drops what was noted so far, so that
 * Commands shows just what the next action sent. UseBus, where a test needs it, comes before Start
 * and describes the instrument and its faults. Other tests swap in a CNonLiveInstrument subclass
 * after Start, to dictate an answer or to look at the program in the middle of a call. Choosing
 * ID_MAIN_PANEL again repeats the panel's set-up with the instrument then in place.
 */
#include "GuiFixtures.h"
#include "ProgramFixture.h"
#include "TableTest.h"
#include "app/MainFrame.h"
#include "controls/Palette.h"
#include "framework/DrawingSurface.h"
#include "framework/UserException.h"
#include "instrument/Instrument.h"
#include "panels/MainPanelDlg.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using sfp_test::PrintTo;

class MainPanelTest : public ProgramTest {
protected:
    // Looks the window up anew on each call, so it also gives the right one after the menu item
    // has run the set-up again.
    CMainPanelDlg& Panel() {
        CPanel* panel = FindPanel(App().m_panelList, "Main Panel");
        auto* window = panel != nullptr ? dynamic_cast<CMainPanelDlg*>(panel->m_pWnd) : nullptr;
        EXPECT_NE(window, nullptr);
        return *window;
    }
    // A click on a control, with real mouse events.
    void Click(CWindow& control) {
        QWidget* widget = control.GetWidget();
        const QPoint centre = widget->rect().center();
        SendMouse(widget, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        SendMouse(widget, QEvent::MouseButtonRelease, centre, Qt::NoButton);
    }
    // Sends the order Qt uses for a double click: a normal press and release, then a double-click
    // event in place of the second press. The control therefore sees a complete single click
    // first.
    void DoubleClick(CWindow& control) {
        QWidget* widget = control.GetWidget();
        const QPoint centre = widget->rect().center();
        SendMouse(widget, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        SendMouse(widget, QEvent::MouseButtonRelease, centre, Qt::NoButton);
        SendMouse(widget, QEvent::MouseButtonDblClick, centre, Qt::LeftButton);
        SendMouse(widget, QEvent::MouseButtonRelease, centre, Qt::NoButton);
        Pump(20); // the switch posts its double click to the panel
    }
    void ChooseDataTable() {
        auto* radio = Panel().GetDlgItem(IDC_DATA_TABLE);
        // click() acts like a user's click and emits the button's signals, so the panel's handler
        // runs; just setting the checked state would not do the same.
        static_cast<QAbstractButton*>(radio->GetWidget())->click();
    }
    void ChooseSingle() {
        auto* radio = Panel().GetDlgItem(IDC_SINGLE);
        static_cast<QAbstractButton*>(radio->GetWidget())->click();
    }
    // Clicking the power display starts a measurement, which has finished when the click returns.
    // The result holds the commands of that one measurement, in order.
    std::vector<std::string> MeasureOnce() {
        ClearTrace();
        Click(Panel().m_powerDisplay);
        return Commands();
    }
};

TEST_F(MainPanelTest, MakingThePanelSetsTheInstrumentUp) {
    Start();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"OUTP:ROSC?", "MEM:CAT?"}));
    EXPECT_EQ(DriverTimeouts(), (std::vector<std::string>{"12000", "20000"}));
    CMainPanelDlg& panel = Panel();
    EXPECT_EQ(panel.m_tableCombo.GetCount(), 3);
    // The list keeps the blanks around the table names.
    EXPECT_EQ(panel.m_tableCombo.GetLBText(0), " TBL100PCT");
    EXPECT_EQ(panel.m_tableCombo.GetLBText(2), " MW_SENSOR ");
    EXPECT_EQ(panel.m_tableCombo.GetCurSel(), 0);
    EXPECT_FALSE(panel.m_tableCombo.IsWindowEnabled());
    EXPECT_EQ(panel.m_freqEdit.GetWindowText(), "50MHz");
    EXPECT_EQ(panel.m_factorEdit.GetWindowText(), "100");
    // Single is the method chosen at the start, which is why the table list above is disabled.
    EXPECT_EQ(panel.GetCheckedRadioButton(IDC_SINGLE, IDC_DATA_TABLE), IDC_SINGLE);
    EXPECT_EQ(panel.m_powerDisplay.GetText(), "0");
    EXPECT_EQ(panel.m_unitDisplay.GetText(), "W");
    EXPECT_EQ(panel.m_slotReadout.GetText(), "5");
    EXPECT_TRUE(panel.m_slotReadout.IsWindowVisible());
    EXPECT_EQ(panel.m_addressReadout.GetText(), "VXI0::24");
    EXPECT_EQ(panel.m_roscSwitch.m_state, 0);
    ASSERT_NE(panel.m_pLamp, nullptr);
    EXPECT_EQ(panel.m_pLamp->m_lampColor, 0x0000FF00u);
    EXPECT_EQ(panel.m_pLamp->m_backColor, 0x00C0C0C0u);
    // The header is raised: light at the top left.
    EXPECT_EQ(panel.m_headerPanel.m_frameTopLeft, PaletteColor(PAL_BTNHIGHLIGHT));
}

TEST_F(MainPanelTest, OscillatorThatIsOnShowsTheSwitchOn) {
    Start();
    // Sent straight to the instrument, so the switch knows nothing of it. The set-up run by the
    // menu item has to ask "OUTP:ROSC?" to find out.
    App().m_pInstrument->SendCommand("OUTP:ROSC ON");
    Frame()->ChooseMenuItem(ID_MAIN_PANEL);
    EXPECT_EQ(Panel().m_roscSwitch.m_state, 1);
}

struct SetUpFailureCase {
    const char* name;
    // The query at which the connection drops.
    const char* failing;
    int state;
    // Whether the set-up gets as far as asking for the catalogue. It asks for the oscillator
    // first, so a failure there leaves the catalogue out.
    bool catalogueAsked;
};

class SetUpFailure : public MainPanelTest,
                     public ::testing::WithParamInterface<SetUpFailureCase> {};

// The set-up stops at the failing step; the window is still made.
TEST_P(SetUpFailure, KeepsWhatWasSetSoFar) {
    const SetUpFailureCase& c = GetParam();
    // With "after: 1" the query made during Start still succeeds, and the fault strikes when the
    // menu item repeats the set-up.
    UseBus(std::string("resources:\n  - name: VXI0::24::INSTR\n    scenario:\n      faults:\n"
                       "        - {match: \"") +
           c.failing + "\", after: 1, action: drop}\n");
    Start();
    // Turned on so that the rows can be told apart: a switch at 1 was read from the instrument, a
    // switch at 0 means the query failed first.
    App().m_pInstrument->SendCommand("OUTP:ROSC ON");
    ClearTrace();
    Frame()->ChooseMenuItem(ID_MAIN_PANEL);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Connection to the instrument lost (VI_ERROR_CONN_LOST)"});
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "MEM:CAT?"), c.catalogueAsked ? 1 : 0);
    CMainPanelDlg& panel = Panel();
    EXPECT_EQ(panel.m_roscSwitch.m_state, c.state);
    // Start's set-up had filled the list, so the count of 0 shows that nothing of the earlier
    // catalogue is carried over.
    EXPECT_EQ(panel.m_tableCombo.GetCount(), 0);
    EXPECT_EQ(panel.m_tableCombo.GetWindowText(), "");
    // The frequency and the method have their defaults in both rows, so they do not depend on the
    // queries succeeding.
    EXPECT_EQ(panel.m_freqEdit.GetWindowText(), "50MHz");
    EXPECT_EQ(panel.GetCheckedRadioButton(IDC_SINGLE, IDC_DATA_TABLE), IDC_SINGLE);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetUpFailure,
    ::testing::Values(SetUpFailureCase{"OscillatorQueryLeavesTheSwitchOff", "OUTP:ROSC?", 0, false},
                      SetUpFailureCase{"CatalogueKeepsTheSwitchAsRead", "MEM:CAT?", 1, true}),
    sfp_test::RowName{});

// An instrument that gives the test's answer to "OUTP:ROSC?".
class RoscAnswer : public CNonLiveInstrument {
public:
    explicit RoscAnswer(const char* answer) : m_answer(answer) {}
    const char* QueryString(const char* query) override {
        if (std::string(query) == "OUTP:ROSC?") {
            // Copied to the inherited member, so the returned pointer stays valid after this call
            // ends.
            m_result = m_answer;
            return m_result.c_str();
        }
        return CNonLiveInstrument::QueryString(query);
    }
    std::string m_answer;
};

struct RoscCase {
    const char* name;
    const char* answer;
    int state;
};

class OscillatorAnswer : public MainPanelTest, public ::testing::WithParamInterface<RoscCase> {};

// Only the answer's first character counts.
TEST_P(OscillatorAnswer, SetsTheSwitchByItsFirstCharacter) {
    Start();
    // Put in place after Start, so the set-up has to run again below before the panel sees this
    // answer.
    ReplaceInstrument<RoscAnswer>(GetParam().answer);
    Frame()->ChooseMenuItem(ID_MAIN_PANEL);
    EXPECT_EQ(Panel().m_roscSwitch.m_state, GetParam().state);
}

// "10" counts as on because nothing after the first character is looked at, and " 1" counts as off
// because leading blanks are not skipped. An empty answer gives off as well.
INSTANTIATE_TEST_SUITE_P(Table, OscillatorAnswer,
                         ::testing::Values(RoscCase{"OneWithLineEnd", "1\n", 1},
                                           RoscCase{"OneAlone", "1", 1},
                                           RoscCase{"OneFollowedByMore", "10\n", 1},
                                           RoscCase{"Zero", "0\n", 0}, RoscCase{"Empty", "", 0},
                                           RoscCase{"BlankFirst", " 1\n", 0}),
                         sfp_test::RowName{});

// The order matters to the instrument: method and factor first, then the unit, then the query.
// "50MHz" becomes .5000000000E8, that is 0.5 times 10 to the 8th, or 50,000,000.
TEST_F(MainPanelTest, SingleMeasurementSendsFactorUnitAndQuery) {
    Start();
    EXPECT_EQ(MeasureOnce(),
              (std::vector<std::string>{"CAL:CSET:STAT OFF", "CAL:RCF 100", "UNIT:POW W",
                                        "MEAS:POW:AC? AUTO,DEF, .5000000000E8"}));
    std::string reading = AnswerTo("MEAS:POW:AC? AUTO,DEF, .5000000000E8");
    ASSERT_GE(reading.size(), 3u);
    // The trace writes the line end as a backslash and an n, two characters, which are cut off
    // before the comparison with the display.
    ASSERT_EQ(reading.substr(reading.size() - 2), "\\n");
    reading.resize(reading.size() - 2);
    EXPECT_EQ(Panel().m_powerDisplay.GetText(), reading);
    EXPECT_EQ(App().WaitCursorCount(), 0);
    EXPECT_EQ(App().m_bMeasurementRunning, 0);
    EXPECT_EQ(App().m_bWaiting, 0);
}

TEST_F(MainPanelTest, MeasurementHoldsTheMouseAndTheWaitCursorWhileItRuns) {
    Start();
    // -1 is a value the program does not produce here, so a message box that did not appear cannot
    // be mistaken for a count of 0.
    int waitCursor = -1;
    int waiting = -1;
    CWindow* capture = nullptr;
    int running = -1;
    // Seen from inside the measurement: a message box of its failure
    // comes only after all three are released.
    Panel().m_factorEdit.SetWindowText("BAD");
    SetMessageBoxSeam([&](const std::string&, const std::string&) {
        waitCursor = App().WaitCursorCount();
        waiting = App().m_bWaiting;
        capture = CWindow::GetCapture();
        running = App().m_bMeasurementRunning;
    });
    Click(Panel().m_powerDisplay);
    EXPECT_EQ(waitCursor, 0);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(capture, nullptr);
    // The running flag is still set while the box is up: it is cleared after the failure has been
    // told, later than the mouse, the wait flag and the wait cursor.
    EXPECT_EQ(running, 1);
}

// Notes how the panel holds the user while the instrument measures or
// calibrates.
class WatchingHold : public CNonLiveInstrument {
public:
    struct Seen {
        int waitCursor = -1;
        int waiting = -1;
        CWindow* capture = nullptr;
    };
    // "UNIT:POW W" is sent once in each measurement, whichever method is chosen, so it gives one
    // note per measurement, taken while the measurement is under way.
    void SendCommand(const char* command) override {
        if (std::string(command) == "UNIT:POW W") {
            Note();
        }
        CNonLiveInstrument::SendCommand(command);
    }
    void CalibrateAll() override {
        Note();
        CNonLiveInstrument::CalibrateAll();
    }
    void Note() {
        // Fetched through the global function because an instrument has no access to the test
        // fixture.
        CSfpApp& app = SfpApp();
        m_seen.push_back({app.WaitCursorCount(), app.m_bWaiting, CWindow::GetCapture()});
    }
    std::vector<Seen> m_seen;
};

enum class LongCall { Measurement, AutoUpdateMeasurement, Calibration };

struct HoldCase {
    const char* name;
    LongCall call;
    // Whether the mouse, the wait flag and the wait cursor are expected to be held during the
    // call.
    bool held;
};

class HoldingTheUser : public MainPanelTest, public ::testing::WithParamInterface<HoldCase> {};

// A measurement the user asked for and a calibration hold the mouse, the wait
// flag and the wait cursor; an Auto Update measurement holds none of them.
TEST_P(HoldingTheUser, WhileTheInstrumentWorks) {
    Start();
    // Keeps the concrete type, as the program sees just a CInstrument and the notes are not part
    // of that interface.
    auto* watching = &ReplaceInstrument<WatchingHold>();
    switch (GetParam().call) {
    case LongCall::Measurement:
        Click(Panel().m_powerDisplay);
        break;
    case LongCall::AutoUpdateMeasurement:
        Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
        // Auto Update measures from a timer, so the event loop has to run until the first note
        // arrives, for 2000 ms at the longest. The second choice of the menu item turns it off
        // again, so that no further measurement falls into the checks below.
        ASSERT_TRUE(PumpUntil([&] { return !watching->m_seen.empty(); }, 2000));
        Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
        break;
    case LongCall::Calibration:
        Click(Panel().m_calibrateButton);
        break;
    }
    ASSERT_FALSE(watching->m_seen.empty());
    const WatchingHold::Seen& seen = watching->m_seen.front();
    const bool held = GetParam().held;
    EXPECT_EQ(seen.waitCursor, held ? 1 : 0);
    EXPECT_EQ(seen.waiting, held ? 1 : 0);
    // The mouse is captured by the panel itself and not by the control that was clicked.
    EXPECT_EQ(seen.capture, held ? &Panel() : nullptr);
    EXPECT_EQ(App().WaitCursorCount(), 0);
    EXPECT_EQ(App().m_bWaiting, 0);
    EXPECT_EQ(CWindow::GetCapture(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, HoldingTheUser,
                         ::testing::Values(HoldCase{"Measurement", LongCall::Measurement, true},
                                           HoldCase{"AutoUpdateMeasurement",
                                                    LongCall::AutoUpdateMeasurement, false},
                                           HoldCase{"Calibration", LongCall::Calibration, true}),
                         sfp_test::RowName{});

// The wait cursor is counted: a failed measurement ends its own, no more.
TEST_F(MainPanelTest, FailedMeasurementEndsOnlyItsOwnWaitCursor) {
    Start();
    Panel().m_factorEdit.SetWindowText("ABC");
    // Sets the count to 1 before the measurement. The measurement raises it to 2 and must bring it
    // back to 1; setting it to 0 on failure would take away a wait cursor that belongs to someone
    // else.
    App().BeginWaitCursor();
    Click(Panel().m_powerDisplay);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(App().WaitCursorCount(), 1);
    App().EndWaitCursor();
}

TEST_F(MainPanelTest, FrequencyTextBuildsTheQuery) {
    Start();
    Panel().m_freqEdit.SetWindowText("1.5GHz");
    const std::vector<std::string> commands = MeasureOnce();
    ASSERT_FALSE(commands.empty());
    // 1.5GHz is 1,500,000,000, written as .15 times 10 to the 10th.
    EXPECT_EQ(commands.back(), "MEAS:POW:AC? AUTO,DEF, .1500000000E10");
}

TEST_F(MainPanelTest, EmptyFactorSendsTheCommandWithItsBlank) {
    Start();
    Panel().m_factorEdit.SetWindowText("");
    const std::vector<std::string> commands = MeasureOnce();
    ASSERT_GE(commands.size(), 2u);
    // The factor is the second command, after "CAL:CSET:STAT OFF". An empty entry is passed on as
    // it is, and judging it is left to the instrument.
    EXPECT_EQ(commands[1], "CAL:RCF ");
}

TEST_F(MainPanelTest, DataTableSelectsTheTableOnlyWhenItDiffers) {
    Start();
    ChooseDataTable();
    // The instrument has the first table selected already.
    EXPECT_EQ(MeasureOnce(), (std::vector<std::string>{"MEM:SEL?", "CAL:CSET:STAT ON", "UNIT:POW W",
                                                       "MEAS:POW:AC? AUTO,DEF, .5000000000E8"}));
    // Picking another table adds one command, "MEM:SEL", between the query for the current table
    // and the rest. The next measurement finds the names equal and leaves it out again, so the
    // second command is then "CAL:CSET:STAT ON".
    Panel().m_tableCombo.SetCurSel(1);
    EXPECT_EQ(MeasureOnce(),
              (std::vector<std::string>{"MEM:SEL?", "MEM:SEL \"HF_SENSOR\"", "CAL:CSET:STAT ON",
                                        "UNIT:POW W", "MEAS:POW:AC? AUTO,DEF, .5000000000E8"}));
    EXPECT_EQ(MeasureOnce().at(1), "CAL:CSET:STAT ON");
    // The comparison is case-sensitive: a name in other letters is sent again.
    Panel().m_tableCombo.SetWindowText("hf_sensor");
    EXPECT_EQ(MeasureOnce().at(1), "MEM:SEL \"hf_sensor\"");
}

// A quote inside the name is doubled, which is how a quoted SCPI string holds one. X";*RST;" is
// sent as "X"";*RST;""": the last three quotes are the doubled one and the closing one. The whole
// stays a single argument and no reset is carried out.
TEST_F(MainPanelTest, TypedTableNameCannotEndTheStringEarly) {
    Start();
    ChooseDataTable();
    Panel().m_tableCombo.SetWindowText("X\";*RST;\"");
    const std::vector<std::string> commands = MeasureOnce();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[1], "MEM:SEL \"X\"\";*RST;\"\"\"");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "*RST"), 0);
}

struct TooLongCase {
    const char* name;
    bool dataTable;
};

class EntryTooLong : public MainPanelTest, public ::testing::WithParamInterface<TooLongCase> {};

TEST_P(EntryTooLong, SendsNothingAndSaysSo) {
    Start();
    if (GetParam().dataTable) {
        ChooseDataTable();
        // 260 characters already exceed the limit of 255 without the command in front of them.
        Panel().m_tableCombo.SetWindowText(std::string(260, 'T'));
    } else {
        Panel().m_factorEdit.SetWindowText(std::string(260, '9'));
    }
    int waitCursor = -1;
    // Starts as the panel, so the null expected below must have been read while the box was up.
    CWindow* capture = &Panel();
    SetMessageBoxSeam([&](const std::string& text, const std::string&) {
        waitCursor = App().WaitCursorCount();
        capture = CWindow::GetCapture();
        // The seam set here stands in for the usual one, so it has to note the box itself for
        // Boxes to find it.
        m_events.push_back("box: " + text);
    });
    // Not even the command or query that comes before the long entry is sent, so the length is
    // checked before the sequence begins and the instrument is not left half set up.
    EXPECT_TRUE(MeasureOnce().empty());
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Entry too long: a command holds at most 255 characters."});
    EXPECT_EQ(waitCursor, 0);
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(Panel().m_powerDisplay.GetText(), "0");
    EXPECT_EQ(App().m_bMeasurementRunning, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, EntryTooLong,
                         ::testing::Values(TooLongCase{"Factor", false},
                                           TooLongCase{"TableName", true}),
                         sfp_test::RowName{});

TEST_F(MainPanelTest, FailingCommandKeepsTheReadingAndShowsTheInstrumentsError) {
    Start();
    // A good measurement first, so there is a reading that the failed one could spoil.
    Click(Panel().m_powerDisplay);
    const std::string reading = Panel().m_powerDisplay.GetText();
    Panel().m_factorEdit.SetWindowText("ABC");
    const std::vector<std::string> commands = MeasureOnce();
    // The sequence stops at the failing step.
    EXPECT_EQ(commands, (std::vector<std::string>{"CAL:CSET:STAT OFF", "CAL:RCF ABC", "SYST:ERR?",
                                                  "SYST:ERR?"}));
    ASSERT_EQ(Boxes().size(), 1u);
    // rfind with position 0 tests whether the text begins with the prefix. The rest comes from the
    // instrument and is not pinned down.
    EXPECT_EQ(Boxes().front().rfind("Instrument reports error: ", 0), 0u) << Boxes().front();
    EXPECT_EQ(Panel().m_powerDisplay.GetText(), reading);
    // The update timer is still set: a failed measurement does not end it.
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

TEST_F(MainPanelTest, MeasurementCalledWhileOneRunsSendsNothing) {
    Start();
    Panel().m_factorEdit.SetWindowText("ABC");
    std::vector<std::string> duringReport;
    SetMessageBoxSeam([&](const std::string&, const std::string&) {
        // Drops the commands of the failed measurement, so what is noted from here on would come
        // from the new attempts. One goes through the display and one straight to the handler, and
        // both must be refused while the first measurement still reports its failure.
        ClearTrace();
        Click(Panel().m_powerDisplay);
        Panel().OnMeasure();
        duringReport = Commands();
    });
    Click(Panel().m_powerDisplay);
    EXPECT_TRUE(duringReport.empty());
    EXPECT_EQ(Panel().m_bMeasuring, 0);
}

TEST_F(MainPanelTest, DoubleClickOnTheDisplayMeasuresTwice) {
    Start();
    ClearTrace();
    DoubleClick(Panel().m_powerDisplay);
    const std::vector<std::string> commands = Commands();
    // "UNIT:POW W" is sent once per measurement. The single click contained in the double click
    // measures first and the double-click event measures again.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "UNIT:POW W"), 2);
}

TEST_F(MainPanelTest, CalibrationRunsUnderTheLongTimeOut) {
    // A calibration of 10 ms keeps the test quick; the time-outs are compared as values and not
    // waited for.
    UseBus(R"(resources:
  - name: VXI0::24::INSTR
    scenario: {calibration_time_ms: 10}
)");
    Start();
    ClearTrace();
    Click(Panel().m_calibrateButton);
    EXPECT_EQ(Commands(), std::vector<std::string>{"CAL:ALL?"});
    // The time-out is raised before the query and set back to 20000 afterwards, the value the
    // panel's set-up ends with.
    EXPECT_EQ(DriverTimeouts(), (std::vector<std::string>{"60000", "20000"}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(App().WaitCursorCount(), 0);
}

TEST_F(MainPanelTest, FailedCalibrationLeavesTheLongTimeOut) {
    UseBus(R"(resources:
  - name: VXI0::24::INSTR
    scenario:
      preset: calibration-fails
      calibration_time_ms: 10
)");
    Start();
    ClearTrace();
    // The start values differ from what is expected below, so 0, 0 and null must have been seen by
    // the message box seam.
    int waitCursor = -1;
    int waiting = -1;
    CWindow* capture = &Panel();
    SetMessageBoxSeam([&](const std::string& text, const std::string&) {
        waitCursor = App().WaitCursorCount();
        waiting = App().m_bWaiting;
        capture = CWindow::GetCapture();
        m_events.push_back("box: " + text);
    });
    Click(Panel().m_calibrateButton);
    EXPECT_EQ(DriverTimeouts(), std::vector<std::string>{"60000"});
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes().front(), "Instrument reports error: Execution error;calibration failed");
    // Let go of before the failure is told.
    EXPECT_EQ(waitCursor, 0);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(capture, nullptr);
}

TEST_F(MainPanelTest, SwitchSendsOneCommandPerFlip) {
    Start();
    ClearTrace();
    Click(Panel().m_roscSwitch);
    EXPECT_EQ(Commands(), std::vector<std::string>{"OUTP:ROSC ON"});
    EXPECT_EQ(Panel().m_roscSwitch.m_state, 1);
    ClearTrace();
    // Two flips, off and on again, so the switch ends where it began but two commands are sent.
    DoubleClick(Panel().m_roscSwitch);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"OUTP:ROSC OFF", "OUTP:ROSC ON"}));
    EXPECT_EQ(Panel().m_roscSwitch.m_state, 1);
}

TEST_F(MainPanelTest, DoubleClickOnThePanelActsOnlyOverTheSwitch) {
    Start();
    CRect rosc = Panel().m_roscSwitch.GetWindowRect();
    // GetWindowRect gives screen coordinates, while the handler expects a point relative to the
    // panel.
    Panel().ScreenToClient(rosc);
    ClearTrace();
    // The right and bottom edges of a rectangle lie outside it, the left and top edges inside.
    // These two points just miss the switch, and its top left corner is a hit.
    Panel().OnPanelDblClk(0, {rosc.right, rosc.top});
    Panel().OnPanelDblClk(0, {rosc.left, rosc.bottom});
    EXPECT_TRUE(Commands().empty());
    Panel().OnPanelDblClk(0, {rosc.left, rosc.top});
    // The command follows the switch's present state, which is 0 here. Calling the handler
    // directly does not flip the switch first, as a real double click on it does.
    EXPECT_EQ(Commands(), std::vector<std::string>{"OUTP:ROSC OFF"});
}

struct EnableCase {
    const char* name;
    bool dataTable;
    bool autoUpdate;
    // Whether each of the four controls is expected to be enabled once the steps above have been
    // taken.
    bool frequency, factor, table, calibrate;
};

class EnabledStates : public MainPanelTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnabledStates, FollowTheMethodAndAutoUpdate) {
    const EnableCase& c = GetParam();
    Start();
    if (c.dataTable) {
        ChooseDataTable();
    }
    if (c.autoUpdate) {
        Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
    }
    CMainPanelDlg& panel = Panel();
    EXPECT_EQ(panel.m_freqEdit.IsWindowEnabled(), c.frequency);
    EXPECT_EQ(panel.m_factorEdit.IsWindowEnabled(), c.factor);
    EXPECT_EQ(panel.m_tableCombo.IsWindowEnabled(), c.table);
    EXPECT_EQ(panel.m_calibrateButton.IsWindowEnabled(), c.calibrate);
    // Turning Auto Update off must not simply enable everything: the factor comes back for the
    // single method and the table list for the data table.
    if (c.autoUpdate) {
        Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
        EXPECT_TRUE(panel.m_freqEdit.IsWindowEnabled());
        EXPECT_TRUE(panel.m_calibrateButton.IsWindowEnabled());
        EXPECT_EQ(panel.m_factorEdit.IsWindowEnabled(), !c.dataTable);
        EXPECT_EQ(panel.m_tableCombo.IsWindowEnabled(), c.dataTable);
    }
}

// Without Auto Update the method decides between the factor and the table list, while frequency
// and calibration stay open. Auto Update closes all four under either method.
INSTANTIATE_TEST_SUITE_P(
    Table, EnabledStates,
    ::testing::Values(EnableCase{"AfterInitialisation", false, false, true, true, false, true},
                      EnableCase{"DataTable", true, false, true, false, true, true},
                      EnableCase{"AutoUpdateSingle", false, true, false, false, false, false},
                      EnableCase{"AutoUpdateDataTable", true, true, false, false, false, false}),
    sfp_test::RowName{});

// Choosing a method enables its field again even though Auto Update had disabled it, so the later
// action wins.
TEST_F(MainPanelTest, RadioButtonsStillWorkUnderAutoUpdate) {
    Start();
    Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
    ChooseDataTable();
    EXPECT_TRUE(Panel().m_tableCombo.IsWindowEnabled());
    ChooseSingle();
    EXPECT_TRUE(Panel().m_factorEdit.IsWindowEnabled());
    EXPECT_FALSE(Panel().m_tableCombo.IsWindowEnabled());
}

TEST_F(MainPanelTest, EnterAndEscapeLeaveThePanelOpenAndUnchanged) {
    Start();
    CMainPanelDlg* before = &Panel();
    Panel().m_freqEdit.SetWindowText("7MHz");
    // In a dialog these keys usually mean OK and Cancel and would close it. They are sent to an
    // edit field, where the user would press them.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(Panel().m_freqEdit.GetWidget(), &press);
    }
    // Gives a posted close request the time to take effect before the checks.
    Pump(10);
    EXPECT_EQ(&Panel(), before);
    EXPECT_TRUE(Panel().IsWindowVisible());
    EXPECT_EQ(Panel().m_freqEdit.GetWindowText(), "7MHz");
    EXPECT_EQ(Panel().m_powerDisplay.GetText(), "0");
}

TEST_F(MainPanelTest, PaintsADarkBackgroundAndARaisedLightPanel) {
    Start();
    CMainPanelDlg& panel = Panel();
    // Marks the panel as out of date and paints it at once, so the pixels read below are current.
    panel.Invalidate();
    panel.UpdateWindow();
    CRect area = panel.GetDlgItem(IDC_PANEL_AREA)->GetWindowRect();
    panel.ScreenToClient(area);
    // Brings the rectangle to the edge along which the frame lines are drawn, so the checks can
    // tell the pixel on either side of it.
    area.DeflateRect(2);
    const CRect client = panel.GetClientRect();
    // The right and bottom edges are outside the client area, so the last pixel is one less in
    // each direction.
    EXPECT_EQ(GetWindowPixel(&panel, client.right - 1, client.bottom - 1),
              PaletteColor(PAL_DKGRAY));
    EXPECT_EQ(GetWindowPixel(&panel, area.left + 10, area.top + 20), PaletteColor(PAL_LTGRAY));
    EXPECT_EQ(GetWindowPixel(&panel, area.left, area.top + 20), PaletteColor(PAL_LTGRAY));
    EXPECT_EQ(GetWindowPixel(&panel, area.left + 20, area.top), PaletteColor(PAL_LTGRAY));
    // The fill covers the lines' inner halves; their outer halves stay.
    EXPECT_EQ(GetWindowPixel(&panel, area.left - 1, area.top + 20), PaletteColor(PAL_BTNHIGHLIGHT));
    EXPECT_EQ(GetWindowPixel(&panel, area.left + 20, area.top - 1), PaletteColor(PAL_BTNHIGHLIGHT));
    // The pixel at area.right is already the first one outside the fill, so no 1 is added here,
    // while the left and top sides need a 1 taken off. Shadow on these two sides and light on the
    // others make the panel look raised.
    EXPECT_EQ(GetWindowPixel(&panel, area.right, area.top + 20), PaletteColor(PAL_BTNSHADOW));
    EXPECT_EQ(GetWindowPixel(&panel, area.left + 20, area.bottom), PaletteColor(PAL_BTNSHADOW));
}

// A non-live instrument that notes the commands it is given.
class RecordingNonLive : public CNonLiveInstrument {
public:
    // Notes commands but no queries, so "MEM:SEL?" and the measuring query do not appear in the
    // list.
    void SendCommand(const char* command) override {
        m_commands.emplace_back(command);
        CNonLiveInstrument::SendCommand(command);
    }
    std::vector<std::string> m_commands;
};

TEST_F(MainPanelTest, NonLivePanelShowsItsDefaults) {
    // Must stand before Start: the program then finds no VISA library and comes up with the
    // non-live instrument. The panel hides the slot and shows "?" as the address.
    ScopedEnvironment noVisa("SFP_VISA_LIBRARY", "/nonexistent/libvisa.so");
    Start();
    CMainPanelDlg& panel = Panel();
    EXPECT_FALSE(panel.m_slotReadout.IsWindowVisible());
    EXPECT_FALSE(panel.GetDlgItem(IDC_SLOT_LABEL)->IsWindowVisible());
    EXPECT_EQ(panel.m_addressReadout.GetText(), "?");
    EXPECT_EQ(panel.m_pLamp->m_lampColor, PaletteColor(PAL_DKGRAY));
    EXPECT_EQ(panel.m_roscSwitch.m_state, 0);
    EXPECT_FALSE(panel.m_tableCombo.IsWindowEnabled());
    EXPECT_EQ(panel.m_tableCombo.GetWindowText(), "TBL100PCT");
    Click(panel.m_powerDisplay);
    // The non-live answer is "0" without a line end, and the display ends up empty instead of
    // showing that digit.
    EXPECT_EQ(panel.m_powerDisplay.GetText(), "");
    EXPECT_TRUE(Boxes().size() == 1); // only the start-up's message
}

// The non-live instrument answers "0" to "MEM:SEL?", which does not equal the chosen name
// "TBL100PCT". The panel therefore finds a difference each time and sends the selection with both
// measurements, where a live instrument would need it once.
TEST_F(MainPanelTest, NonLiveDataTableSelectsAtEveryMeasurement) {
    ScopedEnvironment noVisa("SFP_VISA_LIBRARY", "/nonexistent/libvisa.so");
    Start();
    auto* recording = &ReplaceInstrument<RecordingNonLive>();
    ChooseDataTable();
    Click(Panel().m_powerDisplay);
    Click(Panel().m_powerDisplay);
    EXPECT_EQ(
        recording->m_commands,
        (std::vector<std::string>{"MEM:SEL \"TBL100PCT\"", "CAL:CSET:STAT ON", "UNIT:POW W",
                                  "MEM:SEL \"TBL100PCT\"", "CAL:CSET:STAT ON", "UNIT:POW W"}));
}

} // namespace
