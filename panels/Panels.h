// The panel objects: long-lived, named objects apart from their windows. A
// panel opens its window in the frame, closes it, and takes the frame's
// periodic update; each showing makes a new window.
#pragma once

#include "framework/Object.h"

#include <memory>
#include <string>
#include <vector>

class CDialog;
class CWindow;

class CSFPObject : public CObject {
    DECLARE_RUNTIME_CLASS(CSFPObject)

public:
    explicit CSFPObject(const std::string& name) : m_name(name) {}

    const std::string m_name;
};

class CPanel : public CSFPObject {
    DECLARE_RUNTIME_CLASS(CPanel)

public:
    virtual void OpenPanel();
    // Destroys the window, which then deletes itself.
    virtual void ClosePanel();
    virtual void UpdatePanel();

    // The window while the panel is shown; not owned.
    CDialog* m_pWnd = nullptr;
    // The place in the frame that the panel occupies.
    int m_area = 0;

protected:
    explicit CPanel(const std::string& name) : CSFPObject(name) {}
};

// The main panel: measures at each periodic update while Auto Update is on.
class CPan1Obj : public CPanel {
    DECLARE_RUNTIME_CLASS(CPan1Obj)

public:
    CPan1Obj();
    void OpenPanel() override;
    void UpdatePanel() override;
};

class CStatObj : public CPanel {
    DECLARE_RUNTIME_CLASS(CStatObj)

public:
    CStatObj();
    void OpenPanel() override;
};

// Resizes the frame that holds the panel window so that its client area is
// exactly the panel's client size; the frame keeps its place.
void FitFrameToPanel(const CWindow& panel);

// The first panel whose name equals the text exactly, case included; null for none.
CPanel* FindPanel(const std::vector<std::unique_ptr<CPanel>>& list, const std::string& name);
