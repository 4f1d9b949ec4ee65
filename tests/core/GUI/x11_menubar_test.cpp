// A plain page on the real main window (X display, lavapipe, validation on): the menu bar with
// its visibility requested, a focused combo box with its list and the two-way toggle. Real
// clicks open a pull-down and its sub menu; what the server shows has the menu body under the
// title, the sub menu to its right and ink in the items. A primed screenshot then shows the list
// in its colour under the box while the bar keeps out of the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/GUI/gui_combo_box.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_menubar.h"
#include "core/GUI/gui_two_way_toggle.h"
#include "core/gfx/gfx_storage.h"
#include "core/types/ytim_state.h"
#include "core/ui/mnw.h"
#include "kit/environment.h"
#include "kit/png_pixels.h"
#include "core/ui/qtim.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_window.h"
#include "kit/temp_dir.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

struct x11mb_screen : gui_layout_widget_controller
{
	x11mb_screen() : gui_layout_widget_controller("menu bar page") {}
	void get_text(int, std::string& out) override { out = text; }
	bool set_text(int, const std::string& t) override
	{
		text = t;
		return true;
	}
	bool can_edit(int) override { return true; }
	void get_filter_matches(int, const std::string&, std::vector<std::string>& out) override
	{
		out = {"Kestrel", "Osprey", "Harrier"};
	}
	float get_control_value(int id) override { return id == 5 ? runway : 0.0f; }
	void set_control_value(int id, float v) override
	{
		if (id == 5)
			runway = v;
	}
	std::string text;
	float runway = 1.0f;
};

class X11MenubarLavapipe : public skv_test::gui_desktop_test
{
protected:
	void SetUp() override
	{
		gui_desktop_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		clock.real_time = 50.0;
		ytim_set_clock(&clock);
	}
	void TearDown() override
	{
		ytim_set_clock(nullptr);
		gui_desktop_test::TearDown();
	}
	uint32_t x11mb_shot_at(int gx, int gy) const
	{
		const int x = gx - global[0], y = shot.height - 1 - (gy - global[1]);
		const uint8_t* p = &shot.rgba[(size_t(y) * shot.width + x) * 4];
		return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
	}
	// Pixels of a global box in the last grab that are not the black page.
	int x11mb_ink(const Bbox2& r, int inset = 2) const
	{
		return count_near((int)r.left + inset, (int)r.bottom + inset, (int)r.right - inset, (int)r.top - inset,
			0x000000, 12, false);
	}
	void x11mb_click(int x, int y)
	{
		move_to(x, y);
		ASSERT_TRUE(skv_test::pump_x_until([&] { return int(mnw.mx) == x && int(mnw.my) == y; }));
		skv_test::pointer_button(true);
		skv_test::pointer_button(false);
		ASSERT_TRUE(skv_test::pump_x_until([&] { return !gui_event_dispatcher::button_down[0]; }));
	}
	ui_test::png_pixels shot;
	// The menus' delays run on this clock, stepped by the test.
	ytim_state clock;
};

Point2 x11mb_centre(const Bbox2& r) { return {(r.left + r.right) / 2, (r.bottom + r.top) / 2}; }

TEST_F(X11MenubarLavapipe, MenusByRealClicksComboListAndToggle)
{
	if (!device)
		return;
	const int gx = global[0], gy = global[1];

	x11mb_screen screen;
	auto* toggle = new gui_two_way_toggle_button(&screen, 5, "Ramp", "Runway", 5, "", "", false, 60);
	gui_combo_box* box = nullptr;
	{
		v11_ui_builder b(&screen, false);
		b.START_packer("page");
		b.pack_top();
		b.ADD_wc(toggle);
		b.pack_top();
		b.ADD_combo_box(21, 200);
		box = dynamic_cast<gui_combo_box*>(b.get_last_added());
		b.END_packer();
		b.finish();
	}
	ASSERT_NE(box, nullptr);
	screen.get_root_widget()->set_bounds(gx + 420, gy + 300, gx + 720, gy + 420);
	g_window_mgr->create_window(&screen, 1, 0, true);

	gui_menubar bar(nullptr);
	gui_menu* root = bar.get_menubar();
	bar.append_item(root, "File", 0);
	bar.append_item(root, "View", 0);
	gui_menu* file = bar.create_menu(root, 0);
	bar.append_item(file, "Open", 0);
	bar.append_item(file, "Recent", 0);
	bar.append_item(file, "Quit", 0);
	gui_menu* recent = bar.create_menu(file, 1);
	bar.append_item(recent, "Kestrel", 0);
	bar.append_item(recent, "Osprey", 0);
	bar.append_item(bar.create_menu(root, 1), "Zoom", 0);
	bar.request_visibility();
	g_window_mgr->create_window(&bar, 1, 0, true);
	g_window_mgr->set_window_position(&bar, global);
	draw_frame();
	draw_frame();
	gui_menubar_widget* mb = bar.get_bar_widget();
	ASSERT_TRUE(bar.is_visible());

	const Point2 title = x11mb_centre(mb->layout().item_bounds(root, 0));
	ASSERT_GT(title.y, gy + 400) << "the bar's row is at the top of the window";
	x11mb_click((int)title.x, (int)title.y);
	draw_frame();
	ASSERT_TRUE(mb->layout().visible(file)) << "a quick click on a title leaves its menu open";
	const Point2 item = x11mb_centre(mb->layout().item_bounds(file, 1));
	x11mb_click((int)item.x, (int)item.y);
	draw_frame();
	// The sub menu shows 0.1 s after the pointer reached its item, at a frame.
	clock.real_time += 0.15;
	draw_frame();
	ASSERT_TRUE(mb->layout().visible(recent));
	ASSERT_TRUE(mb->layout().visible(file)) << "a click on an item with a sub menu keeps the menus";

	// The page's window in front holds the keyboard focus (the bar's window is behind, away from it).
	g_window_mgr->bring_window_to_front(&screen);
	ASSERT_TRUE(box->try_take_focus());
	ASSERT_NE(box->get_dropdown(), nullptr);
	draw_frame();
	draw_frame();
	grab();

	const Bbox2 title_box = mb->layout().item_bounds(root, 0);
	const Bbox2 file_box = mb->layout().menu_bounds(file);
	const Bbox2 recent_box = mb->layout().menu_bounds(recent);
	EXPECT_LE(file_box.top, title_box.bottom + 1) << "the body hangs under the title";
	EXPECT_NEAR(file_box.left, title_box.left, 2);
	EXPECT_GE(recent_box.left, x11mb_centre(file_box).x) << "the sub menu opens to the right";
	EXPECT_GT(x11mb_ink(file_box), (int)((file_box.right - file_box.left) * (file_box.top - file_box.bottom) / 2))
		<< "the menu body is painted";
	EXPECT_GT(x11mb_ink(recent_box), (int)((recent_box.right - recent_box.left) * (recent_box.top - recent_box.bottom) / 2));
	for (const auto& [name, r] : mb->get_menu_bounds())
	{
		// Ink: the text band differs from the item's own background somewhere.
		const uint32_t bg = at((int)r.right - 3, (int)(r.bottom + r.top) / 2);
		EXPECT_GT(count_near((int)r.left + 4, (int)r.bottom + 3, (int)r.right - 4, (int)r.top - 3, bg, 40, false), 5)
			<< name;
	}

	// The list under the focused box through the screenshot capture; a primed shot keeps the bar
	// out of the picture.
	skv_test::temp_dir dir;
	const std::string path = dir / "menubar.png";
	qtim.prime_screenshot_with_name(path, this->w);
	EXPECT_FALSE(bar.is_visible());
	EXPECT_EQ(bar.get_control_value(0), 0.0f);
	for (int i = 0; i < 300 && screenshot_handler::s_count.load() > 0; ++i)
		draw_frame();
	ASSERT_EQ(screenshot_handler::s_count.load(), 0);
	wmgr_halt_all_capture();
	shot = ui_test::read_png(path);
	ASSERT_TRUE(shot.ok);
	if (const char* keep = getenv("SKV_KEEP_SHOT"))
		std::system((std::string("cp ") + path + " " + keep).c_str());

	int bb[4];
	box->get_bounds(bb);
	int lp[4];
	g_window_mgr->get_window_position(box->get_dropdown(), lp);
	EXPECT_EQ(lp[3], bb[1]);
	EXPECT_EQ(lp[1], bb[1] - 300);
	EXPECT_EQ(lp[0], bb[0]);
	EXPECT_EQ(lp[2], bb[2]);
	const uint32_t list_rgb = skv_test::colr_rgb(9);
	const int below = bb[1] - 250;
	EXPECT_TRUE(skv_test::near_colour(x11mb_shot_at((bb[0] + bb[2]) / 2, below), list_rgb, 24))
		<< std::hex << x11mb_shot_at((bb[0] + bb[2]) / 2, below);
	// Ink in the list's rows under the box, never exact glyphs.
	int list_ink = 0;
	for (int y = bb[1] - 60; y < bb[1] - 2; ++y)
		for (int x = bb[0] + 2; x < bb[0] + 80; ++x)
			list_ink += !skv_test::near_colour(x11mb_shot_at(x, y), list_rgb, 40);
	EXPECT_GT(list_ink, 20);
	EXPECT_TRUE(skv_test::near_colour(x11mb_shot_at(recent_box.left + 4, recent_box.top - 4), 0x000000, 12))
		<< "no sub menu in the shot " << std::hex << x11mb_shot_at(recent_box.left + 4, recent_box.top - 4);
	// The toggle drew: something in its rectangle is not the black page.
	int tb[4];
	toggle->get_root_widget()->get_bounds(tb);
	int toggle_ink = 0;
	for (int y = tb[1] + 1; y < tb[3] - 1; ++y)
		for (int x = tb[0] + 1; x < tb[2] - 1; ++x)
			toggle_ink += !skv_test::near_colour(x11mb_shot_at(x, y), 0x000000, 12);
	EXPECT_GT(toggle_ink, 20);
}

} // namespace
