#pragma once

#include <string>

class PIButton;

// The installer's title style for its buttons: the title centred, white, in the system font
// at the given size, pressed or not.
void setButtonTitle(PIButton& button, const std::string& title, double fontSize);
