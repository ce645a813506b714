/*
 * Looks an index up in one switch and keeps nothing, so a caller that stores a system colour must
 * ask again to follow a change of scheme.
 */
#include "controls/Palette.h"

#include "framework/Application.h"

COLORREF PaletteColor(std::uint32_t index) {
    switch (index) {
    case PAL_WHITE:
        return MakeColor(255, 255, 255);
    case PAL_BLACK:
        return MakeColor(0, 0, 0);
    case PAL_BTNSHADOW:
        return GetSystemColor(SystemColor::ButtonShadow);
    case PAL_BTNHIGHLIGHT:
        return GetSystemColor(SystemColor::ButtonHighlight);
    case PAL_DKGRAY:
        return MakeColor(64, 64, 64);
    case PAL_GRAY:
        return MakeColor(128, 128, 128);
    case PAL_LTGRAY:
        return MakeColor(192, 192, 192);
    case PAL_BTNFACE:
        return GetSystemColor(SystemColor::ButtonFace);
    case PAL_TEAL:
        // The top byte is a flag, so the whole value differs from a plain colour with the same
        // components.
        return 0x02808000u; // palette-relative: shown as red 0, green 128, blue 128
    default:
        return 0x00FFFFFFu;
    }
}
