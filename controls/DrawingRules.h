// Drawing rules shared by the drawn controls: the centring of their texts
// and their two-colour 3-D frames.
#pragma once

#include "framework/Geometry.h"

#include <string>

class CDrawingSurface;

// Where a text of the given size starts in the area: centred where it fits;
// where it does not, at 0, the control's own left or top edge, and not the
// area's; the clipping then cuts it.
CPoint CentreText(const CRect& area, CSize text);

// One line of text in the colour, placed in `area` by the centring rule,
// drawn transparently and cut at `clip`; the text background colour is set
// to the fill, as the controls' drawing asks.
void DrawCentredText(CDrawingSurface& surface, const std::string& text, const CRect& area,
                     const CRect& clip, COLORREF fillColor, COLORREF textColor);

// A frame of 2-pixel lines along the rectangle: left and top edges in one
// colour, right and bottom in the other (sunken with the dark one first).
// The surface's pen is left as it was.
void DrawTwoColourFrame(CDrawingSurface& surface, const CRect& rect, COLORREF topLeft,
                        COLORREF bottomRight);
