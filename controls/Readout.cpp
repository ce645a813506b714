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

namespace {

// The text is centred in the client area less 2 pixels, where the frame
// lies, and cut at what the fill covers: inside the frame when framed. Paint
// and SetText use the same two, so that they draw the same pixels, and a text
// that does not fit never runs onto the frame.
CRect TextArea(const CRect& client) {
    CRect area = client;
    area.DeflateRect(2);
    return area;
}

CRect TextClip(const CRect& client, int framed) {
    CRect clip = TextArea(client);
    if (framed != 0) {
        clip.DeflateRect(1);
    }
    return clip;
}

} // namespace

void CReadout::OnPaint() {
    CPaintSurface surface(this);
    SelectTextFont(surface);
    const CRect client = GetClientRect();
    if (m_framed != 0) {
        DrawTwoColourFrame(surface, TextArea(client), m_frameTopLeft, m_frameBottomRight);
        surface.FillRect(TextClip(client, m_framed), CBrush(m_fillColor));
    }
    DrawCentredText(surface, m_text, TextArea(client), TextClip(client, m_framed), m_fillColor,
                    m_textColor);
    surface.SelectSystemFont();
}

void CReadout::SetText(const std::string& text) {
    CClientSurface surface(this);
    m_text = text;
    // Only what painting fills is repainted, so the frame stays whole.
    const CRect client = GetClientRect();
    surface.FillRect(TextClip(client, m_framed), CBrush(m_fillColor));
    SelectTextFont(surface);
    DrawCentredText(surface, m_text, TextArea(client), TextClip(client, m_framed), m_fillColor,
                    m_textColor);
    surface.SelectSystemFont();
}
