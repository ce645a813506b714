/*
 * Runs the main panel: it turns the typed frequency and the chosen correction method into SCPI
 * commands and shows the power reading that comes back. OnInitDialog fills the controls from the
 * application and the instrument, and UpdateData then moves text between the controls and the
 * member strings. Handlers reach the instrument through SfpApp().m_pInstrument, catch
 * CUserException and report the stored status. WaitingScope surrounds the long calls and must be
 * released before a message appears. The window owns its lamp and logos and deletes itself when
 * destroyed.
 */
#include "panels/MainPanelDlg.h"

#include "app/SfpApp.h"
#include "controls/DrawingRules.h"
#include "controls/Palette.h"
#include "framework/DrawingSurface.h"
#include "framework/UserException.h"
#include "panels/MeasurementText.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"

IMPLEMENT_RUNTIME_CLASS(CMainPanelDlg, CDialog)

BEGIN_MESSAGE_MAP(CMainPanelDlg, CDialog)
ON_CLICKED(IDC_POWER_DISPLAY, OnMeasure)
ON_DOUBLE_CLICKED(IDC_POWER_DISPLAY, OnMeasure)
ON_CLICKED(IDC_CALIBRATE, OnCalibrate)
ON_CLICKED(IDC_ROSC_SWITCH, OnRosc)
ON_CLICKED(IDC_SINGLE, OnSingle)
ON_CLICKED(IDC_DATA_TABLE, OnDataTable)
END_MESSAGE_MAP()

namespace {

// Set when the panel opens and put back after a successful calibration, which needs the longer
// time-out below.
constexpr std::int32_t kMeasureTimeoutMs = 20000;
constexpr std::int32_t kCalibrationTimeoutMs = 60000;
constexpr COLORREF kLampBackColor = 0x00C0C0C0;

// The mouse capture, the wait flag and the wait cursor of a long instrument
// call, undone exactly once: before a failure is reported, or at the end.
class WaitingScope {
public:
    // With hold false the object does nothing, so OnMeasure can declare it in either case and
    // leave capture and cursor alone during Auto Update.
    WaitingScope(CWindow& window, bool hold) : m_window(window), m_held(hold) {
        if (m_held) {
            CSfpApp& app = SfpApp();
            window.SetCapture();
            app.m_bWaiting = 1;
            app.BeginWaitCursor();
        }
    }
    ~WaitingScope() { Release(); }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;

    void Release() {
        // Clearing m_held first makes a second call harmless, so the destructor can follow an
        // explicit Release without ending the wait cursor twice.
        if (m_held) {
            m_held = false;
            CSfpApp& app = SfpApp();
            app.m_bWaiting = 0;
            CWindow::ReleaseCapture();
            app.EndWaitCursor();
        }
    }

private:
    CWindow& m_window;
    bool m_held;
};

// Meant for a catch block: taking the status also resets it, so one failure is reported once.
void ReportLastStatus() {
    ReportInstrumentStatus(SfpApp().m_pInstrument->TakeLastStatus());
}

} // namespace

CMainPanelDlg::CMainPanelDlg(CWindow* parent, CPan1Obj* panelObject)
    : CDialog(IDD_MAIN_PANEL),
      m_unitDisplay(PaletteColor(PAL_DKGRAY), PaletteColor(PAL_WHITE), PaletteColor(PAL_BTNSHADOW),
                    PaletteColor(PAL_BTNHIGHLIGHT), nullptr),
      m_slotReadout(PaletteColor(PAL_LTGRAY), PaletteColor(PAL_BLACK), PaletteColor(PAL_BTNSHADOW),
                    PaletteColor(PAL_BTNHIGHLIGHT), 1, nullptr, nullptr),
      m_addressReadout(PaletteColor(PAL_LTGRAY), PaletteColor(PAL_BLACK),
                       PaletteColor(PAL_BTNSHADOW), PaletteColor(PAL_BTNHIGHLIGHT), 1, nullptr,
                       nullptr),
      m_slotPanel(PaletteColor(PAL_LTGRAY), PaletteColor(PAL_BLACK), PaletteColor(PAL_BTNSHADOW),
                  PaletteColor(PAL_BTNHIGHLIGHT), 1, nullptr, nullptr),
      m_powerDisplay(PaletteColor(PAL_DKGRAY), PaletteColor(PAL_WHITE), PaletteColor(PAL_BTNSHADOW),
                     PaletteColor(PAL_BTNHIGHLIGHT), nullptr),
      m_headerPanel(PaletteColor(PAL_LTGRAY), PaletteColor(PAL_BLACK), PaletteColor(PAL_BTNSHADOW),
                    PaletteColor(PAL_BTNHIGHLIGHT), 1, nullptr, nullptr),
      m_pPanelObj(panelObject) {
    m_roscSwitch.m_state = 0;
    m_roscSwitch.m_flipPending = 0;
    m_roscSwitch.m_offCaption = CApplication::LoadString(IDS_ROSC_OFF);
    m_roscSwitch.m_onCaption = CApplication::LoadString(IDS_ROSC_ON);
    m_bMeasuring = 0;
    // Comes last because the window can receive messages from here on, and the handlers rely on
    // the switch's state and captions and on m_bMeasuring.
    Create(parent);
}

void CMainPanelDlg::DoDataExchange(CDataExchange* pDX) {
    ExchangeControl(pDX, IDC_CALIBRATE, m_calibrateButton);
    ExchangeControl(pDX, IDC_ROSC_SWITCH, m_roscSwitch);
    ExchangeControl(pDX, IDC_FACTOR_EDIT, m_factorEdit);
    ExchangeControl(pDX, IDC_FREQUENCY_EDIT, m_freqEdit);
    ExchangeControl(pDX, IDC_TABLE_COMBO, m_tableCombo);
    ExchangeControl(pDX, IDC_UNIT_DISPLAY, m_unitDisplay);
    ExchangeControl(pDX, IDC_SLOT_READOUT, m_slotReadout);
    ExchangeControl(pDX, IDC_ADDRESS_READOUT, m_addressReadout);
    ExchangeControl(pDX, IDC_SLOT_PANEL, m_slotPanel);
    ExchangeControl(pDX, IDC_POWER_DISPLAY, m_powerDisplay);
    ExchangeControl(pDX, IDC_HEADER_PANEL, m_headerPanel);
    // These three lines work in both directions: UpdateData(false) shows the strings in the
    // controls, and UpdateData(true) reads back what the user entered.
    ExchangeComboText(pDX, IDC_TABLE_COMBO, m_tableName);
    ExchangeText(pDX, IDC_FREQUENCY_EDIT, m_frequency);
    ExchangeText(pDX, IDC_FACTOR_EDIT, m_factor);
}

bool CMainPanelDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CSfpApp& app = SfpApp();

    FitFrameToPanel(*this);

    // The lamp and the two logos are allocated here and freed in PostNcDestroy.
    m_pLamp = new CLampButton(app.m_activeColor, kLampBackColor);
    m_pLamp->SubclassDlgItem(IDC_ACTIVE_LAMP, this);

    // Turns the header's frame the other way round from the readouts, which are built with the
    // same pair of edge colours.
    std::swap(m_headerPanel.m_frameTopLeft, m_headerPanel.m_frameBottomRight);

    m_pMakerLogo = new CBitmapPicture(IDB_MAKER_LOGO);
    m_pMakerLogo->SubclassDlgItem(IDC_MAKER_LOGO, this);
    m_pStandardLogo = new CBitmapPicture(IDB_STANDARD_LOGO);
    m_pStandardLogo->SubclassDlgItem(IDC_STANDARD_LOGO, this);

    m_powerDisplay.SetText("0");
    m_unitDisplay.SetText("W");
    m_frequency = "50MHz";
    m_factor = "100";

    m_slotReadout.m_pOwner = this;
    const int slot = app.GetSlotNumber();
    // A negative number means there is no slot to show, so the readout and its label are both
    // hidden.
    if (slot < 0) {
        m_slotReadout.ShowWindow(false);
        if (CWindow* label = GetDlgItem(IDC_SLOT_LABEL)) {
            label->ShowWindow(false);
        }
    } else {
        m_slotReadout.SetText(std::to_string(slot));
    }
    m_addressReadout.m_pOwner = this;
    m_addressReadout.SetText(app.m_address);

    // Must run before UpdateData(false) below, which selects the table name stored here in the
    // list filled here.
    SetUpInstrument();

    CheckRadioButton(IDC_SINGLE, IDC_DATA_TABLE, IDC_SINGLE);
    m_tableCombo.EnableWindow(false);
    UpdateData(false);
    return true;
}

// A failure at any step skips the remaining ones and is reported, but the panel still opens. The
// list may then be empty and the time-out unset.
void CMainPanelDlg::SetUpInstrument() {
    CInstrument& instrument = *SfpApp().m_pInstrument;
    try {
        const std::string rosc = instrument.QueryString("OUTP:ROSC?");
        // Looks at the first character only, so a line end after the digit does not matter. An
        // empty answer counts as off.
        m_roscSwitch.SetState(!rosc.empty() && rosc.front() == '1' ? 1 : 0);
        instrument.SetTimeout(kMeasureTimeoutMs);
        CatalogBuffer catalog{};
        instrument.ReadCatalog(catalog);
        catalog.back() = '\0';
        // The answer "A","B" becomes the items A and B with a blank in front of each, left by the
        // opening quote. QuoteTableName removes that blank before a name is sent.
        const std::vector<std::string> tables = SplitCatalog(catalog.data());
        for (const std::string& table : tables) {
            m_tableCombo.AddString(table);
        }
        // SplitCatalog returns at least one item, an empty one for an empty catalog, so front() is
        // valid.
        m_tableName = tables.front();
    } catch (const CUserException&) {
        ReportLastStatus();
    }
}

void CMainPanelDlg::OnPaint() {
    CPaintSurface surface(this);
    surface.FillRect(GetClientRect(), CBrush(PaletteColor(PAL_DKGRAY)));
    const CWindow* area = GetDlgItem(IDC_PANEL_AREA);
    if (area == nullptr) {
        return;
    }
    CRect r = area->GetWindowRect();
    ScreenToClient(r);
    r.DeflateRect(2);
    // Light at the top left, dark at the bottom right: a raised panel.
    DrawTwoColourFrame(surface, r, PaletteColor(PAL_BTNHIGHLIGHT), PaletteColor(PAL_BTNSHADOW));
    surface.FillRect(r, CBrush(PaletteColor(PAL_LTGRAY)));
}

bool CMainPanelDlg::IsSingleChecked() const {
    return GetCheckedRadioButton(IDC_SINGLE, IDC_DATA_TABLE) == IDC_SINGLE;
}

// Keeps the rule that only the field of the chosen method is editable. OnDataTable does the
// reverse, and EnableControls applies the same rule, so a change here belongs in all three.
void CMainPanelDlg::OnSingle() {
    m_tableCombo.EnableWindow(false);
    m_factorEdit.EnableWindow(true);
}

void CMainPanelDlg::OnDataTable() {
    m_tableCombo.EnableWindow(true);
    m_factorEdit.EnableWindow(false);
}

void CMainPanelDlg::EnableControls(int enable) {
    if (enable != 0) {
        m_freqEdit.EnableWindow(true);
        m_calibrateButton.EnableWindow(true);
        // The radio buttons are not disabled with the other controls, so the method is read afresh
        // here and may have changed in the meantime.
        const bool single = IsSingleChecked();
        m_tableCombo.EnableWindow(!single);
        m_factorEdit.EnableWindow(single);
    } else {
        m_freqEdit.EnableWindow(false);
        m_calibrateButton.EnableWindow(false);
        m_tableCombo.EnableWindow(false);
        m_factorEdit.EnableWindow(false);
    }
}

// Clicks and double-clicks on the power display both arrive here, and the flag drops a call that
// comes in while an earlier one is still working.
void CMainPanelDlg::OnMeasure() {
    if (m_bMeasuring != 0) {
        return;
    }
    CSfpApp& app = SfpApp();
    m_bMeasuring = 1;
    app.m_bMeasurementRunning = 1;
    {
        WaitingScope waiting(*this, app.m_bAutoUpdate == 0);
        try {
            if (!Measure()) {
                // Capture and wait cursor are given back before the message box opens, so that the
                // user can answer it normally.
                waiting.Release();
                ShowMessageBox(CApplication::LoadString(IDS_ENTRY_TOO_LONG));
            }
        } catch (const CUserException&) {
            waiting.Release();
            ReportLastStatus();
        }
    }
    // The flags drop only after the message calls have returned, so a click handled in the
    // meantime is still refused. Exceptions other than CUserException would skip these lines.
    m_bMeasuring = 0;
    app.m_bMeasurementRunning = 0;
}

// A command that fails throws, so the later ones are not sent and the display keeps its previous
// reading.
bool CMainPanelDlg::Measure() {
    CInstrument& instrument = *SfpApp().m_pInstrument;
    UpdateData(true);
    // The default entry 50MHz is 5e7 and gives "MEAS:POW:AC? AUTO,DEF, .5000000000E8": ten digits
    // after the point, with a blank in place of a plus sign.
    const std::string query = BuildMeasurementQuery(m_frequency);
    std::string answer;
    if (IsSingleChecked()) {
        // Every command is checked before the first is sent.
        const std::optional<std::string> factor = FormatCommand("CAL:RCF ", m_factor);
        if (!factor) {
            return false;
        }
        instrument.SendCommand("CAL:CSET:STAT OFF");
        instrument.SendCommand(factor->c_str());
        instrument.SendCommand("UNIT:POW W");
        answer = instrument.QueryString(query.c_str());
    } else {
        const std::string quoted = QuoteTableName(m_tableName);
        const std::optional<std::string> select = FormatCommand("MEM:SEL ", quoted);
        if (!select) {
            return false;
        }
        // The instrument's answer ends with a line end. Without it, "A" in its quotes can be
        // compared directly with the quoted name, and the table is selected again only if the two
        // differ.
        const std::string selected = DropLastCharacter(instrument.QueryString("MEM:SEL?"));
        if (selected != quoted) {
            instrument.SendCommand(select->c_str());
        }
        instrument.SendCommand("CAL:CSET:STAT ON");
        instrument.SendCommand("UNIT:POW W");
        answer = instrument.QueryString(query.c_str());
    }
    // Removes the line end; the reading is otherwise shown exactly as the instrument wrote it. An
    // empty answer stays empty.
    m_powerDisplay.SetText(DropLastCharacter(answer));
    return true;
}

void CMainPanelDlg::OnCalibrate() {
    CInstrument& instrument = *SfpApp().m_pInstrument;
    // Held even during Auto Update, unlike in OnMeasure.
    WaitingScope waiting(*this, true);
    try {
        // CalibrateAll waits for the instrument's answer, so the time-out has to be raised before
        // it: 60 seconds instead of 20.
        instrument.SetTimeout(kCalibrationTimeoutMs);
        instrument.CalibrateAll();
        waiting.Release();
        // Still inside the try block, so a failure to restore the time-out is reported too; the
        // second Release in the handler then does nothing.
        instrument.SetTimeout(kMeasureTimeoutMs);
    } catch (const CUserException&) {
        // The calibration time-out stays in force after a failed calibration.
        waiting.Release();
        ReportLastStatus();
    }
}

void CMainPanelDlg::OnRosc() {
    try {
        SfpApp().m_pInstrument->SendCommand(m_roscSwitch.m_state != 0 ? "OUTP:ROSC ON"
                                                                      : "OUTP:ROSC OFF");
    } catch (const CUserException&) {
        ReportLastStatus();
    }
}

void CMainPanelDlg::OnPanelDblClk(unsigned flags, CPoint point) {
    CRect rosc = m_roscSwitch.GetWindowRect();
    // GetWindowRect gives screen coordinates while the point is relative to this window, so the
    // rectangle is converted before the hit test.
    ScreenToClient(rosc);
    if (rosc.PtInRect(point)) {
        // Sends the state the switch holds at this moment; m_state itself is not changed here.
        OnRosc();
    }
    CDialog::OnLButtonDblClk(flags, point);
}

void CMainPanelDlg::OnLButtonDblClk(unsigned flags, CPoint point) {
    OnPanelDblClk(flags, point);
}

void CMainPanelDlg::OnOK() {
    // Enter leaves the panel open and unchanged.
}

void CMainPanelDlg::OnCancel() {
    // So does Escape.
}

// Runs once the window is gone. The pointers start as null, so deleting them is valid even if
// OnInitDialog never created the objects.
void CMainPanelDlg::PostNcDestroy() {
    delete m_pLamp;
    delete m_pMakerLogo;
    delete m_pStandardLogo;
    m_pLamp = nullptr;
    m_pMakerLogo = nullptr;
    m_pStandardLogo = nullptr;
    // Requires an object created with new, and must stay last because no member may be touched
    // afterwards. Whoever holds a pointer to the panel must not delete it as well.
    delete this;
}
