/*
 * Places and draws centred text and two-colour frames on a surface the caller provides.
 * DrawCentredText measures with the font selected at that moment, so callers select theirs first.
 */
#include "controls/DrawingRules.h"

#include "framework/DrawingSurface.h"

// Each axis is decided on its own. A text 30 wide in an area from 10 to 60 starts at 10 + (50 -
// 30) / 2 = 20.
CPoint CentreText(const CRect& area, CSize text) {
    const int w = area.Width();
    const int h = area.Height();
    // Halving rounds toward zero; both differences are positive here.
    const int x = w > text.cx ? area.left + (w - text.cx) / 2 : 0;
    const int y = h > text.cy ? area.top + (h - text.cy) / 2 : 0;
    return {x, y};
}

void DrawTwoColourFrame(CDrawingSurface& surface, const CRect& rect, COLORREF topLeft,
                        COLORREF bottomRight) {
    const CPen previous = surface.SelectPen(CPen(2, topLeft));
    surface.MoveTo(rect.left, rect.bottom);
    surface.LineTo(rect.left, rect.top);
    surface.LineTo(rect.right, rect.top);
    surface.SelectPen(CPen(2, bottomRight));
    // Goes on from the top right corner, where the first pen stopped, so no new MoveTo is needed.
    surface.LineTo(rect.right, rect.bottom);
    surface.LineTo(rect.left, rect.bottom);
    surface.SelectPen(previous);
}

void DrawCentredText(CDrawingSurface& surface, const std::string& text, const CRect& area,
                     const CRect& clip, COLORREF fillColor, COLORREF textColor) {
    const CPoint at = CentreText(area, surface.GetTextExtent(text));
    surface.SetBkMode(TRANSPARENT_MODE);
    surface.SetBkColor(fillColor);
    surface.SetTextColor(textColor);
    if (!text.empty()) {
        surface.ExtTextOut(at.x, at.y, ETO_CLIPPED, clip, text);
    }
}
