#pragma once
// The plain message box "Skyvane System" with one "OK" button, for messages that must reach the
// user when the graphics layer cannot draw. Until the X11 box exists the text goes to standard
// error. Returns once the message was shown.
#include <string>

void WIN_standard_alert(const std::string& text);
