#include "app/SfpApp.h"

#include "app/MainFrame.h"
#include "framework/UserException.h"
#include "framework/Window.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"
#include "visa/vlm7203api.h"

namespace {

// The string-table text with its "%s" filled: the filling is data, never a format.
std::string FillText(unsigned id, const std::string& value) {
    std::string text = CApplication::LoadString(id);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

} // namespace

CSfpApp::CSfpApp() = default;

CSfpApp::~CSfpApp() {
    // Shutdown has normally emptied both; a run that never got that far
    // still must not leak them.
    m_panelList.clear();
    delete m_pInstrument;
}

CSfpApp& SfpApp() {
    return *static_cast<CSfpApp*>(CApplication::Get());
}

bool CSfpApp::InitInstance() {
    // Every dialog of the program, the panels included, relies on this grey.
    SetDialogBackgroundColor(MakeColor(192, 192, 192), MakeColor(0, 0, 0));
    auto* frame = new CMainFrame();
    m_pMainWnd = frame;
    frame->Initialize();
    return true;
}

int CSfpApp::GetSlotNumber() const {
    return m_pInstrument != nullptr && m_pInstrument->IsLive() != 0 ? m_slot : -1;
}

void CSfpApp::Shutdown() {
    m_panelList.clear();
    delete m_pInstrument;
    m_pInstrument = nullptr;
}

void ReportInstrumentStatus(ViStatus status) {
    CSfpApp& app = SfpApp();
    if (app.m_pMainWnd != nullptr) {
        app.m_pMainWnd->KillTimer(kUpdateTimerId);
    }
    CInstrument* instrument = app.m_pInstrument;
    if (instrument == nullptr) {
        // Nothing to ask: no instrument object exists yet.
    } else if (status == STATUS_INSTR_ERROR) {
        try {
            while (true) {
                std::int32_t number = 0;
                const std::string message = instrument->ReadErrorQueue(&number);
                if (number == 0) {
                    break;
                }
                MessageBeep();
                ShowMessageBox(FillText(IDS_INSTRUMENT_REPORTS_ERROR, message));
            }
        } catch (const CUserException&) {
            // The report ends at the entry that could not be read; the timer
            // still runs again, or Auto Update and closing would stay broken.
        }
    } else if (status == STATUS_BUSY) {
        // Refused because another call was inside the driver: nothing to tell.
    } else if (status == VI_ERROR_TMO) {
        ShowMessageBox(CApplication::LoadString(IDS_TIME_OUT));
    } else if (const char* text = instrument->StatusText(status)) {
        ShowMessageBox(text);
    }
    if (app.m_pMainWnd != nullptr) {
        app.m_pMainWnd->SetTimer(kUpdateTimerId, kUpdateTimerMs);
    }
}
