/*
 * Opens, closes and updates the windows behind the long-lived panel objects. OpenPanel makes a
 * dialog, keeps it in m_pWnd if its window exists, and records the panel in the application's
 * first current-panel slot, which both panel kinds share. ClosePanel destroys the window and
 * forgets it, so the next OpenPanel starts afresh.
 */
#include "panels/Panels.h"

#include "app/SfpApp.h"
#include "framework/Window.h"
#include "panels/MainPanelDlg.h"
#include "panels/StatusPanelDlg.h"
#include "res/ResourceIds.h"

IMPLEMENT_RUNTIME_CLASS(CSFPObject, CObject)
IMPLEMENT_RUNTIME_CLASS(CPanel, CSFPObject)
IMPLEMENT_RUNTIME_CLASS(CPan1Obj, CPanel)
IMPLEMENT_RUNTIME_CLASS(CStatObj, CPanel)

namespace {

// Keeps a window that was made, or deletes one whose creation failed.
template <class Window>
CDialog* Made(Window* window) {
    if (window->IsWindow()) {
        return window;
    }
    delete window;
    return nullptr;
}

} // namespace

void CPanel::OpenPanel() {}

void CPanel::ClosePanel() {
    if (m_pWnd != nullptr) {
        m_pWnd->DestroyWindow();
    }
    // The dialog has deleted itself by now, so the old pointer must not be kept.
    m_pWnd = nullptr;
}

void CPanel::UpdatePanel() {}

CPan1Obj::CPan1Obj() : CPanel(CApplication::LoadString(IDS_MAIN_PANEL)) {}

void CPan1Obj::OpenPanel() {
    CSfpApp& app = SfpApp();
    m_pWnd = Made(new CMainPanelDlg(app.m_pMainWnd, this));
    // Set even when Made returned null; ClosePanel and UpdatePanel therefore test m_pWnd.
    app.m_pCurrentPanel[0] = this;
}

void CPan1Obj::UpdatePanel() {
    if (m_pWnd != nullptr && SfpApp().m_bAutoUpdate != 0) {
        static_cast<CMainPanelDlg*>(m_pWnd)->OnMeasure();
    }
}

CStatObj::CStatObj() : CPanel(CApplication::LoadString(IDS_STATUS_PANEL)) {}

void CStatObj::OpenPanel() {
    CSfpApp& app = SfpApp();
    m_pWnd = Made(new CStatusPanelDlg(app.m_pMainWnd, this));
    app.m_pCurrentPanel[0] = this;
}

void FitFrameToPanel(const CWindow& panel) {
    CWindow* frame = panel.GetParent();
    if (frame == nullptr) {
        return;
    }
    const CRect outer = frame->GetWindowRect();
    const CRect client = frame->GetClientRect();
    const CRect inner = panel.GetClientRect();
    // Adds the frame's borders to the panel's size: outer 410, client 400 and inner 300 give a
    // width of 310.
    frame->SetWindowSize(outer.Width() - client.Width() + inner.Width(),
                         outer.Height() - client.Height() + inner.Height());
}

CPanel* FindPanel(const std::vector<std::unique_ptr<CPanel>>& list, const std::string& name) {
    for (const auto& panel : list) {
        if (panel->m_name == name) {
            return panel.get();
        }
    }
    return nullptr;
}
