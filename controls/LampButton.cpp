/*
 * Draws a round lamp in two steps: ComputeLampLayout turns the item rectangle into coordinates
 * without touching a surface, and DrawItem paints from them. The shapes go down from back to
 * front, later ones over earlier. The lamp and back colours stay fixed, while the bezel's are
 * looked up at each draw.
 */
#include "controls/LampButton.h"

#include "controls/Palette.h"
#include "framework/DrawingSurface.h"

#include <cmath>

IMPLEMENT_RUNTIME_CLASS(CLampButton, CButton)

namespace {

// Not the exact quarter of pi: the lamp's shadow ends where this angle puts it.
constexpr double kShadowAngle = 0.7853975;

} // namespace

CLampButton::CLampButton(COLORREF lampColor, COLORREF backColor)
    : m_lampColor(lampColor), m_backColor(backColor) {}

LampLayout ComputeLampLayout(const CRect& r) {
    LampLayout layout;
    const int w = r.Width();
    const int h = r.Height();
    CRect& square = layout.square;
    // An odd difference puts the spare pixel at the far side: 105 by 60 leaves 22 left and 23
    // right.
    if (w > h) {
        square.left = r.left + (w - h) / 2;
        square.top = r.top;
        square.right = square.left + h;
        square.bottom = r.bottom;
    } else {
        square.left = r.left;
        square.top = r.top + (h - w) / 2;
        square.right = r.right;
        square.bottom = square.top + w;
    }
    const int d = square.right - square.left;
    const int radius = d / 2;
    const double c = std::cos(kShadowAngle);
    const double s = std::sin(kShadowAngle);
    // In a 60 pixel square at 0, 0 the offset is 21.2 from the centre at 30, so the arc runs from
    // 8, 51 to 51, 8.
    layout.shadowStart = {static_cast<int>(std::trunc(square.left + radius - radius * c)),
                          static_cast<int>(std::trunc(square.top + radius + radius * s))};
    layout.shadowEnd = {static_cast<int>(std::trunc(square.left + radius + radius * c)),
                        static_cast<int>(std::trunc(square.top + radius - radius * s))};
    layout.inset = static_cast<int>(std::trunc(0.2 * d));
    layout.disc = square;
    layout.disc.DeflateRect(layout.inset);
    return layout;
}

void CLampButton::DrawItem(const CDrawItem& item) {
    CDrawingSurface& surface = *item.pSurface;
    const LampLayout layout = ComputeLampLayout(item.rcItem);
    // The ellipses leave the corners bare, so the back colour goes first.
    surface.FillRect(item.rcItem, CBrush(m_backColor));

    const CPen previousPen = surface.SelectPen(CPen(1, PaletteColor(PAL_BTNHIGHLIGHT)));
    const CBrush previousBrush = surface.SelectBrush(CBrush(PaletteColor(PAL_BTNFACE)));
    surface.Ellipse(layout.square);
    // The shadow over the lower right half of the bezel gives its raised look.
    surface.SelectPen(CPen(1, PaletteColor(PAL_BTNSHADOW)));
    surface.Arc(layout.square, layout.shadowStart, layout.shadowEnd);
    // With the pen in the face colour the disc gets no visible outline against the bezel.
    surface.SelectPen(CPen(1, PaletteColor(PAL_BTNFACE)));
    surface.SelectBrush(CBrush(m_lampColor));
    surface.Ellipse(layout.disc);

    surface.SelectPen(previousPen);
    surface.SelectBrush(previousBrush);
}
