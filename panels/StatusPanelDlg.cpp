/*
 * Shows the instrument's error queue and status registers and passes the panel's four buttons on
 * to the instrument. OnInitDialog builds the readouts from one table, attaches them to the
 * template's controls and fills them through RefreshStatus, which the read and clear buttons use
 * again. Instrument calls run inside try blocks that turn a CUserException into a status report.
 * PostNcDestroy walks the same table to delete the readouts and then the dialog itself.
 */
#include "panels/StatusPanelDlg.h"

#include "app/SfpApp.h"
#include "controls/Palette.h"
#include "framework/DrawingSurface.h"
#include "framework/UserException.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"

#include <array>
#include <utility>

IMPLEMENT_RUNTIME_CLASS(CStatusPanelDlg, CDialog)

BEGIN_MESSAGE_MAP(CStatusPanelDlg, CDialog)
ON_CLICKED(IDC_READ_ERROR_QUEUE, OnReadErrorQueue)
ON_CLICKED(IDC_READ_STATUS, OnReadStatus)
ON_CLICKED(IDC_CLEAR_STATUS, OnClearStatus)
ON_CLICKED(IDC_OPC_QUERY, OnOpcQuery)
END_MESSAGE_MAP()

namespace {

// Any nonzero value counts as set: 16 gives "1", 0 gives "0".
const char* Bit(int value) {
    return value != 0 ? "1" : "0";
}

void ReportLastStatus() {
    ReportInstrumentStatus(SfpApp().m_pInstrument->TakeLastStatus());
}

// The member pointer lets one loop create, and another delete, all the readouts; a new readout
// needs a row here and a control with the same id in the dialog template.
struct ReadoutRow {
    CReadout* CStatusPanelDlg::*field;
    unsigned id;
    std::uint32_t fill;
    bool raised;
};
// The twelve readouts in the order they are made, and deleted.
constexpr ReadoutRow kReadouts[] = {
    {&CStatusPanelDlg::m_pTitle, IDC_STATUS_TITLE, PAL_TEAL, false},
    {&CStatusPanelDlg::m_pErrorGroup, IDC_ERROR_GROUP, PAL_LTGRAY, true},
    {&CStatusPanelDlg::m_pStatusGroup, IDC_STATUS_GROUP, PAL_LTGRAY, true},
    {&CStatusPanelDlg::m_pBitsGroup, IDC_BITS_GROUP, PAL_LTGRAY, true},
    {&CStatusPanelDlg::m_pErrNumber, IDC_ERROR_NUMBER, PAL_WHITE, false},
    {&CStatusPanelDlg::m_pErrMessage, IDC_ERROR_MESSAGE, PAL_WHITE, false},
    {&CStatusPanelDlg::m_pStatusByte, IDC_STATUS_BYTE, PAL_WHITE, false},
    {&CStatusPanelDlg::m_pWaitTrig, IDC_WAITING_FOR_TRIGGER, PAL_WHITE, false},
    {&CStatusPanelDlg::m_pTrigEvent, IDC_TRIGGER_EVENT, PAL_WHITE, false},
    {&CStatusPanelDlg::m_pPwr, IDC_PWR_BIT, PAL_WHITE, false},
    {&CStatusPanelDlg::m_pCal, IDC_CAL_BIT, PAL_WHITE, false},
    {&CStatusPanelDlg::m_pParam, IDC_PARAM_BIT, PAL_WHITE, false},
};

} // namespace

CStatusPanelDlg::CStatusPanelDlg(CWindow* parent, CStatObj* panelObject)
    : CDialog(IDD_STATUS_PANEL), m_pPanelObj(panelObject) {
    Create(parent);
}

bool CStatusPanelDlg::OnInitDialog() {
    FitFrameToPanel(*this);
    CDialog::OnInitDialog();

    for (const ReadoutRow& made : kReadouts) {
        auto* readout = new CReadout(PaletteColor(made.fill), PaletteColor(PAL_BLACK),
                                     PaletteColor(PAL_BTNSHADOW), PaletteColor(PAL_BTNHIGHLIGHT), 1,
                                     nullptr, nullptr);
        this->*made.field = readout;
        readout->SubclassDlgItem(made.id, this);
        readout->m_pOwner = this;
        // The swap exchanges the shadow and highlight edges, which makes the three group frames
        // look raised.
        if (made.raised) {
            std::swap(readout->m_frameTopLeft, readout->m_frameBottomRight);
        }
        if (made.id == IDC_STATUS_TITLE) {
            readout->SetText(CApplication::LoadString(IDS_STATUS_PANEL));
        }
    }
    // Must follow the loop, because it writes through the readout pointers set there.
    RefreshStatus();
    return true;
}

void CStatusPanelDlg::RefreshStatus() {
    CInstrument& instrument = *SfpApp().m_pInstrument;
    try {
        // All three are read before the first text is set, so a failure here leaves the readouts
        // unchanged; a failure further down leaves the earlier ones already updated.
        const int cal = instrument.QuestionableEvent(SB_CAL, 1);
        const int pwr = instrument.QuestionableEvent(SB_PWR, 0);
        const int param = instrument.QuestionableEvent(SB_PARAM, 0);
        m_pPwr->SetText(Bit(pwr));
        m_pCal->SetText(Bit(cal));
        m_pParam->SetText(Bit(param));
        m_pStatusByte->SetText(std::to_string(instrument.ReadStatusByte()));
        m_pWaitTrig->SetText(Bit(instrument.OperationCondition(SB_TRIG)));
        m_pTrigEvent->SetText(Bit(instrument.OperationEvent(SB_TRIG, 1)));
    } catch (const CUserException&) {
        ReportLastStatus();
    }
}

void CStatusPanelDlg::OnReadErrorQueue() {
    std::int32_t number = 0;
    std::string message;
    try {
        const char* text = SfpApp().m_pInstrument->ReadErrorQueue(&number);
        // A null text becomes an empty message, since a std::string must not be built from a null
        // pointer.
        message = text != nullptr ? text : "";
    } catch (const CUserException&) {
        // Reported like every other failed call; the readouts keep their texts.
        ReportLastStatus();
        return;
    }
    m_pErrMessage->SetText(message);
    m_pErrNumber->SetText(std::to_string(number));
}

void CStatusPanelDlg::OnReadStatus() {
    RefreshStatus();
}

void CStatusPanelDlg::OnClearStatus() {
    try {
        SfpApp().m_pInstrument->ClearStatus();
    } catch (const CUserException&) {
        ReportLastStatus();
        return; // nothing was cleared: the readouts stay as they were
    }
    RefreshStatus();
}

void CStatusPanelDlg::OnOpcQuery() {
    try {
        SfpApp().m_pInstrument->QueryComplete();
    } catch (const CUserException&) {
        // Only a failure is reported; on success no readout changes.
        ReportLastStatus();
    }
}

void CStatusPanelDlg::OnPaint() {
    CPaintSurface surface(this);
    surface.FillRect(GetClientRect(), CBrush(PaletteColor(PAL_DKGRAY)));
}

void CStatusPanelDlg::PostNcDestroy() {
    for (const ReadoutRow& made : kReadouts) {
        delete (this->*made.field);
        this->*made.field = nullptr;
    }
    // Must come last, as no member may be touched afterwards; it also means that the dialog has to
    // be allocated with new.
    delete this;
}
