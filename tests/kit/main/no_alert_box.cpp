// Linked into every test program: a test run never waits for a user at a message box, it
// writes the box's text to standard error instead.
#include <cstdio>
#include <string>

#include "core/ui/win_standard_alert.h"

namespace {

void print_box(const std::string& text)
{
	std::fprintf(stderr, "Skyvane System\n%s\n", text.c_str());
	std::fflush(stderr);
}

const bool s_installed = (WIN_set_standard_alert_hook(print_box), true);

}  // namespace
