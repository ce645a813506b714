// A push button drawn as a display: a two-colour 3-D frame, a flat fill and
// a centred text. Pressing it changes nothing in its look.
#pragma once

#include "framework/Controls.h"

#include <string>

class CFont;

class CDrawnButton : public CButton {
    DECLARE_RUNTIME_CLASS(CDrawnButton)

public:
    CDrawnButton(COLORREF fillColor, COLORREF textColor, COLORREF frameTopLeft,
                 COLORREF frameBottomRight, const CFont* pFont);
    ~CDrawnButton() override;

    // Stores a copy and redraws the interior at once; the frame stays.
    void SetText(const std::string& text);
    const std::string& GetText() const { return m_text; }

    // Every request draws the whole button, whatever its kind and state.
    void DrawItem(const CDrawItem& item) override;

private:
    void SelectTextFont(CDrawingSurface& surface) const;

    std::string m_text;
    COLORREF m_fillColor;
    COLORREF m_textColor;
    COLORREF m_frameTopLeft;
    COLORREF m_frameBottomRight;
    const CFont* m_pFont;
};
