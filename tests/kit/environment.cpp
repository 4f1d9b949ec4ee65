/*
 * Decides whether a missing display, driver or helper skips a test or fails it. Only the exact
 * value 1 in SKV_REQUIRE_GPU makes it fail; an empty DISPLAY counts as no display.
 */
#include "kit/environment.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace skv_test {

bool environment_required()
{
	const char* v = std::getenv("SKV_REQUIRE_GPU");
	return v && std::strcmp(v, "1") == 0;
}

void environment_missing(const std::string& what, const char* file, int line)
{
	if (environment_required())
		GTEST_FAIL_AT(file, line) << what << ": the test command requires it (SKV_REQUIRE_GPU=1)";
	else
		GTEST_SKIP() << what;
}

bool display_available()
{
	const char* name = std::getenv("DISPLAY");
	if (!name || !*name)
		return false;
	Display* d = XOpenDisplay(nullptr);
	if (!d)
		return false;
	XCloseDisplay(d);
	return true;
}

} // namespace skv_test
