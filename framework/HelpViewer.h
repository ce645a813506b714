// The help viewer: shows a topic of the program's help file by context number.
#pragma once

#include <string>

class CWindow;

// Finds the help file next to the program or in the installed share folder;
// empty when it is in neither.
std::string FindHelpFile(const std::string& fileName);

// Shows the topic in a help window owned by the window. False when the file
// or the topic cannot be found; the window then says so.
bool ShowHelpTopic(CWindow* owner, const std::string& fileName, unsigned contextNumber);
