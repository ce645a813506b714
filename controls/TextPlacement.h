// The centring rule of the drawn controls' texts.
#pragma once

#include "framework/Geometry.h"

// Where a text of the given size starts in the area: centred where it fits;
// where it does not, at 0, the control's own left or top edge, and not the
// area's; the clipping then cuts it.
CPoint CentreText(const CRect& area, CSize text);
