// The colour palette of the panels: nine entries, five fixed stock colours,
// three system 3-D colours read at every lookup, and teal.
#pragma once

#include "framework/Geometry.h"

#include <cstdint>

inline constexpr std::uint32_t PAL_WHITE = 0;
inline constexpr std::uint32_t PAL_BLACK = 1;
inline constexpr std::uint32_t PAL_BTNSHADOW = 2;
inline constexpr std::uint32_t PAL_BTNHIGHLIGHT = 3;
inline constexpr std::uint32_t PAL_DKGRAY = 4;
inline constexpr std::uint32_t PAL_GRAY = 5;
inline constexpr std::uint32_t PAL_LTGRAY = 6;
inline constexpr std::uint32_t PAL_BTNFACE = 7;
inline constexpr std::uint32_t PAL_TEAL = 8;

// The colour of a palette entry; white for any index above 8 (a negative
// index, taken as unsigned, is one of those).
COLORREF PaletteColor(std::uint32_t index);
