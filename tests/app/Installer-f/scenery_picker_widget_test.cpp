// The world map picture on the generated region layers: the layers hold land within the regions'
// tiles, hit tests on the coasts and by the search's rules, clicks and drags against the
// press-time snapshot, cancel, and the tints it draws with.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "core/installer/stg.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "core/GUI/gui_images.h"
#include "core/OGL/colr.h"
#include "core/files/ymap.h"
#include "core/ui/mnw.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {

// Bounds 0,0 - 640,310: the picture's lower-left corner at (50, 50).
constexpr int k_spw_ox = 50, k_spw_oy = 50;

// The window position of a tile's centre.
std::pair<float, float> spw_tile(int x, int y)
{
	return {float(k_spw_ox + x * 15 + 7), float(k_spw_oy + (y - 3) * 14 + 7)};
}

// The window position of a place on the map: 1.5 pixels a degree of longitude from 180 W, 1.4 a
// degree of latitude from 60 S.
std::pair<float, float> spw_place(float lon, float lat)
{
	return {float(k_spw_ox) + (lon + 180) * 1.5f, float(k_spw_oy) + (lat + 60) * 1.4f};
}

class SceneryPicker : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		if (ins_ui_world_map::s_10x10_tiles_for_region.size() != 21)
			ins_ui_world_map::initialize_10x10_tiles();
		for (int r = 0; r < 21; ++r)
			sel[wrl_regions::region_t(r)] = false;
		w = std::make_unique<scenery_picker_widget>(0, nullptr, &sel);
		w->set_bounds(0, 0, 640, 310);
	}
	void TearDown() override
	{
		w.reset();
		gui_test::TearDown();
	}
	void click(std::pair<float, float> p)
	{
		w->click_down(p.first, p.second, 0, 1);
		w->click_up(p.first, p.second, 0);
	}
	std::vector<int> chosen()
	{
		std::vector<int> out;
		for (const auto& [r, on] : sel)
			if (on)
				out.push_back(int(r));
		return out;
	}
	int hit(std::pair<float, float> p) { return w->get_hovered_region(p); }
	// Masks filled over each region's whole tiles, for the rules of the search and the clicks
	// apart from where the coasts run.
	void use_tile_masks()
	{
		for (int r = 0; r < 21; ++r)
		{
			auto& m = w->masks()[wrl_regions::region_t(r)];
			m.assign(210, std::vector<unsigned short>(540, 0));
			for (int py = 0; py < 210; ++py)
				for (int px = 0; px < 540; ++px)
					if (ins_ui_world_map::s_10x10_tiles_for_region[size_t(r)].test(size_t(wrl_bit(px / 15, py / 14 + 3))))
						m[size_t(py)][size_t(px)] = 255;
		}
	}

	wrl_region_selection sel;
	std::unique_ptr<scenery_picker_widget> w;
};

TEST_F(SceneryPicker, LayersHoldLandOnlyInsideTheirTiles)
{
	ASSERT_EQ(w->masks().size(), 21u);
	for (int r = 0; r < 21; ++r)
	{
		const auto& m = w->masks()[wrl_regions::region_t(r)];
		ASSERT_EQ(m.size(), 210u) << r;
		ASSERT_EQ(m[0].size(), 540u) << r;
		int outside = 0, inside = 0;
		for (int py = 0; py < 210; ++py)
			for (int px = 0; px < 540; ++px)
			{
				const bool in =
					ins_ui_world_map::s_10x10_tiles_for_region[size_t(r)].test(size_t(wrl_bit(px / 15, py / 14 + 3)));
				(in ? inside : outside) += m[size_t(py)][size_t(px)] != 0;
			}
		EXPECT_EQ(outside, 0) << s_region_names[r];
		EXPECT_GT(inside, 0) << s_region_names[r] << " shows no land";
	}
}

// The generated masks follow the coasts: a click on a city picks its region, one in open ocean far
// from any island picks none although the region's tiles lie there, and one a few pixels off a
// coast still reaches the land as the search window grows.
TEST_F(SceneryPicker, HitTestsFollowTheCoasts)
{
	struct
	{
		const char* what;
		std::pair<float, float> at;
		int want;
	} cases[] = {
		{"Paris", spw_place(2.35f, 48.86f), 9},
		{"Sydney", spw_place(151.21f, -33.87f), 18},
		{"the South Pacific, on Australia's tiles", spw_place(-125, -45), 21},
		{"the Indian Ocean west of Perth", spw_place(112.5f, -32), 18},
	};
	for (const auto& c : cases)
		EXPECT_EQ(hit(c.at), c.want) << c.what;
}

TEST_F(SceneryPicker, HitTests)
{
	use_tile_masks();
	struct
	{
		const char* what;
		std::pair<float, float> at;
		int want;
	} cases[] = {
		{"not pressed", {-1, -1}, 21},
		{"left of the picture", {float(k_spw_ox - 1), 100}, 21},
		{"right of the picture", {float(k_spw_ox + 540), 100}, 21},
		{"above the picture", {300, float(k_spw_oy + 210)}, 21},
		{"(8,12): regions 0 and 1 tie, the lower wins", spw_tile(8, 12), 0},
		{"(22,13): regions 8, 10, 12 and 14 tie", spw_tile(22, 13), 8},
		// One pixel inside tile (8,12): region 1 also holds (7,12) and fills more of the window.
		{"overlap to the higher count", {float(k_spw_ox + 8 * 15 + 1), spw_tile(8, 12).second}, 1},
		// (13,11) lies in no region; the 16-pixel window reaches region 5 below and 0 and 4 left.
		{"the window grows", spw_tile(13, 11), 5},
		{"rounded to the nearest: outside", {float(k_spw_ox) - 0.51f, 60}, 21},
		{"a half rounds away from zero, into (0,3): regions 18 and 19 tie", {float(k_spw_ox) - 0.5f, 60}, 18},
	};
	for (const auto& c : cases)
		EXPECT_EQ(hit(c.at), c.want) << c.what;

	// A region without a mask is never hit.
	w->masks().erase(wrl_regions::region_t(0));
	EXPECT_EQ(hit(spw_tile(8, 12)), 1);
}

TEST_F(SceneryPicker, UndecodableImagesGiveNoMask)
{
	unsigned char junk[64] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
	ymap_class view(junk, sizeof(junk));
	scenery_picker_widget::mask_t m(3);
	EXPECT_FALSE(scenery_picker_widget::mask_from_png("junk.png", view, m));
	EXPECT_TRUE(m.empty());
	ymap_class empty(junk, 0);
	EXPECT_FALSE(scenery_picker_widget::mask_from_png("empty.png", empty, m));
}

TEST_F(SceneryPicker, ClicksFlipTheRegionUnderThePointer)
{
	use_tile_masks();
	click(spw_tile(17, 13));
	EXPECT_EQ(chosen(), std::vector<int>{9});
	click(spw_tile(8, 12));
	EXPECT_EQ(chosen(), (std::vector<int>{0, 9}));
	click(spw_tile(17, 13));
	EXPECT_EQ(chosen(), std::vector<int>{0});
	click({10, 10}); // outside the picture
	EXPECT_EQ(chosen(), std::vector<int>{0});
	EXPECT_FALSE(w->dragging());
}

TEST_F(SceneryPicker, DragFromAChosenRegionAndReleaseAgainstTheSnapshot)
{
	use_tile_masks();
	sel[wrl_regions::region_t(9)] = true;
	const auto press = spw_tile(17, 13), release = spw_tile(18, 6);
	w->click_down(press.first, press.second, 0, 1);
	// Down across regions 6 (Northwestern Africa) and 7 (Southern Africa): all become unchosen.
	w->click_drag(press.first, spw_tile(17, 10).second, 0);
	EXPECT_TRUE(w->dragging());
	EXPECT_EQ(chosen(), std::vector<int>{});
	w->click_drag(release.first, release.second, 0);
	EXPECT_EQ(chosen(), std::vector<int>{});
	// Region 7 was unchosen at the press: the release chooses it, whatever the drag's mode.
	w->click_up(release.first, release.second, 0);
	EXPECT_FALSE(w->dragging());
	EXPECT_EQ(chosen(), std::vector<int>{7});

	// A drag from where no region is hit takes the mode of the first region met.
	sel.clear();
	sel[wrl_regions::region_t(7)] = true;
	w->click_down(float(k_spw_ox + 16 * 15 + 7), 20, 0, 1); // below the picture
	w->click_drag(float(k_spw_ox + 18 * 15 + 7), spw_tile(18, 4).second, 0);
	EXPECT_EQ(chosen(), std::vector<int>{}) << "region 7 was chosen: the drag unchooses";

	// Moving back shrinks the rectangle and restores what it no longer touches.
	w->click_drag(float(k_spw_ox + 16 * 15 + 7), 25, 0);
	EXPECT_EQ(chosen(), std::vector<int>{7});

	// Cancel puts the press-time selection back.
	w->click_drag(release.first, release.second, 0);
	w->click_cancel(0);
	EXPECT_FALSE(w->dragging());
	EXPECT_EQ(chosen(), std::vector<int>{7});
}

// The tints on the recording device.
class SceneryPickerDrawing : public skv_test::gui_recorded<SceneryPicker>
{
protected:
	void TearDown() override
	{
		w.reset();
		gui_images_reset_for_tests();
		gui_recorded<SceneryPicker>::TearDown();
	}
	// Region plots (54 indices each) per colour entry.
	std::map<int, int> plots_by_tint()
	{
		int b[4];
		w->get_bounds(b);
		w->draw(&dc, b, nullptr);
		dc.accum_drawing();
		std::map<int, int> out;
		float rgba[4] = {};
		for (const OGL_draw_context::ctx_cmd& c : dc.commands())
		{
			if (c.type == OGL_draw_context::cmd_color)
				std::memcpy(rgba, c.rgba, sizeof rgba);
			else if (c.type == OGL_draw_context::cmd_draw)
				for (const OGL_sub_vbo::draw_call_t& call : c.calls)
					for (int k : {23, 24, 26})
					{
						const colr_class::rgba want = colr.resolve(k, 1.0f);
						if (rgba[0] == want.r && rgba[1] == want.g && rgba[2] == want.b && rgba[3] == 1.0f)
							out[k] += int(call.index_count);
					}
		}
		dc.stop_using_ctx();
		dc.start_using_ctx();
		for (auto& [k, n] : out)
			n /= 54;
		return out;
	}
};

TEST_F(SceneryPickerDrawing, ChosenAndHoveredTints)
{
	sel[wrl_regions::region_t(0)] = true;
	sel[wrl_regions::region_t(9)] = true;
	const auto over9 = spw_tile(17, 13);
	mnw.mx = int(over9.first);
	mnw.my = int(over9.second);
	w->hover(over9.first, over9.second);
	EXPECT_EQ(w->hovered_region(), 9);
	EXPECT_EQ(plots_by_tint(), (std::map<int, int>{{23, 1}, {26, 1}}));

	// Over an unchosen region.
	const auto over7 = spw_tile(18, 6);
	mnw.mx = int(over7.first);
	mnw.my = int(over7.second);
	w->hover(over7.first, over7.second);
	EXPECT_EQ(plots_by_tint(), (std::map<int, int>{{23, 2}, {24, 1}}));

	// The pointer off the widget: the hovered region keeps its value but draws as chosen only.
	w->hover(over9.first, over9.second);
	mnw.mx = 900;
	mnw.my = 900;
	EXPECT_EQ(plots_by_tint(), (std::map<int, int>{{23, 2}}));
}

} // namespace

namespace {

// The scenery step's body: the container, the map with its buttons and picture, and the
// disk-space line, on the recording device (the widgets load their skins).
class SceneryStepBody : public skv_test::gui_recorded<>
{
protected:
	void TearDown() override
	{
		std::memset(stg.requested_tiles, 0, sizeof(stg.requested_tiles));
		dest_dir_path.clear();
		gui_images_reset_for_tests();
		gui_recorded<>::TearDown();
	}
};

TEST_F(SceneryStepBody, OpensFromTheGridAndWritesItBackEachFrame)
{
	if (ins_ui_world_map::s_10x10_tiles_for_region.size() != 21)
		ins_ui_world_map::initialize_10x10_tiles();
	for (int x = 14; x <= 20; ++x)
		for (int y = 12; y <= 14; ++y)
			stg.requested_tiles[x][y] = 1;
	stg.requested_tiles[17][15] = 1;
	stg.requested_tiles[13][17] = 1; // in no region
	dest_dir_path = "/";
	{
		ins_ui_scenery_picker body("Enough.", "Too little.");
		ins_ui_world_map* map = body.world_map();
		ASSERT_NE(map, nullptr);
		EXPECT_TRUE(body.is_sub_widget_attached(0, map));
		EXPECT_TRUE(body.is_sub_widget_attached(1));
		std::vector<int> on;
		for (const auto& [r, chosen] : map->selection())
			if (chosen)
				on.push_back(int(r));
		EXPECT_EQ(on, std::vector<int>{9});
		// The two buttons and the picture in the map's tree.
		ASSERT_NE(map->find_by_id(ins_ui_world_map::id_select_none), nullptr);
		EXPECT_EQ(map->find_by_id(ins_ui_world_map::id_select_none)->get_text(), "Select None");

		map->btn_command_received(ins_ui_world_map::id_select_none);
		gui_widget_controller::pre_per_frame_recursive(&body);
		EXPECT_EQ(stg.requested_tiles[17][13], 0);
		EXPECT_EQ(stg.requested_tiles[13][17], 1) << "left as it was";
		map->btn_command_received(ins_ui_world_map::id_select_all);
		gui_widget_controller::pre_per_frame_recursive(&body);
		EXPECT_EQ(stg.requested_tiles[17][13], 1);
		EXPECT_EQ(stg.requested_tiles[0][3], 1);
	}
}

} // namespace
