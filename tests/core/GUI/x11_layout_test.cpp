// Screens built from layout containers on the real main window (X display, lavapipe,
// validation on): the per-frame cycle lays it out and draws it, the picture read back from the
// X server matches the rectangles of the layout, and an XTest click on a tile reaches the
// controller, whose new value switches the page in the next frame.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/GUI/gui_disclosure.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_scroller.h"
#include "core/GUI/gui_splitter.h"
#include "core/GUI/gui_switcher.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/ui/mnw.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_test_providers.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

using lay_box = std::array<int, 4>;

uint32_t lay_rgb(colr_enum c)
{
	return skv_test::colr_rgb(c);
}

// The screen's data: the page the switcher shows, set by the tiles' commands.
struct lay_screen : gui_widget_controller
{
	lay_screen() : gui_widget_controller("layout") {}
	float get_control_value(int id) override { return id == 30 ? page : 0.0f; }
	void btn_command_received(int id) override
	{
		commands.push_back(id);
		page = id == 22 ? 42.0f : 41.0f;
	}
	float page = 41;
	std::vector<int> commands;
};

// A box of one colour with a minimum size; clickable tiles send their id to the controller when
// released over themselves.
struct lay_tile : gui_widget
{
	lay_tile(int id, gui_widget* parent, int colour, int w, int h, bool clickable)
		: gui_widget(id, parent, 0), colour(colour), w(w), h(h), clickable(clickable)
	{
	}
	void minimum_width(int& out) override { out = w; }
	void minimum_height(int, int& out) override { out = h; }
	void draw(OGL_draw_context* dc, const int* bounds, const int*) override
	{
		OGL_draw_rounded_box(dc, bounds, 1, colr_enum(colour), 1.0f);
	}
	gui_event_result click_down(float, float, int button, int) override
	{
		if (!clickable || button != 0)
			return gui_pass_it_up;
		++presses;
		return gui_ate_it;
	}
	void click_up(float x, float y, int) override
	{
		int b[4];
		get_bounds(b);
		if (x >= b[0] && x < b[2] && y >= b[1] && y < b[3])
			get_owning_controller()->btn_command_received(get_id());
	}
	int colour, w, h;
	bool clickable;
	int presses = 0;
};

class X11LayoutLavapipe : public skv_test::gui_window_test
{
protected:
	// Pixels of [l, r) x [b, t) near (or, with near false, away from) the colour.
	int count(const lay_box& r, uint32_t colour, bool near) const
	{
		return count_near(r[0], r[1], r[2], r[3], colour, 12, near);
	}
	// The box shows the colour inside (corners and one edge pixel spared) and not in a two-pixel
	// ring around it.
	void expect_box(const lay_box& b, colr_enum c, const char* what)
	{
		const uint32_t rgb = lay_rgb(c);
		EXPECT_LE(count({b[0] + 2, b[1] + 2, b[2] - 2, b[3] - 2}, rgb, false), 0) << what;
		int ring = 0;
		ring += count({b[0] - 3, b[1] - 3, b[2] + 3, b[1] - 1}, rgb, true);
		ring += count({b[0] - 3, b[3] + 1, b[2] + 3, b[3] + 3}, rgb, true);
		ring += count({b[0] - 3, b[1], b[0] - 1, b[3]}, rgb, true);
		ring += count({b[2] + 1, b[1], b[2] + 3, b[3]}, rgb, true);
		EXPECT_EQ(ring, 0) << what;
	}
	static bool pump_until(const std::function<bool()>& done) { return skv_test::pump_x_until(done); }
};

lay_box lay_bounds_of(const gui_widget* w)
{
	lay_box b;
	w->get_bounds(b.data());
	return b;
}

TEST_F(X11LayoutLavapipe, PackedScreenDrawsItsLayoutAndClicksSwitchThePage)
{
	if (!device)
		return;
	const colr_enum tile_a = 58, tile_b = 66, page_a = 26, page_b = 3;
	for (colr_enum x : {tile_a, tile_b, page_a})
		for (colr_enum y : {tile_b, page_a, page_b})
		{
			if (x != y)
			{
				ASSERT_FALSE(skv_test::near_colour(lay_rgb(x), lay_rgb(y), 40)) << x << " " << y;
			}
		}

	// A packer: a column on the left (a label over two tiles), a switcher of two pages filling the
	// rest.
	lay_screen screen_wc;
	auto* root = new gui_packer("", gui_bkgnd_flood, nullptr, "screen");
	root->set_property_float(gui_padding_all, 10);
	screen_wc.set_this_as_my_root_widget(root);
	root->set_cur_pack_position(gui_position_left);
	auto* column = new gui_row_col(root, gui_orient_vertical, gui_row_col::fill_spare, gui_rc_h_fill, gui_rc_top, "menu");
	column->set_padding(5);
	skv_test::test_text_provider label_text;
	label_text.text = "Pages";
	auto* label = new gui_text(7, &label_text, 5, 51, column, false);
	auto* first = new lay_tile(21, column, tile_a, 100, 40, true);
	auto* second = new lay_tile(22, column, tile_b, 100, 40, true);
	root->set_cur_pack_position(gui_position_fill);
	auto* switcher = new gui_switcher(30, &screen_wc, root, false, false);
	auto* page1 = new lay_tile(41, switcher, page_a, 20, 20, false);
	auto* page2 = new lay_tile(42, switcher, page_b, 20, 20, false);
	gui_widget_controller::set_root_controller(&screen_wc, 0);

	draw_frame();
	grab();
	// The rectangles the layout computed: the column's width is its widest child plus paddings.
	const int gx = global[0], gy = global[1];
	EXPECT_EQ(lay_bounds_of(root), (lay_box{gx, gy, gx + width, gy + height}));
	EXPECT_EQ(lay_bounds_of(column), (lay_box{gx + 10, gy + 10, gx + 120, gy + height - 10}));
	const lay_box a = lay_bounds_of(first), b = lay_bounds_of(second), sw = lay_bounds_of(switcher);
	EXPECT_EQ(sw, (lay_box{gx + 130, gy + 10, gx + width - 10, gy + height - 10}));
	EXPECT_EQ(a[2] - a[0], 100);
	EXPECT_EQ(a[3] - a[1], 40);
	EXPECT_EQ(a[1] - b[3], 5);
	EXPECT_EQ(lay_bounds_of(page1), sw);
	expect_box(a, tile_a, "first tile");
	expect_box(b, tile_b, "second tile");
	expect_box(sw, page_a, "first page");
	const lay_box lb = lay_bounds_of(label);
	int ink = 0;
	for (int y = lb[1]; y < lb[3]; ++y)
		for (int x = lb[0]; x < lb[2]; ++x)
			ink += skv_test::near_colour(at(x, y), lay_rgb(51), 60);
	EXPECT_GT(ink, 10) << "the label's text";

	// A click on the second tile reaches the controller; the next frame shows the second page.
	click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
	ASSERT_TRUE(pump_until([&] { return !screen_wc.commands.empty() && !gui_event_dispatcher::button_down[0]; }));
	EXPECT_EQ(screen_wc.commands, std::vector<int>{22});
	EXPECT_EQ(second->presses, 1);
	draw_frame();
	grab();
	EXPECT_EQ(switcher->get_current_child(), 1);
	EXPECT_EQ(lay_bounds_of(page2), sw);
	expect_box(sw, page_b, "second page");
	expect_box(a, tile_a, "first tile after the switch");

	// Empty space between the column and the switcher: no widget takes the press.
	click(gx + 125, gy + 120);
	ASSERT_TRUE(pump_until([&] { return mnw.clicked[0] == 1; }));
	EXPECT_EQ(first->presses, 0);
	EXPECT_EQ(second->presses, 1);
	EXPECT_EQ(screen_wc.commands.size(), 1u);
	gui_widget_controller::set_root_controller(nullptr, 0);
}

// Horizontal bands of four colours, 25 units each, from the top down.
struct lay_stripes : gui_widget
{
	lay_stripes(gui_widget* parent, std::array<colr_enum, 4> colours) : gui_widget(parent, 0), colours(colours) {}
	void minimum_width(int& out) override { out = 100; }
	void minimum_height(int, int& out) override { out = 3000; }
	void draw(OGL_draw_context* dc, const int* b, const int*) override
	{
		for (int i = 0, top = b[3]; top > b[1]; ++i, top -= 25)
		{
			const int band[4] = {b[0], top - 25, b[2], top};
			OGL_draw_rounded_box(dc, band, 0, colours[i % 4], 1.0f);
		}
	}
	std::array<colr_enum, 4> colours;
};

TEST_F(X11LayoutLavapipe, AWheelClickScrollsTheStripesAndTheThumb)
{
	if (!device)
		return;
	const std::array<colr_enum, 4> colours = {58, 66, 26, 3};

	lay_screen screen_wc;
	auto* root = new gui_packer("", gui_bkgnd_flood, nullptr, "screen");
	screen_wc.set_this_as_my_root_widget(root);
	root->set_cur_pack_position(gui_position_fill);
	auto* sc = new gui_scroll_controller(false, true, "", root, &g_pln_theme);
	auto* stripes = new lay_stripes(sc->get_content_area(), colours);
	gui_widget_controller::set_root_controller(&screen_wc, 0);

	draw_frame();
	grab();
	const lay_box view = lay_bounds_of(sc->get_content_area());
	EXPECT_EQ(lay_bounds_of(stripes)[3], view[3]);
	int thumb[4], splits[4];
	ASSERT_TRUE(sc->get_v_scrollbar()->get_thumb_bounds_and_splits(thumb, splits));
	const int thumb_top = thumb[3];
	const int px = (view[0] + view[2]) / 2, py = view[3] - 10;
	EXPECT_TRUE(skv_test::near_colour(at(px, py), lay_rgb(colours[0]), 12));

	// One click down (button 5) over the content.
	move_to(px, py);
	press_button(5);
	ASSERT_TRUE(pump_until([&] { return sc->get_content_area()->get_y() == 50.0f; }));

	draw_frame();
	grab();
	EXPECT_EQ(lay_bounds_of(stripes)[3], view[3] + 50);
	// 60 units down the content: the third band.
	EXPECT_TRUE(skv_test::near_colour(at(px, py), lay_rgb(colours[2]), 12));
	ASSERT_TRUE(sc->get_v_scrollbar()->get_thumb_bounds_and_splits(thumb, splits));
	EXPECT_LT(thumb[3], thumb_top);
	gui_widget_controller::set_root_controller(nullptr, 0);
}

struct lay_values : gui_controls_provider
{
	std::map<int, float> values;
	void get_control_limits(int, float& lo, float& hi) override { lo = 0, hi = 1; }
	float get_control_value(int id) override { return values[id]; }
	void set_control_value(int id, float v) override { values[id] = v; }
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int, UTL_listener*, long, long) override {}
};

TEST_F(X11LayoutLavapipe, TheSplitterBarSitsAtItsSplitAndADisclosureClickHidesTheBody)
{
	if (!device)
		return;
	const colr_enum left_c = 58, right_c = 66, body_c = 26;

	lay_screen screen_wc;
	lay_values values;
	values.values = {{5, 100}, {7, 1}};
	auto* root = new gui_packer("", gui_bkgnd_flood, nullptr, "screen");
	screen_wc.set_this_as_my_root_widget(root);
	root->set_cur_pack_position(gui_position_top);
	auto* d = new gui_disclosure("Section", "", gui_bkgnd_stretch_xy, 7, root, &g_pln_theme,
		gui_font_style_info(5, 51), gui_font_style_info(5, 51), &values, nullptr);
	auto* body = new lay_tile(0, d, body_c, 100, 30, false);
	root->set_cur_pack_position(gui_position_fill);
	auto* sp = new gui_splitter_widget(0, 0, 0, 5, root, &g_pln_theme, &values);
	auto* left = new lay_tile(0, sp, left_c, 20, 20, false);
	auto* right = new lay_tile(0, sp, right_c, 20, 20, false);
	gui_widget_controller::set_root_controller(&screen_wc, 0);

	draw_frame();
	grab();
	// The bar between the panes, at the split.
	const lay_box sb = lay_bounds_of(sp);
	EXPECT_EQ(lay_bounds_of(left)[2], sb[0] + 100);
	EXPECT_EQ(lay_bounds_of(right)[0], sb[0] + 100 + sp->get_thickness());
	const int my = (sb[1] + sb[3]) / 2;
	EXPECT_TRUE(skv_test::near_colour(at(sb[0] + 95, my), lay_rgb(left_c), 12));
	EXPECT_TRUE(skv_test::near_colour(at(sb[0] + 100 + sp->get_thickness() + 5, my), lay_rgb(right_c), 12));
	const uint32_t bar = at(sb[0] + 100 + sp->get_thickness() / 2, my);
	EXPECT_FALSE(skv_test::near_colour(bar, lay_rgb(left_c), 12));
	EXPECT_FALSE(skv_test::near_colour(bar, lay_rgb(right_c), 12));

	// The body shows; a click on the header closes it and redraws the triangle.
	const lay_box db = lay_bounds_of(d), bb = lay_bounds_of(body);
	EXPECT_EQ(bb[3] - bb[1], 30);
	EXPECT_TRUE(skv_test::near_colour(at((bb[0] + bb[2]) / 2, (bb[1] + bb[3]) / 2), lay_rgb(body_c), 12));
	const int h = d->get_disclosure_bar_height();
	auto triangle = [&] {
		std::vector<uint32_t> px;
		for (int y = db[3] - h + 16; y < db[3]; ++y)
			for (int x = db[0] + 5; x < db[0] + 21; ++x)
				px.push_back(at(x, y));
		return px;
	};
	const std::vector<uint32_t> open_triangle = triangle();
	click(db[0] + 60, db[3] - h / 2);
	ASSERT_TRUE(pump_until([&] { return values.values[7] == 0.0f && !gui_event_dispatcher::button_down[0]; }));
	draw_frame();
	grab();
	EXPECT_EQ(bb[3] - bb[1], 30);
	const lay_box closed = lay_bounds_of(body);
	EXPECT_EQ(closed[3] - closed[1], 0);
	EXPECT_NE(triangle(), open_triangle);
	EXPECT_FALSE(skv_test::near_colour(at((bb[0] + bb[2]) / 2, (bb[1] + bb[3]) / 2), lay_rgb(body_c), 12));
	gui_widget_controller::set_root_controller(nullptr, 0);
}

} // namespace
