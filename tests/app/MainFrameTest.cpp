/*
 * Drives the main frame through its menu commands, timer ticks and close requests, and checks the
 * result in the program's state, the instrument's message trace and the recorded message boxes.
 * Start() comes first in each test, but a bus or a missing VISA library has to be set before it
 * and a substitute instrument after it. Tests that look at the messages of one action clear the
 * trace just before that action. Closing and periodic measuring happen on the timer, so these
 * tests pump the event loop until the effect shows or a time limit passes.
 */
#include "app/MainFrame.h"
#include "GuiFixtures.h"
#include "ProgramFixture.h"
#include "TableTest.h"
#include "framework/Dialog.h"
#include "framework/UserException.h"
#include "instrument/Instrument.h"
#include "panels/MainPanelDlg.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTextBrowser>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using sfp_test::PrintTo;

// Counts whole messages that are equal, so a message that merely contains the text does not count.
int Count(const std::vector<std::string>& messages, const std::string& message) {
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

class MainFrameTest : public ProgramTest {
protected:
    // Looks the window up anew at each call, because switching panels destroys it; a pointer kept
    // across a panel command would dangle. Null while another panel is shown.
    CMainPanelDlg* MainPanel() {
        CPanel* panel = FindPanel(App().m_panelList, "Main Panel");
        return panel != nullptr ? dynamic_cast<CMainPanelDlg*>(panel->m_pWnd) : nullptr;
    }
};

TEST_F(MainFrameTest, StartsToAShownFrameFittingTheMainPanel) {
    Start();
    ASSERT_NE(Frame(), nullptr);
    EXPECT_STREQ(Frame()->GetRuntimeClass()->m_lpszClassName, "CMainFrame");
    EXPECT_TRUE(Frame()->IsWindowVisible());
    EXPECT_EQ(Frame()->GetWidget()->windowTitle().toStdString(), "Vlm7203 Sfp");
    ASSERT_EQ(App().m_panelList.size(), 2u);
    EXPECT_STREQ(App().m_panelList[0]->GetRuntimeClass()->m_lpszClassName, "CPan1Obj");
    EXPECT_STREQ(App().m_panelList[1]->GetRuntimeClass()->m_lpszClassName, "CStatObj");
    ASSERT_NE(MainPanel(), nullptr);
    EXPECT_EQ(App().m_pCurrentPanel[0], App().m_panelList[0].get());
    // The frame's client area takes its size from the panel, so the two rectangles must agree
    // exactly.
    EXPECT_EQ(Frame()->GetClientRect(), MainPanel()->GetClientRect());
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
    EXPECT_EQ(App().WaitCursorCount(), 0);
    // Every dialog and message box of the program relies on this grey.
    EXPECT_EQ(App().DialogBackgroundColor(), 0x00C0C0C0u);
    EXPECT_EQ(App().DialogTextColor(), 0x00000000u);
}

// Fitting the frame to the panel changes its size, never its place.
TEST_F(MainFrameTest, OpensCentredOnTheDesktop) {
    Start();
    const CRect desktop = GetDesktopWorkArea();
    const CRect frame = Frame()->GetWindowRect();
    // 402 by 404 is the size of the whole frame, borders and menu included. On a work area 800
    // wide that starts at 0, the left edge is (800 - 402) / 2 = 199.
    EXPECT_EQ(frame.left, desktop.left + (desktop.Width() - 402) / 2);
    EXPECT_EQ(frame.top, desktop.top + (desktop.Height() - 404) / 2);
}

TEST_F(MainFrameTest, StatusPanelReplacesTheMainPanelAndRefitsTheFrame) {
    Start();
    // A QPointer turns null when its widget is deleted, so it can be asked about the window after
    // the panel has let go of it.
    const QPointer<QWidget> mainPanel(MainPanel()->GetWidget());
    Frame()->ChooseMenuItem(ID_STATUS_PANEL);
    EXPECT_EQ(App().m_panelList[0]->m_pWnd, nullptr);
    // Its window is destroyed, not merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(mainPanel.isNull());
    CDialog* status = App().m_panelList[1]->m_pWnd;
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(App().m_pCurrentPanel[0], App().m_panelList[1].get());
    EXPECT_EQ(Frame()->GetClientRect(), status->GetClientRect());
}

TEST_F(MainFrameTest, ChoosingTheShownPanelMakesANewWindow) {
    Start();
    // Any value other than the default would do: finding 50MHz again afterwards proves that the
    // window is new and not the old one shown once more.
    MainPanel()->m_freqEdit.SetWindowText("1GHz");
    ClearTrace();
    Frame()->ChooseMenuItem(ID_MAIN_PANEL);
    ASSERT_NE(MainPanel(), nullptr);
    EXPECT_EQ(MainPanel()->m_freqEdit.GetWindowText(), "50MHz");
    // The new window asks the instrument again.
    EXPECT_EQ(Count(Commands(), "OUTP:ROSC?"), 1);
    EXPECT_EQ(Count(Commands(), "MEM:CAT?"), 1);
}

TEST_F(MainFrameTest, AutoUpdateGreysTheManualCommandsAndCarriesACheckMark) {
    Start();
    // The manual commands are greyed while Auto Update runs. The others must stay usable, above
    // all Auto Update itself, or it could not be switched off again.
    const unsigned manual[] = {ID_RESET, ID_SYNC, ID_SELF_TEST, ID_MAIN_PANEL, ID_STATUS_PANEL};
    const unsigned always[] = {ID_AUTO_UPDATE, ID_APP_EXIT, ID_HELP_CONTENTS, ID_APP_ABOUT};
    // Refreshes the state of the three popups, as the enabled and checked marks are asked for
    // afterwards; it has to follow each change of Auto Update.
    const auto updateAll = [&] {
        for (int popup = 0; popup < 3; ++popup) {
            Frame()->UpdatePopup(popup);
        }
    };
    // The same command switches on and off, so the order of the two values matters: the first pass
    // turns Auto Update on from its initial off, the second turns it off.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "Auto Update on" : "Auto Update off");
        Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
        updateAll();
        EXPECT_EQ(App().m_bAutoUpdate, on ? 1 : 0);
        EXPECT_EQ(Frame()->IsMenuItemChecked(ID_AUTO_UPDATE), on);
        for (unsigned id : manual) {
            EXPECT_EQ(Frame()->IsMenuItemEnabled(id), !on) << id;
        }
        for (unsigned id : always) {
            EXPECT_TRUE(Frame()->IsMenuItemEnabled(id)) << id;
        }
        EXPECT_EQ(MainPanel()->m_freqEdit.IsWindowEnabled(), !on);
        EXPECT_EQ(MainPanel()->m_calibrateButton.IsWindowEnabled(), !on);
    }
}

TEST_F(MainFrameTest, AutoUpdateMeasuresAtEachTickOnlyWhileTheMainPanelIsShown) {
    Start();
    ClearTrace();
    Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
    // Waits for two measurements, since a single one could come from the command itself and would
    // not show that the ticks repeat it.
    ASSERT_TRUE(PumpUntil([&] { return Count(Commands(), "UNIT:POW W") >= 2; }, 2000));
    // Measured under Auto Update: no wait cursor, no capture.
    EXPECT_EQ(App().WaitCursorCount(), 0);

    // Auto Update has to go off first, because the Status Panel command is greyed while it is on.
    // It is then switched on again with the other panel showing.
    Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
    Frame()->ChooseMenuItem(ID_STATUS_PANEL);
    Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
    ClearTrace();
    // The wait must outlast kUpdateTimerMs, or a count of zero would prove nothing.
    Pump(700);
    EXPECT_EQ(Count(Commands(), "UNIT:POW W"), 0);
}

struct SelfTestCase {
    const char* name;
    const char* bus; // null: no VISA library, a non-live panel
    const char* verdict;
};

class SelfTest : public ProgramTest, public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(SelfTest, ShowsItsVerdict) {
    // Optional because only the non-live row needs it, and declared outside the branch so that the
    // setting still holds when Start() looks for the library.
    std::optional<ScopedEnvironment> noVisa;
    if (GetParam().bus == nullptr) {
        noVisa.emplace("SFP_VISA_LIBRARY", "/nonexistent/libvisa.so");
    } else {
        UseBus(GetParam().bus);
    }
    Start();
    // Forgets whatever start-up reported, so that the boxes below belong to the self-test alone.
    m_events.clear();
    Frame()->ChooseMenuItem(ID_SELF_TEST);
    EXPECT_EQ(Boxes(), std::vector<std::string>{GetParam().verdict});
    // These hold on the failing rows too: the cursor, the flag and the capture must be released
    // also when the self-test ends in an exception.
    EXPECT_EQ(App().WaitCursorCount(), 0);
    EXPECT_EQ(App().m_bWaiting, 0);
    EXPECT_EQ(CWindow::GetCapture(), nullptr);
}

// The live verdicts end in a full stop, with the code after it on failure, while the non-live one
// has none. A dropped connection shows the error in place of a verdict.
INSTANTIATE_TEST_SUITE_P(Table, SelfTest,
                         ::testing::Values(SelfTestCase{"LivePassed", kOneVxiM7203,
                                                        "Self Test Passed."},
                                           SelfTestCase{"LiveFailedWithItsCode", R"(resources:
  - name: VXI0::24::INSTR
    scenario: self-test-fails
)",
                                                        "Self Test Failed.: 4"},
                                           SelfTestCase{"LiveFailedWithANegativeCode",
                                                        R"(resources:
  - name: VXI0::24::INSTR
    scenario: {self_test_code: -7}
)",
                                                        "Self Test Failed.: -7"},
                                           SelfTestCase{"LiveLostConnection", R"(resources:
  - name: VXI0::24::INSTR
    scenario:
      faults:
        - {match: "*TST?", action: drop}
)",
                                                        "Connection to the instrument lost "
                                                        "(VI_ERROR_CONN_LOST)"},
                                           SelfTestCase{"NonLive", nullptr, "Self Test Passed"}),
                         sfp_test::RowName{});

// Notes how the frame holds the user while the instrument tests itself.
class WatchingSelfTest : public CNonLiveInstrument {
public:
    explicit WatchingSelfTest(bool fails) : m_fails(fails) {}
    // Takes its snapshot before doing anything else, while the caller's hold is in force. The
    // failing variant sets m_lastStatus before it throws, as the exception carries no status and
    // the frame's message, "Time Out !", comes from that value.
    const char* SelfTest(std::int32_t* pResult) override {
        CSfpApp& app = SfpApp();
        m_seen = {app.WaitCursorCount(), app.m_bWaiting, CWindow::GetCapture()};
        if (m_fails) {
            m_lastStatus = VI_ERROR_TMO;
            throw CUserException();
        }
        return CNonLiveInstrument::SelfTest(pResult);
    }
    // The -1 values mark a snapshot that was never taken, which neither the expected 1 nor the
    // expected 0 can match.
    struct Seen {
        int waitCursor = -1;
        int waiting = -1;
        CWindow* capture = nullptr;
    } m_seen;
    bool m_fails;
};

struct HoldCase {
    const char* name;
    bool fails;
    const char* box;
};

class SelfTestHold : public MainFrameTest, public ::testing::WithParamInterface<HoldCase> {};

// The mouse, the wait flag and the wait cursor are held while the instrument
// works, and let go before its verdict or its failure is shown.
TEST_P(SelfTestHold, HoldsTheUserOnlyWhileTheInstrumentWorks) {
    Start();
    // The exchange has to follow Start(), which sets up the instrument that is replaced here.
    auto* watching = &ReplaceInstrument<WatchingSelfTest>(GetParam().fails);
    WatchingSelfTest::Seen atBox{};
    // Takes the place of the fixture's own recording, so it must add the "box: " entry itself for
    // Boxes() to find. The state is read inside the call, because after the command returns it
    // would no longer tell the order of release and box.
    SetMessageBoxSeam([&](const std::string& text, const std::string&) {
        atBox = {App().WaitCursorCount(), App().m_bWaiting, CWindow::GetCapture()};
        m_events.push_back("box: " + text);
    });
    Frame()->ChooseMenuItem(ID_SELF_TEST);
    EXPECT_EQ(watching->m_seen.waitCursor, 1);
    EXPECT_EQ(watching->m_seen.waiting, 1);
    EXPECT_EQ(watching->m_seen.capture, Frame());
    EXPECT_EQ(Boxes(), std::vector<std::string>{GetParam().box});
    // If no box came up, atBox would still hold -1 and these checks would fail too.
    EXPECT_EQ(atBox.waitCursor, 0);
    EXPECT_EQ(atBox.waiting, 0);
    EXPECT_EQ(atBox.capture, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, SelfTestHold,
                         ::testing::Values(HoldCase{"Verdict", false, "Self Test Passed"},
                                           HoldCase{"Failure", true, "Time Out !"}),
                         sfp_test::RowName{});

TEST_F(MainFrameTest, MouseOverTheFrameShowsTheWaitCursorWhileTheUserWaits) {
    Start();
    // The override cursor must exist before it can be changed: changeOverrideCursor replaces the
    // top of Qt's stack and does nothing on an empty one.
    App().BeginWaitCursor();
    App().m_bWaiting = 1;
    // Something else changed the cursor meanwhile.
    QApplication::changeOverrideCursor(Qt::ArrowCursor);
    // Mouse moves over the client area arrive at the central widget, not at the main window around
    // it.
    QWidget* client = static_cast<QMainWindow*>(Frame()->GetWidget())->centralWidget();
    SendMouse(client, QEvent::MouseMove, {1, 1}, Qt::NoButton);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The override cursor belongs to the whole application, so it is taken off again before the
    // next test.
    App().m_bWaiting = 0;
    App().EndWaitCursor();
}

TEST_F(MainFrameTest, ResetSendsStarRst) {
    Start();
    ClearTrace();
    Frame()->ChooseMenuItem(ID_RESET);
    // Only the first message is pinned down; further ones may follow the reset.
    EXPECT_EQ(Commands().front(), "*RST");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainFrameTest, FailedResetIsReported) {
    UseBus(R"(resources:
  - name: VXI0::24::INSTR
    scenario:
      faults:
        - {match: "*RST", action: drop}
)");
    Start();
    Frame()->ChooseMenuItem(ID_RESET);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Connection to the instrument lost (VI_ERROR_CONN_LOST)"});
    // The failure ends with its message: the frame lives on and its timer still runs.
    EXPECT_TRUE(Frame()->HasTimer(kUpdateTimerId));
}

TEST_F(MainFrameTest, SyncDoesNothing) {
    Start();
    ClearTrace();
    Frame()->ChooseMenuItem(ID_SYNC);
    // The command is enabled in the menu, yet choosing it sends nothing and shows nothing.
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(Boxes().empty());
}

struct CloseCase {
    const char* name;
    bool closeBox; // else Exit from the menu
};

class Closing : public ProgramTest, public ::testing::WithParamInterface<CloseCase> {};

// A close request only marks the exit; the next tick closes the frame.
TEST_P(Closing, ClosesWithinOneTimerPeriodNotAtOnce) {
    Start();
    QElapsedTimer clock;
    clock.start();
    if (GetParam().closeBox) {
        // Sends the frame the same close event as its close box does.
        Frame()->GetWidget()->close();
    } else {
        Frame()->ChooseMenuItem(ID_APP_EXIT);
    }
    // Checked before any event is pumped: the request has set the flag, but the frame must still
    // be there.
    EXPECT_NE(App().m_pMainWnd, nullptr);
    EXPECT_EQ(App().m_bExitRequested, 1);
    ASSERT_TRUE(PumpUntil([&] { return App().m_pMainWnd == nullptr; }, 2000));
    // The next tick comes at most one period after the request; the second period leaves room for
    // the clean-up and a slow machine.
    EXPECT_LE(clock.elapsed(), 2 * kUpdateTimerMs);
    // The final clean-up ran Shutdown.
    EXPECT_TRUE(App().m_panelList.empty());
    EXPECT_EQ(App().m_pInstrument, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, Closing,
                         ::testing::Values(CloseCase{"ExitCommand", false},
                                           CloseCase{"CloseBox", true}),
                         sfp_test::RowName{});

// The tick that answers the exit request closes; it measures no more.
TEST_F(MainFrameTest, ExitWithAutoUpdateOnMeasuresNoMore) {
    Start();
    Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
    // Cleared while Auto Update is already on, so a measurement in the closing tick would show up
    // in the count.
    ClearTrace();
    Frame()->ChooseMenuItem(ID_APP_EXIT);
    ASSERT_TRUE(PumpUntil([&] { return App().m_pMainWnd == nullptr; }, 2000));
    EXPECT_EQ(Count(Commands(), "UNIT:POW W"), 0);
}

TEST_F(MainFrameTest, CloseRequestWhileExitIsRequestedClosesAtOnce) {
    Start();
    Frame()->ChooseMenuItem(ID_APP_EXIT);
    // No event is pumped between the two requests, so the frame is closed by the second request
    // itself and not by a tick.
    Frame()->GetWidget()->close();
    EXPECT_EQ(App().m_pMainWnd, nullptr);
}

class ClosingWhileMeasuring : public ProgramTest,
                              public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingWhileMeasuring, AbortsTheInstrumentFirst) {
    Start();
    Frame()->ChooseMenuItem(ID_AUTO_UPDATE);
    ClearTrace();
    // Set by hand to put the program in the state of a close request that arrives in the middle of
    // a measurement, without having to time one.
    App().m_bMeasurementRunning = 1;
    if (GetParam().closeBox) {
        Frame()->GetWidget()->close();
    } else {
        Frame()->ChooseMenuItem(ID_APP_EXIT);
    }
    // Auto Update must go off together with the abort, or a later tick could start another
    // measurement on the instrument just aborted.
    EXPECT_EQ(App().m_bAutoUpdate, 0);
    EXPECT_EQ(App().m_bExitRequested, 1);
    // The whole list is compared, so it also shows the order of the two messages and that nothing
    // else was sent.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"ABORT", "*CLS"}));
    EXPECT_EQ(App().WaitCursorCount(), 0);
    EXPECT_EQ(App().m_bWaiting, 0);
    // Lowers the flag as the end of the measurement would, then lets a tick carry out the exit
    // that was only requested so far.
    App().m_bMeasurementRunning = 0;
    ASSERT_TRUE(PumpUntil([&] { return App().m_pMainWnd == nullptr; }, 2000));
}

INSTANTIATE_TEST_SUITE_P(Table, ClosingWhileMeasuring,
                         ::testing::Values(CloseCase{"ExitCommand", false},
                                           CloseCase{"CloseBox", true}),
                         sfp_test::RowName{});

// Notes how the frame holds the user while the instrument is aborted.
class WatchingAbort : public CNonLiveInstrument {
public:
    // Sends nothing and only notes the state. The capture is kept as a yes or no, taken at the
    // time of the call, because it is released before the test can look.
    void Abort() override {
        CSfpApp& app = SfpApp();
        m_seen = {app.WaitCursorCount(), app.m_bWaiting, CWindow::GetCapture() != nullptr};
    }
    struct Seen {
        int waitCursor = -1;
        int waiting = -1;
        bool captured = false;
    } m_seen;
};

TEST_F(MainFrameTest, AbortRunsUnderTheWaitCursorWithTheMouseHeld) {
    Start();
    auto* watching = &ReplaceInstrument<WatchingAbort>();
    App().m_bMeasurementRunning = 1;
    Frame()->GetWidget()->close();
    EXPECT_EQ(watching->m_seen.waitCursor, 1);
    EXPECT_EQ(watching->m_seen.waiting, 1);
    EXPECT_TRUE(watching->m_seen.captured);
    EXPECT_EQ(App().WaitCursorCount(), 0);
    EXPECT_EQ(CWindow::GetCapture(), nullptr);
    // Lowered again so that the program is not torn down in the middle of a supposed measurement.
    App().m_bMeasurementRunning = 0;
}

// A panel whose periodic update runs the frame's tick once more from inside,
// as a message box's loop inside an update would.
class NestingPanel : public CPanel {
public:
    NestingPanel() : CPanel("Nesting") {}
    void UpdatePanel() override {
        // Only the first update calls the tick again. If ticks did nest, the count would reach 2
        // and stop there, so the test would fail instead of recursing without end.
        if (++m_updates == 1) {
            SfpApp().m_pMainWnd->OnTimer(kUpdateTimerId);
        }
    }
    int m_updates = 0;
};

TEST_F(MainFrameTest, TicksDoNotNest) {
    Start();
    auto panel = std::make_unique<NestingPanel>();
    // Taken before the move, after which the list owns the panel and the unique_ptr here is null.
    NestingPanel* nesting = panel.get();
    App().m_panelList.push_back(std::move(panel));
    Frame()->OnTimer(kUpdateTimerId);
    // The inner tick returned without updating the panel. The second call from outside must bring
    // the count to 2, which shows that the guard is released once a tick is over.
    EXPECT_EQ(nesting->m_updates, 1);
    Frame()->OnTimer(kUpdateTimerId);
    EXPECT_EQ(nesting->m_updates, 2);
}

TEST_F(MainFrameTest, AboutShowsTemplate100) {
    Start();
    std::vector<unsigned> shown;
    // Answers the dialog in the user's place; EndDialog lets the modal call return, so the menu
    // command comes back to the test.
    CDialog::SetModalHook([&](CDialog& dialog) {
        shown.push_back(dialog.GetTemplate().id);
        dialog.EndDialog(IDOK);
    });
    Frame()->ChooseMenuItem(ID_APP_ABOUT);
    EXPECT_EQ(shown, std::vector<unsigned>{IDD_ABOUTBOX});
}

TEST_F(MainFrameTest, HelpContentsShowsTheHelpText) {
    Start();
    Frame()->ChooseMenuItem(ID_HELP_CONTENTS);
    EXPECT_TRUE(Boxes().empty());
    const QTextBrowser* help = nullptr;
    // The help window is not reachable through the frame, so it is looked for among the visible
    // top-level windows by the text browser it contains.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            if (const auto* browser = window->findChild<QTextBrowser*>()) {
                help = browser;
            }
        }
    }
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->toPlainText().isEmpty());
    // Closed here because it is a window of its own, and would otherwise stay visible for a later
    // search.
    help->window()->close();
}

struct FindCase {
    const char* name;
    const char* text;
    int index; // -1: none
};

class FindingPanels : public ProgramTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindingPanels, MatchesExactly) {
    Start();
    CPanel* found = FindPanel(App().m_panelList, GetParam().text);
    // An index is the panel's place in m_panelList, 0 for the main and 1 for the status panel. A
    // negative one expects null: a name must match in case and length, so "Main Panel " with its
    // trailing blank finds nothing.
    CPanel* expected = GetParam().index < 0 ? nullptr : App().m_panelList[GetParam().index].get();
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FindingPanels,
                         ::testing::Values(FindCase{"MainPanel", "Main Panel", 0},
                                           FindCase{"StatusPanel", "Status Panel", 1},
                                           FindCase{"OtherCase", "main panel", -1},
                                           FindCase{"TrailingBlank", "Main Panel ", -1},
                                           FindCase{"Empty", "", -1}),
                         sfp_test::RowName{});

} // namespace
