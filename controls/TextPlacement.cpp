#include "controls/TextPlacement.h"

CPoint CentreText(const CRect& area, CSize text) {
    const int w = area.Width();
    const int h = area.Height();
    // Halving rounds toward zero; both differences are positive here.
    const int x = w > text.cx ? area.left + (w - text.cx) / 2 : 0;
    const int y = h > text.cy ? area.top + (h - text.cy) / 2 : 0;
    return {x, y};
}
