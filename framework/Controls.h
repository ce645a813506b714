// The platform's controls as window objects: push buttons (plain, radio and
// owner-drawn), static controls, edits and combo boxes.
#pragma once

#include "framework/Window.h"

#include <string>

// A push or radio button. On an owner-drawn button it also carries out the
// button's own behaviour, which control classes pass their messages on to:
// a press gives the focus change first, then the pressed selection change;
// the release gives the released one and, over the button, clicked; the
// second press of a double click gives only double-clicked; the space bar
// gives pressed and released and clicked.
class CButton : public CWindow {
    DECLARE_RUNTIME_CLASS(CButton)

public:
    CButton() = default;

    // Radio buttons.
    int GetCheck() const;
    void SetCheck(int check);
    // Owner-drawn buttons: whether the button shows itself pressed, whether
    // the left button went down on it and is held, whether the space bar is down.
    bool IsPressed() const;
    bool IsTracking() const;
    bool IsSpaceHeld() const;

    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnLButtonUp(unsigned flags, CPoint point) override;
    void OnLButtonDblClk(unsigned flags, CPoint point) override;
    void OnMouseMove(unsigned flags, CPoint point) override;
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void OnSetFocus() override;
    void OnKillFocus() override;
    void PaintRequest() override;
    // Without a control class of its own, the parent draws the button.
    void DrawItem(const CDrawItem& item) override;

    // Issues a draw request of this kind with the button's current state.
    void SendDrawRequest(unsigned action);

private:
    friend class CButtonWidget;
    void NotifyParent(CNotification code);
    void SetPressed(bool pressed);
};

class CStatic : public CWindow {
    DECLARE_RUNTIME_CLASS(CStatic)

public:
    CStatic() = default;
    // A black-frame static draws its frame; other statics nothing.
    void OnPaint() override;
};

class CEdit : public CWindow {
    DECLARE_RUNTIME_CLASS(CEdit)

public:
    CEdit() = default;
};

class CComboBox : public CWindow {
    DECLARE_RUNTIME_CLASS(CComboBox)

public:
    static constexpr int kNone = -1;

    CComboBox() = default;

    int AddString(const std::string& text);
    int GetCount() const;
    int GetCurSel() const;
    void SetCurSel(int index);
    std::string GetLBText(int index) const;
    void ResetContent();
    // The first entry that begins with the text, ignoring case; kNone for none.
    int FindStringPrefix(const std::string& text) const;
    bool IsEditable() const;
};
