#pragma once
// The plain message box "Skyvane System" with one "OK" button, for messages that must reach the
// user when the program cannot draw its own alert dialog. Returns once the box was closed. Runs
// that suppress fatal alerts (scripted runs) get no box: the text is printed and logged framed.
#include <string>

void WIN_standard_alert(const std::string& text);

// Replaces what shows the box (test runs print instead of waiting for a user); null restores the
// X11 box. Returns the hook it replaces.
typedef void (*WIN_standard_alert_fn)(const std::string& text);
WIN_standard_alert_fn WIN_set_standard_alert_hook(WIN_standard_alert_fn fn);
