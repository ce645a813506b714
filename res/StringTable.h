// The program's string table: every text shown to the user, by number.
#pragma once

#include <string>

// The text with this number, or null when the table has none.
const char* FindStringResource(unsigned id);

// The text with this number, or the empty text when the table has none.
std::string LoadStringResource(unsigned id);
