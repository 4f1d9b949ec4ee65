/*
 * Checks the window geometry functions against tables of hand-worked cases. Most tests loop over a
 * local array of inputs and expected results and pass the case name, or its numbers, to the
 * failure message. Window and monitor rectangles in OS pixels run left, top, right, bottom with y
 * growing downwards, while UI boxes run left, bottom, right, top with y growing upwards, so
 * conversions between them flip y. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ui/wmgr_geometry.h"

namespace {

wmgr_layout_window windowed(int width, int height, bool floating = false)
{
	wmgr_layout_window w;
	w.os_bounds = {300, 200, 300 + width, 200 + height}; // where on screen does not matter
	w.floating = floating;
	return w;
}

// The OS bounds are deliberately unlike the reported box, so a layout that used them instead of
// the reported box would fail the full screen case.
wmgr_layout_window full_screen(wmgr_box reported)
{
	wmgr_layout_window w;
	w.mode = wmgr_mode_fullscreen;
	w.os_bounds = {10, 10, 20, 20};
	w.reported = reported;
	return w;
}

} // namespace

TEST(WmgrGeometry, DesktopLayout)
{
	wmgr_layout_window arbitrary;
	arbitrary.mode = wmgr_mode_arbitrary;
	// Overlaps an 800 wide main window from x = 500. The layout keeps only its 400 x 300 size and
	// moves it to x = 800.
	arbitrary.arbitrary_bounds = {500, 0, 900, 300};
	const struct
	{
		const char* name;
		std::vector<wmgr_layout_window> windows;
		std::vector<std::pair<int, int>> surfaces;
		// Pixels per UI unit. Sizes are divided by it and lose their fraction: 1200 x 800 at 1.5
		// gives 800 x 533.
		float multiplier;
		// One box per window in input order, then one per surface. Surfaces start at the rightmost
		// edge so far, floating windows included, hence 100400 in the last case.
		std::vector<wmgr_box> expected;
	} cases[] = {
		{"main window scaled", {windowed(1200, 800)}, {}, 1.5f, {{0, 0, 800, 533}}},
		{"second window to the right", {windowed(1200, 800), windowed(1200, 800)}, {}, 1.0f,
			{{0, 0, 1200, 800}, {1200, 0, 2400, 800}}},
		{"second window scaled", {windowed(1200, 800), windowed(1200, 800)}, {}, 1.5f,
			{{0, 0, 800, 533}, {800, 0, 1600, 533}}},
		{"floating keeps its offset", {windowed(1200, 800), windowed(400, 300, true)}, {}, 1.0f,
			{{0, 0, 1200, 800}, {100000, 0, 100400, 300}}},
		{"second floating moves right of the first",
			{windowed(1200, 800), windowed(400, 300, true), windowed(400, 300, true)}, {}, 1.0f,
			{{0, 0, 1200, 800}, {100000, 0, 100400, 300}, {100400, 0, 100800, 300}}},
		{"full screen on the second monitor", {full_screen({0, 0, 1920, 1200}), full_screen({1920, 0, 3200, 1024})},
			{}, 1.0f, {{0, 0, 1920, 1200}, {1920, 0, 3200, 1024}}},
		{"arbitrary overlapping the main window", {windowed(800, 600), arbitrary}, {}, 1.0f,
			{{0, 0, 800, 600}, {800, 0, 1200, 300}}},
		{"surfaces after every window", {windowed(1200, 800), windowed(400, 300, true)}, {{300, 200}, {100, 50}},
			1.0f, {{0, 0, 1200, 800}, {100000, 0, 100400, 300}, {100400, 0, 100700, 200}, {100700, 0, 100800, 50}}},
	};
	for (const auto& c : cases)
		EXPECT_EQ(wmgr_layout_desktop(c.windows, c.surfaces, c.multiplier), c.expected) << c.name;
}

TEST(WmgrGeometry, GlobalBoxToOsPixels)
{
	// The second window sits on a second monitor, at half the UI scale of the first.
	const std::vector<wmgr_map_target> targets = {
		{{0, 0, 800, 533}, {0, 0, 1200, 800}},
		{{800, 0, 1600, 600}, {1920, 0, 2720, 600}},
	};
	const struct
	{
		const char* name;
		// The box may stick out of its window. For 700 to 1000 the overlap is 100 wide with the
		// first window and 200 with the second, so the second is used and the left edge is clamped
		// to 1920.
		wmgr_box box;
		bool found;
		wmgr_box os;
	} cases[] = {
		{"whole main window", {0, 0, 800, 533}, true, {0, 0, 1200, 800}},
		{"inside the main window", {100, 100, 200, 433}, true, {150, 150, 300, 649}},
		{"larger overlap wins, clamped", {700, 100, 1000, 200}, true, {1920, 400, 2120, 500}},
		{"beyond the top and right", {1500, 500, 1700, 700}, true, {2620, 0, 2720, 100}},
		{"in no window", {2000, 0, 2100, 100}, false, {-7, -7, -7, -7}},
		{"touching edges only", {1600, 0, 1700, 100}, false, {-7, -7, -7, -7}},
	};
	for (const auto& c : cases)
	{
		// A value no case maps to, which shows that the output is left untouched when no window is
		// found.
		wmgr_box os = {-7, -7, -7, -7};
		EXPECT_EQ(wmgr_map_box_to_os(c.box.data(), targets, os.data()), c.found) << c.name;
		EXPECT_EQ(os, c.os) << c.name;
	}
}

TEST(WmgrGeometry, MonitorOfOsRectangle)
{
	const std::vector<wmgr_box> monitors = {{0, 0, 1920, 1200}, {1920, 0, 3200, 1024}};
	const struct
	{
		const char* name;
		// Overlap area decides first, and a tie goes to the lower index. With no overlap the
		// nearest monitor centre decides. Corners may come in either order.
		wmgr_box os;
		int monitor;
	} cases[] = {
		{"inside the first", {100, 100, 500, 500}, 0},
		{"mostly on the second", {1800, 0, 2200, 100}, 1},
		{"equal overlap: the first", {1900, 0, 1940, 10}, 0},
		{"off to the right: nearest centre", {5000, 0, 5100, 100}, 1},
		{"off to the left: nearest centre", {-3000, 0, -2900, 100}, 0},
		{"corners reversed, off below", {3100, 3000, 2900, 2900}, 1},
	};
	for (const auto& c : cases)
		EXPECT_EQ(wmgr_monitor_for_os_rect(c.os.data(), monitors), c.monitor) << c.name;
	const wmgr_box any = {0, 0, 10, 10};
	// An empty monitor list gives -1 rather than an index.
	EXPECT_EQ(wmgr_monitor_for_os_rect(any.data(), {}), -1);
}

TEST(WmgrGeometry, VirtualMonitors)
{
	const std::vector<wmgr_box> windows = {{0, 0, 800, 600}, {800, 0, 1600, 600}};
	const std::vector<wmgr_box> surfaces = {{1600, 0, 1900, 200}};
	const struct
	{
		const char* name;
		float x, y;
		// Window index, then surface index, with -1 for the one that does not apply. Both are -1
		// when nothing is hit.
		std::pair<int, int> found;
	} points[] = {
		{"left edge belongs to the window", 800.0f, 10.0f, {1, -1}},
		{"just inside the first", 799.5f, 599.5f, {0, -1}},
		{"top edge is outside", 100.0f, 600.0f, {-1, -1}},
		{"on the surface", 1700.0f, 100.0f, {-1, 0}},
		{"nowhere", -1.0f, -1.0f, {-1, -1}},
	};
	for (const auto& c : points)
		EXPECT_EQ(wmgr_find_point(c.x, c.y, windows, surfaces), c.found) << c.name;

	const struct
	{
		const char* name;
		// The centre is tried first, then the largest overlap. The surface case has its centre at
		// (1750, 200), just on the excluded top edge, so areas decide: 300 x 50 on the surface
		// beats 50 x 100 on the second window.
		wmgr_box box;
		std::pair<int, int> found;
	} boxes[] = {
		{"centre in the first", {0, 0, 100, 100}, {0, -1}},
		{"centre nowhere, overlaps a window", {1500, 500, 1700, 900}, {1, -1}},
		{"corners reversed", {1700, 900, 1500, 500}, {1, -1}},
		{"surface overlaps more", {1550, 150, 1950, 250}, {-1, 0}},
		{"overlaps nothing", {2000, 0, 2100, 100}, {-1, -1}},
	};
	for (const auto& c : boxes)
		EXPECT_EQ(wmgr_find_box(c.box.data(), windows, surfaces), c.found) << c.name;
}

TEST(WmgrGeometry, WindowPixelToUi)
{
	const int global[4] = {0, 0, 800, 600};
	const struct
	{
		const char* name;
		int width, height, px, py;
		// Added after scaling, in UI units: 0.25 moves x by 0.25 although a UI unit here is 1.5
		// pixels.
		float fract_x, fract_y;
		float x, y;
	} cases[] = {
		{"top left pixel", 1200, 900, 0, 0, 0.0f, 0.0f, 0.0f, 600.0f},
		{"bottom right pixel", 1200, 900, 1200, 900, 0.0f, 0.0f, 800.0f, 0.0f},
		{"middle", 1200, 900, 600, 450, 0.0f, 0.0f, 400.0f, 300.0f},
		{"no width: the middle", 0, 900, 37, 0, 0.0f, 0.0f, 400.0f, 600.0f},
		{"no height: the middle", 1200, 0, 0, 37, 0.0f, 0.0f, 0.0f, 300.0f},
		{"sub-pixel offset", 1200, 900, 0, 0, 0.25f, -0.5f, 0.25f, 599.5f},
	};
	for (const auto& c : cases)
	{
		// No case expects -1, so an output that was never written fails the comparison.
		float x = -1, y = -1;
		wmgr_map_pixel_to_ui(global, c.width, c.height, c.px, c.py, c.fract_x, c.fract_y, &x, &y);
		EXPECT_FLOAT_EQ(x, c.x) << c.name;
		EXPECT_FLOAT_EQ(y, c.y) << c.name;
	}
}

TEST(WmgrGeometry, ScaleRules)
{
	// The limits are exclusive and grow with the scale: 1.5 needs more than 1260 x 1102.5, so a
	// height of 1103 passes and 1102 falls back to 1. A display scale of 1.25 gives 1 however
	// large the screen is.
	const struct
	{
		float display;
		int width, height;
		float scale;
	} display[] = {
		{1.25f, 3840, 2160, 1.0f},
		{2.0f, 1600, 1200, 1.0f}, // needs more than 1680 x 1470
		{2.0f, 1680, 1471, 1.0f},
		{2.0f, 1681, 1471, 2.0f},
		{1.5f, 1261, 1103, 1.5f},
		{1.5f, 1261, 1102, 1.0f},
		{1.0f, 3840, 2160, 1.0f},
	};
	for (const auto& c : display)
		EXPECT_EQ(wmgr_display_scale_rule(c.display, c.width, c.height), c.scale)
			<< c.display << " " << c.width << "x" << c.height;

	// Here the limits are inclusive, and both dimensions must reach them: 1600 x 1400 for 2 and
	// 1200 x 1050 for 1.5. A 1920 x 1200 window is wide enough for 2 but too low, so it gets 1.5.
	const struct
	{
		int width, height;
		float scale;
	} window[] = {
		{1600, 1400, 2.0f},
		{1599, 1400, 1.5f},
		{1200, 1050, 1.5f},
		{1920, 1200, 1.5f},
		{1200, 1049, 1.0f},
		{1000, 700, 1.0f},
	};
	for (const auto& c : window)
		EXPECT_EQ(wmgr_window_scale_rule(c.width, c.height), c.scale) << c.width << "x" << c.height;
}
