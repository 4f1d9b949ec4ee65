// A gallery page on the real main window (X display, lavapipe, validation on): two house-style
// dropdown rows and a search box in a window of the window manager. A real click opens the first
// dropdown's popup, which is shot through the screenshot capture: the list lies under the button
// in its background colour, the selected row is hilited, the bottom image closes the popup and
// the items carry ink.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_filtered_dropdown.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_search_box.h"
#include "core/gfx/gfx_storage.h"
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

// Answers two dropdowns from the plain dropdown slots.
struct x11dd_screen : gui_layout_widget_controller
{
	x11dd_screen() : gui_layout_widget_controller("dropdown gallery") {}
	int dd_get_num_items(int) override { return 4; }
	std::string dd_get_label_for_id(int, int id) override
	{
		static const char* const names[] = {"Low", "Medium", "High", "Ultra"};
		return id >= 0 && id < 4 ? names[id] : "";
	}
	int dd_get_id_selected(int id) override { return id == 11 ? selected : 2; }
	void dd_set_id_selected(int, int id) override { selected = id; }
	void get_text(int, std::string& out) override { out = search; }
	bool set_text(int, const std::string& t) override
	{
		search = t;
		return true;
	}
	bool can_edit(int) override { return true; }
	int selected = 1;
	std::string search;
};

class X11DropdownLavapipe : public skv_test::gui_desktop_test
{
protected:
	uint32_t shot_at(int gx, int gy) const
	{
		const int x = gx - global[0], y = shot.height - 1 - (gy - global[1]);
		const uint8_t* p = &shot.rgba[(size_t(y) * shot.width + x) * 4];
		return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
	}
	int shot_count(int l, int b, int r, int t, uint32_t colour, int tolerance, bool near) const
	{
		int n = 0;
		for (int y = b; y < t; ++y)
			for (int x = l; x < r; ++x)
				n += skv_test::near_colour(shot_at(x, y), colour, tolerance) == near;
		return n;
	}
	ui_test::png_pixels shot;
};

TEST_F(X11DropdownLavapipe, GalleryPopupOpenedByAClick)
{
	if (!device)
		return;
	const int gx = global[0], gy = global[1];

	x11dd_screen screen;
	gui_filtered_dropdown *first = nullptr, *second = nullptr;
	gui_widget* search = nullptr;
	{
		v11_ui_builder b(&screen, false);
		b.START_packer("gallery");
		b.pack_top();
		b.BUILD_dropdown("Texture quality", 11, 40, "");
		first = dynamic_cast<gui_filtered_dropdown*>(b.get_current_container()->get_last_child()->get_nth_child(1));
		b.pack_top();
		b.BUILD_dropdown("Cloud detail", 12, 40, "");
		second = dynamic_cast<gui_filtered_dropdown*>(b.get_current_container()->get_last_child()->get_nth_child(1));
		b.pack_top();
		b.ADD_search_text(13, "Search", UTL_postcard(), UTL_postcard());
		search = b.get_last_added();
		b.END_packer();
		b.finish();
	}
	ASSERT_TRUE(first && second && search);
	screen.get_root_widget()->set_bounds(gx + 40, gy + 300, gx + 440, gy + 560);
	g_window_mgr->create_window(&screen, 1, 0, true);
	draw_frame();
	draw_frame();

	int fb[4];
	first->drawn_bounds(fb);
	ASSERT_GT(fb[2] - fb[0], 50);
	ASSERT_EQ(fb[3] - fb[1], 24);
	const int cx = (fb[0] + fb[2]) / 2, cy = (fb[1] + fb[3]) / 2;
	move_to(cx, cy);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return int(mnw.mx) == cx && int(mnw.my) == cy; }));
	skv_test::pointer_button(true);
	skv_test::pointer_button(false);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return !gui_event_dispatcher::button_down[0]; }));
	ASSERT_TRUE(first->is_popup_active()) << "a quick click opens the popup";
	EXPECT_EQ(screen.selected, 1) << "and picks nothing";
	// The pointer away from the list, so that only the selection is hilited.
	move_to(gx + 700, gy + 100);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return int(mnw.mx) == gx + 700; }));

	skv_test::temp_dir dir;
	const std::string path = dir / "dropdown.png";
	draw_frame();
	draw_frame();
	qtim.prime_screenshot_with_name(path, w);
	for (int i = 0; i < 300 && screenshot_handler::s_count.load() > 0; ++i)
		draw_frame();
	ASSERT_EQ(screenshot_handler::s_count.load(), 0);
	wmgr_halt_all_capture();
	shot = ui_test::read_png(path);
	ASSERT_TRUE(shot.ok);
	if (const char* keep = getenv("SKV_KEEP_SHOT"))
		std::system((std::string("cp ") + path + " " + keep).c_str());

	gui_dropdown_menu* list = first->get_popup()->get_list();
	int lb[4];
	list->get_bounds(lb);
	EXPECT_LE(lb[3], fb[1] + 1) << "the list hangs under the button";
	EXPECT_GE(lb[2] - lb[0], fb[2] - fb[0]) << "at least as wide as the button";
	const auto items = list->get_menu_bounds();
	ASSERT_EQ(items.size(), 4u);
	const Bbox2 medium = items.at("Medium"), high = items.at("High");

	// The list's dark background (colour 32 under the menu body panel, which is near it) right of
	// an item's text; the hilite row differs from it, and the page behind is black.
	const uint32_t list_rgb = skv_test::colr_rgb(32);
	const int probe_x = (int)high.right - 6;
	EXPECT_TRUE(skv_test::near_colour(shot_at(probe_x, (int)(high.bottom + high.top) / 2), list_rgb, 24))
		<< std::hex << shot_at(probe_x, (int)(high.bottom + high.top) / 2);
	EXPECT_FALSE(skv_test::near_colour(shot_at(probe_x, (int)(high.bottom + high.top) / 2), 0x000000, 24));
	EXPECT_FALSE(skv_test::near_colour(shot_at(probe_x, (int)(medium.bottom + medium.top) / 2), list_rgb, 24))
		<< "the selected row is hilited " << std::hex << shot_at(probe_x, (int)(medium.bottom + medium.top) / 2);
	// Ink in every item's text band, never exact glyphs.
	for (const auto& [title, r] : items)
		EXPECT_GT(shot_count((int)r.left + 12, (int)r.bottom + 3, (int)r.left + 60, (int)r.top - 3,
					  shot_at(probe_x, (int)(high.bottom + high.top) / 2), 40, false), 5)
			<< title;
	// The bottom image under the list, inside the popup's content.
	gui_widget* packer = first->get_popup()->get_root_widget()->get_nth_child(0);
	int pb[4];
	packer->get_bounds(pb);
	EXPECT_LT(pb[1], lb[1]) << "room for the bottom image";
	// It is not the black page behind the popup.
	EXPECT_EQ(shot_count(pb[0] + 4, pb[1] + 2, pb[2] - 4, lb[1] - 1, 0x000000, 12, true), 0);
}

} // namespace
