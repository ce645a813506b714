/*
 * Builds resource paths from numeric ids: bitmap 104 gives ":/sfp/bitmaps/104.png".
 */
#include "res/Images.h"

std::string BitmapResourcePath(unsigned id) {
    return ":/sfp/bitmaps/" + std::to_string(id) + ".png";
}

std::string IconResourcePath(unsigned id) {
    return ":/sfp/icons/" + std::to_string(id) + ".png";
}
