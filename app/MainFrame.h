// The program's one top-level window: fixed size, the menu, the 300 ms
// timer that gives the panels their periodic update, and closing in two
// stages (a close request marks the exit; the next tick closes the frame).
#pragma once

#include "framework/FrameWindow.h"

class CMainFrame : public CFrameWindow {
    DECLARE_RUNTIME_CLASS(CMainFrame)
    DECLARE_MESSAGE_MAP()

public:
    // Creates the window, hidden until Initialize shows it.
    CMainFrame();

    // The rest of start-up: the session, the panel objects, the timer, the
    // main panel, and the frame shown.
    void Initialize();
    // The first stage of closing.
    void PrepareExit();

    void OnTimer(unsigned id) override;
    void OnClose() override;
    void OnMouseMove(unsigned flags, CPoint point) override;
    void PostNcDestroy() override;

    void OnAutoUpdate();
    void OnReset();
    void OnSync();
    void OnSelfTest();
    void OnExit();
    void OnMainPanel();
    void OnStatusPanel();
    void OnHelpContents();
    void OnAbout();
    void OnUpdateManualCommand(CCommandUI* pCmdUI);

    int m_bInTimer = 0;

    // The whole window's size.
    static constexpr int kWidth = 402;
    static constexpr int kHeight = 404;

private:
    void ShowPanel(unsigned nameId);
};
