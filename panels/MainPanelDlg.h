// The main panel's window: the power reading, the frequency and factor
// fields, the correction method, calibration and the reference oscillator.
#pragma once

#include "controls/BitmapPicture.h"
#include "controls/DrawnButton.h"
#include "controls/LampButton.h"
#include "controls/Readout.h"
#include "controls/ToggleSwitch.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"

#include <string>

class CPan1Obj;

class CMainPanelDlg : public CDialog {
    DECLARE_RUNTIME_CLASS(CMainPanelDlg)
    DECLARE_MESSAGE_MAP()

public:
    // Creates the window at once, as a child of the frame.
    CMainPanelDlg(CWindow* parent, CPan1Obj* panelObject);

    // Measures once; a call while a measurement runs is dropped.
    void OnMeasure();
    void OnCalibrate();
    void OnRosc();
    void OnSingle();
    void OnDataTable();
    void OnPanelDblClk(unsigned flags, CPoint point);
    // Zero disables the editing controls (Auto Update on); non-zero enables
    // them as the correction method allows.
    void EnableControls(int enable);

    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnPaint() override;
    void OnOK() override;
    void OnCancel() override;
    void OnLButtonDblClk(unsigned flags, CPoint point) override;
    void PostNcDestroy() override;

    CButton m_calibrateButton;
    CToggleSwitch m_roscSwitch;
    CEdit m_factorEdit;
    CEdit m_freqEdit;
    CComboBox m_tableCombo;
    CDrawnButton m_unitDisplay;
    CReadout m_slotReadout;
    CReadout m_addressReadout;
    CReadout m_slotPanel;
    CDrawnButton m_powerDisplay;
    CReadout m_headerPanel;
    std::string m_tableName;
    std::string m_frequency;
    std::string m_factor;
    CPan1Obj* m_pPanelObj;
    CLampButton* m_pLamp = nullptr;
    CBitmapPicture* m_pMakerLogo = nullptr;
    CBitmapPicture* m_pStandardLogo = nullptr;
    int m_bMeasuring = 0;

private:
    // Reads the oscillator state, sets the time-out and fills the table list.
    void SetUpInstrument();
    // Sends the measurement's commands and shows the reading; false when a
    // command would not fit its buffer (nothing is sent then).
    bool Measure();
    bool IsSingleChecked() const;
};
