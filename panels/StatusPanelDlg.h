// The status panel's window: the error queue one entry at a time, five
// status-register bits, the status byte, clear status and the
// operation-complete query.
#pragma once

#include "controls/Readout.h"
#include "framework/Dialog.h"

class CStatObj;

class CStatusPanelDlg : public CDialog {
    DECLARE_RUNTIME_CLASS(CStatusPanelDlg)
    DECLARE_MESSAGE_MAP()

public:
    // Creates the window at once, as a child of the frame.
    CStatusPanelDlg(CWindow* parent, CStatObj* panelObject);

    // Reads the status registers and the status byte into their readouts.
    void RefreshStatus();

    void OnReadErrorQueue();
    void OnReadStatus();
    void OnClearStatus();
    void OnOpcQuery();

    bool OnInitDialog() override;
    void OnPaint() override;
    void PostNcDestroy() override;

    CStatObj* m_pPanelObj;
    CReadout* m_pTitle = nullptr;
    CReadout* m_pErrorGroup = nullptr;
    CReadout* m_pStatusGroup = nullptr;
    CReadout* m_pBitsGroup = nullptr;
    CReadout* m_pErrNumber = nullptr;
    CReadout* m_pErrMessage = nullptr;
    CReadout* m_pStatusByte = nullptr;
    CReadout* m_pWaitTrig = nullptr;
    CReadout* m_pTrigEvent = nullptr;
    CReadout* m_pPwr = nullptr;
    CReadout* m_pCal = nullptr;
    CReadout* m_pParam = nullptr;
};
