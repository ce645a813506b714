// Where the bitmaps and icons live among the program's resources.
#pragma once

#include <string>

std::string BitmapResourcePath(unsigned id);
std::string IconResourcePath(unsigned id);
