// A static control that paints one bitmap of the program's resources at its
// top left corner, at the bitmap's own size, cut at the control's edges.
#pragma once

#include "framework/Controls.h"

#include <cstdint>

class CBitmapPicture : public CStatic {
    DECLARE_RUNTIME_CLASS(CBitmapPicture)

public:
    explicit CBitmapPicture(std::int32_t bitmapId) : m_bitmapId(bitmapId) {}

    void OnPaint() override;

    // The low 16 bits are the bitmap's resource id.
    std::int32_t m_bitmapId;
};
