// The round indicator lamp: a push button whose face is a lamp disc in a
// raised round bezel, on a square of its back colour.
#pragma once

#include "framework/Controls.h"

// Where the lamp's parts lie in its item rectangle.
struct LampLayout {
    CRect square;       // the bezel's square, centred along the longer side
    CPoint shadowStart; // the shadow arc runs counterclockwise from here ...
    CPoint shadowEnd;   // ... to here: lower left to upper right
    int inset;          // the disc lies this far inside the square
    CRect disc;
};

LampLayout ComputeLampLayout(const CRect& item);

class CLampButton : public CButton {
    DECLARE_RUNTIME_CLASS(CLampButton)

public:
    CLampButton(COLORREF lampColor, COLORREF backColor);

    // Every request draws the whole face, whatever its kind and state.
    void DrawItem(const CDrawItem& item) override;

    const COLORREF m_lampColor;
    const COLORREF m_backColor;
};
