/*
 * Turns menu commands, timer ticks and close requests into work on the panels and the instrument,
 * which it reaches through the application object and its flags. Initialize must run after
 * m_pMainWnd is set, because it reads that pointer to learn whether the session opening left the
 * frame alive. From then on a tick updates the panels, or, once m_bExitRequested is set, posts the
 * close that really ends the window. PostNcDestroy is the last step and frees the panels, the
 * instrument and the frame.
 */
#include "app/MainFrame.h"

#include "app/AboutDlg.h"
#include "app/SfpApp.h"
#include "framework/Application.h"
#include "framework/HelpViewer.h"
#include "framework/UserException.h"
#include "panels/MainPanelDlg.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"

IMPLEMENT_RUNTIME_CLASS(CMainFrame, CFrameWindow)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWindow)
ON_COMMAND(ID_AUTO_UPDATE, OnAutoUpdate)
ON_COMMAND(ID_RESET, OnReset)
ON_COMMAND(ID_SYNC, OnSync)
ON_COMMAND(ID_SELF_TEST, OnSelfTest)
ON_COMMAND(ID_APP_EXIT, OnExit)
ON_COMMAND(ID_MAIN_PANEL, OnMainPanel)
ON_COMMAND(ID_STATUS_PANEL, OnStatusPanel)
ON_COMMAND(ID_HELP_CONTENTS, OnHelpContents)
ON_COMMAND(ID_APP_ABOUT, OnAbout)
ON_UPDATE_COMMAND(ID_SELF_TEST, OnUpdateManualCommand)
ON_UPDATE_COMMAND(ID_SYNC, OnUpdateManualCommand)
ON_UPDATE_COMMAND(ID_RESET, OnUpdateManualCommand)
ON_UPDATE_COMMAND(ID_MAIN_PANEL, OnUpdateManualCommand)
ON_UPDATE_COMMAND(ID_STATUS_PANEL, OnUpdateManualCommand)
END_MESSAGE_MAP()

namespace {

constexpr const char* kHelpFile = "vlm7203.hlp";
constexpr unsigned kHelpContentsContext = 1;

} // namespace

CMainFrame::CMainFrame() {
    // Centres the frame in the work area: if that is 1920 wide and starts at 0, left is (1920 -
    // 402) / 2 = 759.
    const CRect desktop = GetDesktopWorkArea();
    const int left = desktop.left + (desktop.Width() - kWidth) / 2;
    const int top = desktop.top + (desktop.Height() - kHeight) / 2;
    Create(CApplication::LoadString(IDS_FRAME_TITLE), {left, top, left + kWidth, top + kHeight},
           IDR_MAINFRAME_MENU);
}

void CMainFrame::Initialize() {
    CSfpApp& app = SfpApp();
    app.BeginWaitCursor();
    app.OpenSession();
    if (app.m_pMainWnd == nullptr) {
        // The live instrument could not be made: the session opening said so
        // and destroyed this frame, so nothing of it may be touched now.
        app.EndWaitCursor();
        return;
    }
    app.m_panelList.push_back(std::make_unique<CPan1Obj>());
    app.m_panelList.push_back(std::make_unique<CStatObj>());
    SetTimer(kUpdateTimerId, kUpdateTimerMs);
    // ShowPanel looks the panel up by name in m_panelList, so this has to follow the two push_back
    // calls.
    OnMainPanel();
    app.EndWaitCursor();
    ShowFrame();
}

// Greys its commands while Auto Update is on. Auto Update itself and Exit are not mapped to it, so
// the user can still leave that mode.
void CMainFrame::OnUpdateManualCommand(CCommandUI* pCmdUI) {
    pCmdUI->Enable(SfpApp().m_bAutoUpdate == 0);
}

void CMainFrame::OnAutoUpdate() {
    CSfpApp& app = SfpApp();
    app.m_bAutoUpdate = app.m_bAutoUpdate != 0 ? 0 : 1;
    CPanel* mainPanel = FindPanel(app.m_panelList, CApplication::LoadString(IDS_MAIN_PANEL));
    // Null when the panel is not listed or has no CMainPanelDlg window; the flag and the menu mark
    // still change then.
    auto* window = mainPanel != nullptr ? dynamic_cast<CMainPanelDlg*>(mainPanel->m_pWnd) : nullptr;
    if (app.m_bAutoUpdate != 0) {
        CheckMenuItem(ID_AUTO_UPDATE, true);
        if (window != nullptr) {
            window->EnableControls(0);
        }
    } else {
        if (window != nullptr) {
            window->EnableControls(1);
        }
        CheckMenuItem(ID_AUTO_UPDATE, false);
    }
}

// Opens the named panel in the place its m_area gives, 0 or 1, after closing the panel shown
// there. There is no test for the same panel, so choosing one already shown closes and reopens it.
// A name not in the list changes nothing.
void CMainFrame::ShowPanel(unsigned nameId) {
    CSfpApp& app = SfpApp();
    CPanel* panel = FindPanel(app.m_panelList, CApplication::LoadString(nameId));
    if (panel == nullptr) {
        return;
    }
    if (panel->m_area == 0 && app.m_pCurrentPanel[0] != nullptr) {
        app.m_pCurrentPanel[0]->ClosePanel();
    } else if (panel->m_area == 1 && app.m_pCurrentPanel[1] != nullptr) {
        app.m_pCurrentPanel[1]->ClosePanel();
    }
    panel->OpenPanel();
}

void CMainFrame::OnMainPanel() {
    ShowPanel(IDS_MAIN_PANEL);
}

void CMainFrame::OnStatusPanel() {
    ShowPanel(IDS_STATUS_PANEL);
}

void CMainFrame::OnReset() {
    CSfpApp& app = SfpApp();
    try {
        app.m_pInstrument->Reset();
    } catch (const CUserException&) {
        // Told like any other failure: an operator who hears nothing
        // believes the instrument was reset.
        ReportInstrumentStatus(app.m_pInstrument->TakeLastStatus());
    }
}

void CMainFrame::OnSync() {}

void CMainFrame::OnSelfTest() {
    CSfpApp& app = SfpApp();
    app.BeginWaitCursor();
    SetCapture();
    // While this is set OnMouseMove restores the wait cursor, and the capture brings it the mouse
    // moves.
    app.m_bWaiting = 1;
    std::string text;
    std::int32_t result = 0;
    try {
        text = app.m_pInstrument->SelfTest(&result);
    } catch (const CUserException&) {
        // The waiting state is undone before the report, so that its message boxes do not appear
        // under a captured mouse.
        app.m_bWaiting = 0;
        ReleaseCapture();
        app.EndWaitCursor();
        ReportInstrumentStatus(app.m_pInstrument->TakeLastStatus());
        return;
    }
    app.m_bWaiting = 0;
    ReleaseCapture();
    app.EndWaitCursor();
    // A result of 0 shows the text alone; a result of 3 with the text "Failed" shows "Failed: 3".
    ShowMessageBox(result != 0 ? text + ": " + std::to_string(result) : text);
}

void CMainFrame::OnHelpContents() {
    ShowHelpTopic(this, kHelpFile, kHelpContentsContext);
}

void CMainFrame::OnAbout() {
    CAboutDlg about;
    about.DoModal(this);
}

void CMainFrame::OnTimer(unsigned id) {
    CSfpApp& app = SfpApp();
    // Tested before m_bInTimer, so an exit is also taken up by a tick that arrives during an
    // unfinished update. OnClose finds the flag set and lets the framework close the window.
    if (app.m_bExitRequested != 0) {
        PostMessage(CWindowMessage::Close);
        KillTimer(id);
        return;
    }
    // A tick that arrives while a panel is still updating is dropped, not queued, so updates never
    // nest.
    if (m_bInTimer != 0) {
        return;
    }
    m_bInTimer = 1;
    for (const auto& panel : app.m_panelList) {
        panel->UpdatePanel();
    }
    m_bInTimer = 0;
}

void CMainFrame::OnMouseMove(unsigned flags, CPoint point) {
    CSfpApp& app = SfpApp();
    if (app.m_bWaiting != 0) {
        app.RestoreWaitCursor();
    }
    CFrameWindow::OnMouseMove(flags, point);
}

// Runs twice in a normal close: the user's request only prepares the exit, and the Close posted by
// OnTimer goes on to the base class.
void CMainFrame::OnClose() {
    if (SfpApp().m_bExitRequested != 0) {
        CFrameWindow::OnClose();
        return;
    }
    PrepareExit();
}

void CMainFrame::OnExit() {
    CSfpApp& app = SfpApp();
    if (app.m_bMeasurementRunning != 0) {
        PrepareExit();
    } else {
        // With no measurement to abort the flag is enough: the next tick tests it before it
        // updates a panel, even with Auto Update on.
        app.m_bExitRequested = 1;
    }
}

void CMainFrame::PrepareExit() {
    CSfpApp& app = SfpApp();
    if (app.m_bAutoUpdate != 0) {
        app.m_bAutoUpdate = 0;
    }
    if (app.m_bMeasurementRunning != 0) {
        app.BeginWaitCursor();
        app.m_bWaiting = 1;
        SetCapture();
        app.m_pInstrument->Abort();
        app.EndWaitCursor();
        ReleaseCapture();
        app.m_bWaiting = 0;
    }
    // Set last, so that a tick handled during Abort does not yet post the close.
    app.m_bExitRequested = 1;
}

// InitInstance made the frame with new, and it deletes itself here. Shutdown goes first, and no
// member may be touched after the delete.
void CMainFrame::PostNcDestroy() {
    SfpApp().Shutdown();
    delete this;
}
