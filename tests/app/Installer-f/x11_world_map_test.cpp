// The world map picture on the real main window (X display, lavapipe device, validation on): the
// chosen regions in their tint, the one under the pointer in the hovered-and-chosen tint, and the
// map's background where nothing is chosen, read back from the X server.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/colr.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/ui/mnw.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/x11_test_util.h"
#include "kit/frame_loop.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"
#include "kit/wm_shot.h"

namespace {

struct x11_wm_desktop : gui_widget
{
	x11_wm_desktop() : gui_widget(nullptr, 0) {}
};

uint32_t x11_wm_colour(colr_enum c)
{
	const colr_class::rgb v = colr.get(c);
	auto q = [](float f) { return uint32_t(f * 255.0f + 0.5f) & 255u; };
	return q(v.r) << 16 | q(v.g) << 8 | q(v.b);
}


class X11WorldMapLavapipe : public skv_test::gui_window_test
{
};

TEST_F(X11WorldMapLavapipe, ChosenHoveredAndBackgroundTints)
{
	if (!device)
		return;
	ASSERT_GE(width, 640);
	ASSERT_GE(height, 300);
	const int gx = global[0], gy = global[1];
	if (ins_ui_world_map::s_10x10_tiles_for_region.size() != 21)
		ins_ui_world_map::initialize_10x10_tiles();

	wrl_region_selection sel;
	sel[wrl_regions::region_t(0)] = true;
	sel[wrl_regions::region_t(9)] = true;
	gui_widget_controller screen("World map test");
	auto* desktop = new x11_wm_desktop;
	screen.set_this_as_my_root_widget(desktop);
	desktop->set_bounds(global);
	auto* map = new scenery_picker_widget(0, desktop, &sel);
	// Exactly the picture: its lower-left corner at (ox, oy).
	const int ox = gx + 40, oy = gy + 40;
	map->set_bounds(ox, oy, ox + 540, oy + 210);
	gui_widget_controller::set_root_controller(&screen, 0);

	auto tile = [&](int x, int y, int* out) {
		out[0] = ox + x * 15 + 7;
		out[1] = oy + (y - 3) * 14 + 7;
	};
	int over9[2], in0[2], in0b[2], in9[2], in7[2], in5[2];
	tile(17, 13, over9);
	tile(10, 12, in0);
	tile(9, 11, in0b);
	tile(15, 13, in9);
	tile(20, 5, in7);
	tile(12, 6, in5);

	move_to(over9[0], over9[1]);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return map->hovered_region() == 9; }));
	draw_frame();
	grab();
	const uint32_t c23 = x11_wm_colour(23), c26 = x11_wm_colour(26), c32 = x11_wm_colour(32);
	ASSERT_FALSE(skv_test::near_colour(c23, c26, 12));
	ASSERT_FALSE(skv_test::near_colour(c23, c32, 12));
	// Small boxes inside tiles, away from the bounds overlay's lines at the tile edges.
	auto box = [&](const int* p, uint32_t c) { return count_near(p[0] - 3, p[1] - 3, p[0] + 3, p[1] + 3, c); };
	EXPECT_EQ(box(in0, c23), 36);
	EXPECT_EQ(box(in0b, c23), 36);
	EXPECT_EQ(box(in9, c26), 36);
	EXPECT_EQ(box(over9, c26), 36);
	EXPECT_EQ(box(in7, c32), 36);
	EXPECT_EQ(box(in5, c32), 36);


	// The same frame read back through the window manager's capture.
	const auto shot = skv_test::wm_shot_take(w, [&] { draw_frame(); });
	ASSERT_NE(shot, nullptr);
	{
		std::lock_guard<std::mutex> lock(shot->mutex);
		ASSERT_EQ(shot->width, width);
		ASSERT_EQ(shot->height, height);
		auto shot_box = [&](const int* p, uint32_t c) {
			int n = 0;
			for (int y = p[1] - 3; y < p[1] + 3; ++y)
				for (int x = p[0] - 3; x < p[0] + 3; ++x)
					n += skv_test::near_colour(shot->at(x - gx, y - gy), c, 12);
			return n;
		};
		EXPECT_EQ(shot_box(in0, c23), 36);
		EXPECT_EQ(shot_box(in9, c26), 36);
		EXPECT_EQ(shot_box(over9, c26), 36);
		EXPECT_EQ(shot_box(in7, c32), 36);
	}

	gui_widget_controller::set_root_controller(nullptr, 0);
}

} // namespace
