// The top-level frame window: fixed size, caption, system menu and
// minimise box, a menu from a template with command routing and enabling.
#pragma once

#include "framework/Window.h"
#include "res/Templates.h"

#include <string>

class CFrameWindow : public CWindow {
    DECLARE_RUNTIME_CLASS(CFrameWindow)

public:
    CFrameWindow() = default;
    ~CFrameWindow() override;

    // Created hidden, the whole window at the rectangle given in screen coordinates.
    bool Create(const std::string& title, const CRect& rect, const MenuTemplate* menu);
    // The same with the program's menu of this resource id.
    bool Create(const std::string& title, const CRect& rect, unsigned menuId);

    void ShowFrame();
    void CheckMenuItem(unsigned id, bool checked);
    bool IsMenuItemChecked(unsigned id) const;
    bool IsMenuItemEnabled(unsigned id) const;
    // Runs the update handlers of one pop-up, as opening it does.
    void UpdatePopup(int popupIndex);
    // Chooses a menu item, as the user does.
    void ChooseMenuItem(unsigned id);

    // The framework's default close: hide, destroy, final clean-up.
    void OnClose() override;

private:
    QAction* FindAction(unsigned id) const;
};
