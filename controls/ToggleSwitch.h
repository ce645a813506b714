// An on/off push button with a caption for each state: raised when off,
// sunken when on. It always shows the state last handed to its owner: the
// state flips once for each completed click, before the owner hears of it,
// and a press released outside changes nothing.
#pragma once

#include "framework/Controls.h"

#include <string>

class CToggleSwitch : public CButton {
    DECLARE_RUNTIME_CLASS(CToggleSwitch)

public:
    CToggleSwitch() = default;

    // Sets the state and repaints the whole switch at once.
    void SetState(int value);

    void DrawItem(const CDrawItem& item) override;
    void OnLButtonUp(unsigned flags, CPoint point) override;
    void OnKeyUp(int key) override;
    // The second press of a double click: one more flip, and the parent is
    // told with a double click of its own, on which it acts as on a click.
    void OnLButtonDblClk(unsigned flags, CPoint point) override;

    int m_state = 0;
    std::string m_offCaption;
    std::string m_onCaption;
    int m_flipPending = 0;

private:
    void Flip();
};
