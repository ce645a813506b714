// The round indicator lamp: a push button whose face is a lamp disc in a
// raised round bezel, on a square of its back colour.
#pragma once

#include "framework/Controls.h"

class CLampButton : public CButton {
    DECLARE_RUNTIME_CLASS(CLampButton)

public:
    CLampButton(COLORREF lampColor, COLORREF backColor);

    // Every request draws the whole face, whatever its kind and state.
    void DrawItem(const CDrawItem& item) override;

    const COLORREF m_lampColor;
    const COLORREF m_backColor;
};
