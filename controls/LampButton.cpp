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

void CLampButton::DrawItem(const CDrawItem& item) {
    CDrawingSurface& surface = *item.pSurface;
    const CRect& r = item.rcItem;
    const int w = r.Width();
    const int h = r.Height();
    surface.FillRect(r, CBrush(m_backColor));

    // The square the lamp sits in, centred along the longer side.
    CRect square;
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

    const CPen previousPen = surface.SelectPen(CPen(1, PaletteColor(PAL_BTNHIGHLIGHT)));
    const CBrush previousBrush = surface.SelectBrush(CBrush(PaletteColor(PAL_BTNFACE)));
    surface.Ellipse(square);

    // The shadow over the lower right half of the bezel.
    const int radius = d / 2;
    const double c = std::cos(kShadowAngle);
    const double s = std::sin(kShadowAngle);
    const CPoint lowerLeft{static_cast<int>(std::trunc(square.left + radius - radius * c)),
                           static_cast<int>(std::trunc(square.top + radius + radius * s))};
    const CPoint upperRight{static_cast<int>(std::trunc(square.left + radius + radius * c)),
                            static_cast<int>(std::trunc(square.top + radius - radius * s))};
    surface.SelectPen(CPen(1, PaletteColor(PAL_BTNSHADOW)));
    surface.Arc(square, lowerLeft, upperRight);

    const int k = static_cast<int>(std::trunc(0.2 * d));
    CRect disc = square;
    disc.DeflateRect(k);
    surface.SelectPen(CPen(1, PaletteColor(PAL_BTNFACE)));
    surface.SelectBrush(CBrush(m_lampColor));
    surface.Ellipse(disc);

    surface.SelectPen(previousPen);
    surface.SelectBrush(previousBrush);
}
