/*
 * Checks the monitor queries and mode switches, first on synthetic monitors described by plain
 * numbers and then on the real X screen. The X11 tests take their expected values from Xlib's own
 * screen data and compare them with what the queries report. The synthetic setup is global, so the
 * test that installs it also removes it.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/ui/monitor_res.h"
#include "x11_test_util.h"

namespace {

using mode = std::tuple<int, int, int, int>;

// The callback has no captures, so the vector travels through the ref pointer. It must not be
// called after the listing returns, as the vector is a local.
std::vector<mode> all_modes(int monitor)
{
	std::vector<mode> modes;
	UTL_get_all_monitor_modes(
		monitor,
		[](int w, int h, int bpp, int hz, void* ref) { static_cast<std::vector<mode>*>(ref)->emplace_back(w, h, bpp, hz); },
		&modes);
	return modes;
}

class X11Monitors : public skv_test::x11_test
{
};

} // namespace

// A default record is invalid, while an all-zero one is valid and stands for the default mode.
// Equality ignores the text but not the refresh rate, so "Full HD" equals "1920 x 1080" until its
// rate becomes 0.
TEST(MonitorRes, RecordValidityAndEquality)
{
	monitor_res_struct unset;
	EXPECT_FALSE(unset.is_valid());
	EXPECT_FALSE(unset.is_placeholder_for_default());

	monitor_res_struct placeholder{0, 0, 0, 0, ""};
	EXPECT_TRUE(placeholder.is_valid());
	EXPECT_TRUE(placeholder.is_placeholder_for_default());

	monitor_res_struct a{1920, 1080, 32, 60, "1920 x 1080"};
	monitor_res_struct b{1920, 1080, 32, 60, "Full HD"};
	EXPECT_TRUE(a == b);
	EXPECT_FALSE(a != b);
	b.refresh = 0;
	EXPECT_TRUE(a != b);
	monitor_res_struct c{1920, -1, 32, 60, ""};
	EXPECT_FALSE(c.is_valid());
}

TEST(MonitorRes, SyntheticMonitorsNeverTouchTheServer)
{
	// Four numbers per monitor: x, y, width, height. Monitor 1 begins at the fifth, so it lies at
	// 1920,0 and measures 2560 by 1440. Depth and rate are not given and are reported as 32 and
	// 60.
	const int bounds[] = {0, 0, 1920, 1080, 1920, 0, 2560, 1440};
	UTL_set_synthetic_monitor_environment(2, bounds);
	EXPECT_EQ(UTL_count_monitors(), 2);

	int x = -1, y = -1, w = -1, h = -1, bpp = -1, hz = -1;
	UTL_get_monitor_res(1, &x, &y, &w, &h, &bpp, &hz);
	EXPECT_EQ(std::make_tuple(x, y, w, h, bpp, hz), std::make_tuple(1920, 0, 2560, 1440, 32, 60));
	// Every out argument may be left out.
	UTL_get_monitor_res(0, nullptr, nullptr, &w, nullptr, nullptr, nullptr);
	EXPECT_EQ(w, 1920);

	const monitor_res_struct record = UTL_get_monitor_res(1, &x, &y);
	EXPECT_EQ(record, (monitor_res_struct{2560, 1440, 32, 60, ""}));
	EXPECT_EQ(all_modes(1), (std::vector<mode>{{2560, 1440, 32, 60}}));

	// A synthetic monitor lists its own size as its single mode and refuses a switch, so it stays
	// at its default.
	EXPECT_FALSE(UTL_set_monitor_res(1, 1920, 1080, 32, 60));
	UTL_restore_monitor_res(1);
	EXPECT_TRUE(UTL_monitor_is_at_default_res(1));

	UTL_set_synthetic_monitor_environment(0, nullptr);
	EXPECT_EQ(UTL_count_monitors(), 1);
}

TEST_F(X11Monitors, OneMonitorOfTheWholeScreen)
{
	Display* d = g_gfx_display;
	const int screen = DefaultScreen(d);
	EXPECT_EQ(UTL_count_monitors(), 1);
	// Number 3 does not exist on this screen, yet it gets the same answer as monitor 0.
	for (int monitor : {0, 3}) {
		int x = -1, y = -1, w = -1, h = -1, bpp = -1, hz = -1;
		UTL_get_monitor_res(monitor, &x, &y, &w, &h, &bpp, &hz);
		EXPECT_EQ(std::make_tuple(x, y, w, h, bpp, hz),
			std::make_tuple(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen), DefaultDepth(d, screen), 0))
			<< monitor;
	}

	const std::vector<mode> modes = all_modes(0);
	ASSERT_FALSE(modes.empty());
	bool has_current = false;
	for (const auto& [w, h, bpp, hz] : modes) {
		// Listed modes have 32 bits per pixel, whereas the current resolution above reports the
		// screen's default depth.
		EXPECT_EQ(bpp, 32);
		has_current |= w == DisplayWidth(d, screen) && h == DisplayHeight(d, screen);
	}
	EXPECT_TRUE(has_current);
}

TEST_F(X11Monitors, RestoreBeforeAnySwitchDoesNothing)
{
	Display* d = g_gfx_display;
	const int screen = DefaultScreen(d);
	const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
	EXPECT_TRUE(UTL_monitor_is_at_default_res(0));
	UTL_restore_monitor_res(0);
	// Waits until the server has handled every request sent so far, so a switch made by mistake
	// would have been carried out.
	XSync(d, False);
	EXPECT_EQ(DisplayWidth(d, screen), width);
	EXPECT_EQ(DisplayHeight(d, screen), height);
	const monitor_res_struct defaults = UTL_get_monitor_default_res(0);
	EXPECT_EQ(defaults, (monitor_res_struct{width, height, DefaultDepth(d, screen), 0, ""}));
	EXPECT_TRUE(UTL_monitor_is_at_default_res(0));
}

// A mode switch on the real server, to the mode it has (nothing visible changes): a size the
// server does not list is refused; the listed one is applied; the restore puts back the mode
// recorded before the first switch.
TEST_F(X11Monitors, SwitchingToAListedModeAndBack)
{
	Display* d = g_gfx_display;
	const int screen = DefaultScreen(d);
	const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
	int hz = -1;
	// Keeps the first rate listed for the current size; hz stays at -1 if that size is not listed,
	// which the assertion below catches.
	for (const auto& [w, h, bpp, rate] : all_modes(0))
		if (w == width && h == height && hz < 0)
			hz = rate;
	ASSERT_GE(hz, 0);
	EXPECT_FALSE(UTL_set_monitor_res(0, width + 7, height, 32, hz));
	// The size is right but the rate is not listed, so the rate must be part of the match.
	EXPECT_FALSE(UTL_set_monitor_res(0, width, height, 32, hz + 1000));
	EXPECT_TRUE(UTL_set_monitor_res(0, width, height, 32, hz));
	UTL_restore_monitor_res(0);
	XSync(d, False);
	EXPECT_EQ(DisplayWidth(d, screen), width);
	EXPECT_EQ(DisplayHeight(d, screen), height);
	EXPECT_TRUE(UTL_monitor_is_at_default_res(0));
}
