// Help tips and pointers on the real main window (X display, lavapipe, validation on): over a
// focused edit field the server reports the text pointer with its hot spot, and after a rest over
// a widget with a tip a white tip window stands above the pointer.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <string>

#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_help_tips.h"
#include "core/GUI/gui_text_provider.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/gfx/gfx_window_system.h"
#include "core/ui/mnw.h"
#include "core/ui/x11_test_util.h"
#include "core/ui/ytim.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

class xht_text : public gui_text_provider
{
public:
	std::string text = "Field";
	void get_text(int, std::string& out) override { out = text; }
	bool set_text(int, const std::string& t) override
	{
		text = t;
		return true;
	}
	bool can_edit(int) override { return true; }
	void text_subscribe(int, UTL_listener*, long, long) override {}
};

// A window over the desktop's lower left: an edit field at the top, a widget with a tip below it.
struct xht_screen : gui_widget_controller
{
	xht_screen(const int* g, gui_text_provider* p) : gui_widget_controller("tips screen")
	{
		root = new gui_widget(nullptr, 0);
		root->set_bounds(g[0], g[1], g[0] + 600, g[1] + 400);
		set_this_as_my_root_widget(root);
		field = new gui_edit_text(1, p, font_from_enum(9), root, 0, edit_scroll_single_line, 40, 4,
			"fill_box_text.png", UTL_postcard());
		field->set_bounds(g[0] + 20, g[1] + 300, g[0] + 220, g[1] + 324);
		tipped = new gui_widget(root, 0);
		tipped->set_bounds(g[0] + 300, g[1] + 60, g[0] + 500, g[1] + 160);
		tipped->set_help_tip("Opens the map");
	}
	gui_widget* root;
	gui_edit_text* field;
	gui_widget* tipped;
};

class X11HelpTipsLavapipe : public skv_test::gui_desktop_test
{
protected:
	void SetUp() override
	{
		gui_desktop_test::SetUp();
		ytim.real_time = 100.0;
	}
	void TearDown() override
	{
		if (device)
		{
			device->wait_idle();
			gui_widget_controller::set_root_controller(nullptr, 0);
			help.reset_for_tests();
			g_window_mgr->reset_for_tests();
		}
		ytim.real_time = 0.0;
		gui_desktop_test::TearDown();
	}
	// The pointer to a global point, and the GUI told of it.
	void rest_at(int gx, int gy)
	{
		move_to(gx, gy);
		ASSERT_TRUE(skv_test::pump_x_until([&] { return mnw.mx == float(gx) && mnw.my == float(gy); }));
	}
};

TEST_F(X11HelpTipsLavapipe, TextPointerOverAFocusedFieldAndATipAboveTheRestingPointer)
{
	if (!device)
		return;
	xht_text text;
	xht_screen screen(global, &text);
	g_window_mgr->create_window(&screen, 1, 0, true);
	ASSERT_TRUE(screen.field->try_take_focus());

	// Over the focused field: the text pointer, its hot spot where the art puts it. The pointer
	// carries no name of ours; its size and hot spot tell it from the arrow.
	rest_at(global[0] + 100, global[1] + 312);
	draw_frame();
	XSync(g_gfx_display, False);
	XFixesCursorImage* image = XFixesGetCursorImage(g_gfx_display);
	ASSERT_NE(image, nullptr);
	EXPECT_STREQ(image->name, "");
	EXPECT_EQ(image->xhot, 10);
	EXPECT_EQ(image->yhot, 13);
	EXPECT_EQ(image->width, 40);
	XFree(image);

	// Half a second of rest over the tipped widget: the tip, white, above the pointer.
	const int px = global[0] + 400, py = global[1] + 100;
	rest_at(px, py);
	draw_frame();
	ytim.real_time = 100.7;
	draw_frame();
	ASSERT_TRUE(g_window_mgr->window_is_visible(help.get_tip_wc()));
	draw_frame();
	grab();
	int tip[4];
	g_window_mgr->get_window_position(help.get_tip_wc(), tip);
	EXPECT_EQ(tip[1], py + 8);
	EXPECT_LT(tip[0], px);
	EXPECT_GT(tip[2], px);
	const int area = (tip[2] - tip[0] - 8) * (tip[3] - tip[1] - 8);
	const int white = count_near(tip[0] + 4, tip[1] + 4, tip[2] - 4, tip[3] - 4, skv_test::colr_rgb(51), 24);
	EXPECT_GT(white, area / 2) << "the tip's panel";
	EXPECT_LT(white, area) << "its text";
	// Below the pointer nothing of the tip.
	EXPECT_EQ(count_near(px - 20, py - 30, px + 20, py - 10, skv_test::colr_rgb(51), 24), 0);
}

} // namespace
