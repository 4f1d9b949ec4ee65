// Linked into every test program: a test run never waits for a user at a message box, it
// writes the box's text to standard error instead.
#include <cstdio>
#include <string>

#include "core/ui/alert.h"
#include "core/ui/win_standard_alert.h"

namespace {

void print_box(const std::string& text)
{
	std::fprintf(stderr, "Skyvane System\n%s\n", text.c_str());
	std::fflush(stderr);
}

// Test programs show alerts the way the program does: the framework's dialog or this box.
const bool s_installed = (MACIBM_install_alert_dialog(), WIN_set_standard_alert_hook(print_box), true);

}  // namespace
