// The world map picture on the real main window (X display, lavapipe device, validation on): the
// chosen regions' land in their tint, the one under the pointer in the hovered-and-chosen tint,
// unchosen land in the map's background under the overlay's land tone and the sea in the bare
// background, read back from the X server; and the new-install flow's scenery step shot whole and
// compared with its reference picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Installer-f/ins_flow_new_install.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/colr.h"
#include "core/TEX/gui_art_util.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/ui/mnw.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/x11_test_util.h"
#include "ins_flow_env.h"
#include "kit/frame_loop.h"
#include "kit/gallery_window.h"
#include "kit/gui_window.h"
#include "kit/image_compare.h"
#include "kit/temp_dir.h"
#include "kit/window_pixels.h"
#include "kit/window_shot.h"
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

// The map pixel of a place: 1.5 pixels a degree of longitude from 180 W, 1.4 a degree of latitude
// from 60 S.
std::pair<int, int> x11_wm_place(float lon, float lat) { return {int((lon + 180) * 1.5f), int((lat + 60) * 1.4f)}; }

// colour under the bounds overlay (white, tinted with entry 51) at a map pixel, as the window
// blends it: in linear light, shown as sRGB.
uint32_t x11_wm_under_overlay(uint32_t colour, std::pair<int, int> map_px)
{
	static gui_art_test::cpu_image bounds;
	if (bounds.rgba.empty() && !bounds.load("ins_map_political_bounds.png"))
		return 0;
	const float a = bounds.rgba[(size_t(map_px.second) * size_t(bounds.width) + size_t(map_px.first)) * 4 + 3] / 255.0f;
	const uint32_t white = x11_wm_colour(51);
	auto linear = [](uint32_t rgb, int shift) {
		const float c = float((rgb >> shift) & 255u) / 255.0f;
		return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
	};
	uint32_t out = 0;
	for (int shift : {16, 8, 0})
	{
		const float v = linear(colour, shift) * (1 - a) + linear(white, shift) * a;
		const float srgb = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
		out |= uint32_t(std::lround(srgb * 255.0f)) << shift;
	}
	return out;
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

	// Points well inside land (or, the last, open sea), away from coasts and region borders.
	struct probe
	{
		std::pair<int, int> map_px;
		int at[2];
	};
	auto place = [&](float lon, float lat) {
		probe p{x11_wm_place(lon, lat), {}};
		p.at[0] = ox + p.map_px.first;
		p.at[1] = oy + p.map_px.second;
		return p;
	};
	const probe over9 = place(2, 47), in0 = place(-85, 37.5f), in0b = place(-97.5f, 35.5f), in9 = place(4, 47.5f),
				in7 = place(24, -22), sea = place(-17, -28);

	move_to(over9.at[0], over9.at[1]);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return map->hovered_region() == 9; }));
	draw_frame();
	grab();
	const uint32_t c23 = x11_wm_colour(23), c26 = x11_wm_colour(26), c32 = x11_wm_colour(32);
	ASSERT_FALSE(skv_test::near_colour(c23, c26, 12));
	ASSERT_FALSE(skv_test::near_colour(c23, c32, 12));
	// Small boxes around the points.
	auto box = [&](const probe& p, uint32_t c) {
		return count_near(p.at[0] - 3, p.at[1] - 3, p.at[0] + 3, p.at[1] + 3, x11_wm_under_overlay(c, p.map_px));
	};
	EXPECT_EQ(box(in0, c23), 36);
	EXPECT_EQ(box(in0b, c23), 36);
	EXPECT_EQ(box(in9, c26), 36);
	EXPECT_EQ(box(over9, c26), 36);
	EXPECT_EQ(box(in7, c32), 36);
	EXPECT_EQ(box(sea, c32), 36);
	EXPECT_EQ(x11_wm_under_overlay(c32, sea.map_px), c32) << "the sea is bare";
	EXPECT_NE(x11_wm_under_overlay(c32, in7.map_px), c32) << "land has a tone of its own";

	// The same frame read back through the window manager's capture.
	const auto shot = skv_test::wm_shot_take(w, [&] { draw_frame(); });
	ASSERT_NE(shot, nullptr);
	{
		std::lock_guard<std::mutex> lock(shot->mutex);
		ASSERT_EQ(shot->width, width);
		ASSERT_EQ(shot->height, height);
		auto shot_box = [&](const probe& p, uint32_t c) {
			int n = 0;
			for (int y = p.at[1] - 3; y < p.at[1] + 3; ++y)
				for (int x = p.at[0] - 3; x < p.at[0] + 3; ++x)
					n += skv_test::near_colour(shot->at(x - gx, y - gy), x11_wm_under_overlay(c, p.map_px), 12);
			return n;
		};
		EXPECT_EQ(shot_box(in0, c23), 36);
		EXPECT_EQ(shot_box(in9, c26), 36);
		EXPECT_EQ(shot_box(over9, c26), 36);
		EXPECT_EQ(shot_box(in7, c32), 36);
		EXPECT_EQ(shot_box(sea, c32), 36);
	}

	gui_widget_controller::set_root_controller(nullptr, 0);
}

// The new-install flow's scenery step in the installer's host at the installer's window size, with
// Western Europe installed already: shot through the screenshot capture and compared with its
// reference picture (texts by their ink only). Rewrite the reference with
// SKV_UPDATE_REFERENCE_IMAGES=1 when the screen changes on purpose.
class X11SceneryStepLavapipe : public skv_test::gui_window_test, protected ins_step_test::install_flow_env
{
protected:
	void SetUp() override
	{
		host.drop_recording_device();
		gui_window_test::SetUp();
		reset();
	}
	void TearDown() override
	{
		dvd_scenery_install::set_scan(nullptr);
		clear();
		gui_images_reset_for_tests();
		gui_window_test::TearDown();
	}
	skv_test::temp_dir dir;
};

TEST_F(X11SceneryStepLavapipe, NewInstallSceneryStepMatchesItsReference)
{
	if (!device)
		return;
	ASSERT_TRUE(skv_test::gallery_resize_main_window(device, w, 1024, 768));
	wmgr_window_get_global_bounds(w, global);
	for (int x = 14; x <= 20; ++x)
		for (int y = 12; y <= 14; ++y)
			stg.requested_tiles[x][y] = 1;
	stg.requested_tiles[17][15] = 1;
	dvd_scenery_install::set_scan([](int&, int, float&) { return 1; });
	full_install_wizard flow(nullptr, 1);
	wizard_func* step = nullptr;
	for (wizard_func* s : flow.steps)
		if (dynamic_cast<dvd_scenery_install*>(s))
			step = s;
	ASSERT_NE(step, nullptr);
	// Arriving from the agreement, as the flow does: the host builds the step's body on the change.
	ins_ui_main host(flow.prev_for_step(step));
	host.request_wizard_change(step, ins_btn_none);
	ASSERT_EQ(host.current_step(), step);
	host.get_root_widget()->set_bounds(global);
	gui_widget_controller::set_root_controller(&host, 0);
	for (int i = 0; i < 4; ++i)
		draw_frame();
	const ui_test::png_pixels shot = skv_test::shoot_window(w, dir.path() + "/scenery_step.png", [&] { draw_frame(); });
	ASSERT_TRUE(shot.ok);
	ASSERT_EQ(shot.width, 1024);
	ASSERT_EQ(shot.height, 768);

	skv_test::image_compare_options options;
	skv_test::append_text_boxes(host.get_root_widget(), global, options.ink_boxes);
	const skv_test::image_compare_result r = skv_test::image_compare_with_reference(shot,
		std::string(SKV_TEST_SOURCE_DIR) + "/resources/screens/new_install_scenery_step.png", "new_install_scenery_step",
		options);
	EXPECT_TRUE(r.ok) << r.message;

	// Whatever the reference: the map shows the sea bare, unchosen land in its tone and the chosen
	// region's land in its tint.
	llvm::SmallVector<gui_widget*, 1> maps;
	host.get_root_widget()->find_if(
		[](gui_widget* wd) { return dynamic_cast<scenery_picker_widget*>(wd) != nullptr; }, maps);
	ASSERT_EQ(maps.size(), 1u);
	int b[4];
	maps[0]->get_bounds(b);
	// The picture is centred in the widget's bounds.
	const int ox = int(float(b[2] - b[0] - 540) * 0.5f + float(b[0]));
	const int oy = int(float(b[3] - b[1] - 210) * 0.5f + float(b[1]));
	auto shot_at = [&](std::pair<int, int> map_px) {
		const int x = ox + map_px.first - global[0], y = shot.height - 1 - (oy + map_px.second - global[1]);
		const uint8_t* p = &shot.rgba[(size_t(y) * size_t(shot.width) + size_t(x)) * 4];
		return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
	};
	const uint32_t c23 = x11_wm_colour(23), c32 = x11_wm_colour(32);
	const std::pair<int, int> pacific = x11_wm_place(-143, 3), sahara = x11_wm_place(13, 23), france = x11_wm_place(2, 47);
	for (const auto& [where, colour] : {std::pair{pacific, c32}, std::pair{sahara, x11_wm_under_overlay(c32, sahara)},
			 std::pair{france, x11_wm_under_overlay(c23, france)}})
		EXPECT_TRUE(skv_test::near_colour(shot_at(where), colour, 12))
			<< std::hex << shot_at(where) << " at " << std::dec << where.first << "," << where.second;
	gui_widget_controller::set_root_controller(nullptr, 0);
}

} // namespace
