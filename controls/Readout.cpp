#include "controls/Readout.h"

#include "controls/DrawingRules.h"
#include "framework/DrawingSurface.h"

IMPLEMENT_RUNTIME_CLASS(CReadout, CStatic)

CReadout::CReadout(COLORREF fillColor, COLORREF textColor, COLORREF frameTopLeft,
                   COLORREF frameBottomRight, int framed, const CFont* pFont, CWindow* pOwner)
    : m_fillColor(fillColor), m_textColor(textColor), m_frameTopLeft(frameTopLeft),
      m_frameBottomRight(frameBottomRight), m_pFont(pFont), m_framed(framed), m_pOwner(pOwner) {}

CReadout::~CReadout() {
    m_pFont = nullptr;
}

void CReadout::SelectTextFont(CDrawingSurface& surface) const {
    if (m_pOwner != nullptr) {
        surface.SelectWindowFont(m_pOwner);
    }
    if (m_pFont != nullptr) {
        surface.SelectFont(*m_pFont);
    }
}

void CReadout::OnPaint() {
    CPaintSurface surface(this);
    const CBrush fill(m_fillColor);
    SelectTextFont(surface);
    CRect r = GetClientRect();
    r.DeflateRect(2);
    if (m_framed != 0) {
        DrawTwoColourFrame(surface, r, m_frameTopLeft, m_frameBottomRight);
        r.DeflateRect(1);
        surface.FillRect(r, fill);
        r.InflateRect(1);
    }
    DrawCentredText(surface, m_text, r, r, m_fillColor, m_textColor);
    surface.SelectSystemFont();
}

void CReadout::SetText(const std::string& text) {
    CClientSurface surface(this);
    m_text = text;
    // Only what painting fills is repainted, so the frame stays whole; the
    // text keeps the place that painting gives it.
    CRect textArea = GetClientRect();
    textArea.DeflateRect(2);
    CRect repainted = textArea;
    if (m_framed != 0) {
        repainted.DeflateRect(1);
    }
    surface.FillRect(repainted, CBrush(m_fillColor));
    SelectTextFont(surface);
    DrawCentredText(surface, m_text, textArea, repainted, m_fillColor, m_textColor);
    surface.SelectSystemFont();
}
