#pragma once
// What a test needs from the machine: the X display, the Vulkan loader and a device that does
// what the test reads back, a helper program or locale that tools/setup.sh installs. Run by hand
// without it (one test program, no display), the test is skipped. Under the test command
// (tools/test.sh sets SKV_REQUIRE_GPU=1) it fails instead, naming what was missing: a display or
// driver that did not come up must not pass as green.
#include <gtest/gtest.h>

#include <string>

namespace skv_test {

// True under the test command.
bool environment_required();

// Records a skip, or under the test command a fatal failure at file:line, naming what. The caller
// returns at once (SKV_SKIP_WITHOUT does).
void environment_missing(const std::string& what, const char* file, int line);

// DISPLAY names a display that opens.
bool display_available();

} // namespace skv_test

// Skips the test, or fails it under the test command, and returns from the calling function.
#define SKV_SKIP_WITHOUT(what) return ::skv_test::environment_missing((what), __FILE__, __LINE__)

// Skips the test, or fails it under the test command, when DISPLAY names no display that opens.
#define SKV_NEED_DISPLAY()                                                 \
	do                                                                     \
	{                                                                      \
		if (!::skv_test::display_available())                              \
			SKV_SKIP_WITHOUT("no X display (tools/test.sh starts one)"); \
	} while (0)
