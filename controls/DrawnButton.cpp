/*
 * Draws a button's frame, fill and text on request through DrawItem, and repaints the inside at
 * once from SetText. Both select the font before drawing, because the centring measures with it,
 * and both end by selecting the system font. Their interiors agree: DrawItem deflates twice by 1,
 * SetText once by 2.
 */
#include "controls/DrawnButton.h"

#include "controls/DrawingRules.h"
#include "framework/DrawingSurface.h"

IMPLEMENT_RUNTIME_CLASS(CDrawnButton, CButton)

CDrawnButton::CDrawnButton(COLORREF fillColor, COLORREF textColor, COLORREF frameTopLeft,
                           COLORREF frameBottomRight, const CFont* pFont)
    : m_fillColor(fillColor), m_textColor(textColor), m_frameTopLeft(frameTopLeft),
      m_frameBottomRight(frameBottomRight), m_pFont(pFont) {}

// The font is not deleted, only forgotten; it has to outlive the button's last drawing.
CDrawnButton::~CDrawnButton() {
    m_pFont = nullptr;
}

void CDrawnButton::SelectTextFont(CDrawingSurface& surface) const {
    if (m_pFont != nullptr) {
        surface.SelectFont(*m_pFont);
    } else {
        surface.SelectWindowFont(GetParent());
    }
}

void CDrawnButton::DrawItem(const CDrawItem& item) {
    CDrawingSurface& surface = *item.pSurface;
    SelectTextFont(surface);
    CRect r = item.rcItem;
    r.DeflateRect(1);
    DrawTwoColourFrame(surface, r, m_frameTopLeft, m_frameBottomRight);
    r.DeflateRect(1);
    surface.FillRect(r, CBrush(m_fillColor));
    DrawCentredText(surface, m_text, r, r, m_fillColor, m_textColor);
    surface.SelectSystemFont();
}

void CDrawnButton::SetText(const std::string& text) {
    CClientSurface surface(this);
    SelectTextFont(surface);
    // Kept so that a later DrawItem shows the same text.
    m_text = text;
    CRect r = GetClientRect();
    r.DeflateRect(2);
    surface.FillRect(r, CBrush(m_fillColor));
    DrawCentredText(surface, m_text, r, r, m_fillColor, m_textColor);
    surface.SelectSystemFont();
}
