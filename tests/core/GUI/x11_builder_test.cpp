// A panel made by the builder on the real main window (X display, lavapipe, validation on): a
// padded frame with a rounded background holding a static text, a standard push button and a
// standard checkbox, laid out by the per-frame cycle and shot through the screenshot capture. The
// shot shows the panel colour where the frame was laid out, and ink where the labels are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/gfx/gfx_storage.h"
#include "kit/environment.h"
#include "kit/png_pixels.h"
#include "core/ui/qtim.h"
#include "core/ui/wmgr_capture.h"
#include "kit/gui_window.h"
#include "kit/temp_dir.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

// The checkbox reads on.
struct x11_bld_screen : gui_layout_widget_controller
{
	x11_bld_screen() : gui_layout_widget_controller("builder panel") {}
	float get_control_value(int) override { return 1.0f; }
};

class X11BuilderLavapipe : public skv_test::gui_window_test
{
protected:
	// The shot's pixel at a global point (the file's rows run from the top).
	uint32_t shot_at(int gx, int gy) const
	{
		const int x = gx - global[0], y = shot.height - 1 - (gy - global[1]);
		const uint8_t* p = &shot.rgba[(size_t(y) * shot.width + x) * 4];
		return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
	}
	// Pixels of the global box [l, r) x [b, t) within tolerance of the colour (or beyond it).
	int shot_count(const int* box, uint32_t colour, int tolerance, bool near) const
	{
		int n = 0;
		for (int y = box[1]; y < box[3]; ++y)
			for (int x = box[0]; x < box[2]; ++x)
				n += skv_test::near_colour(shot_at(x, y), colour, tolerance) == near;
		return n;
	}

	ui_test::png_pixels shot;
};

TEST_F(X11BuilderLavapipe, PanelShot)
{
	if (!device)
		return;
	const colr_enum panel_colour = 27;
	const uint32_t panel_rgb = skv_test::colr_rgb(panel_colour);

	x11_bld_screen screen;
	gui_widget *panel = nullptr, *title = nullptr, *push = nullptr, *check = nullptr;
	{
		gui_builder b(&screen, &g_pln_theme, 1.0f);
		b.START_packer("screen");
		b.pack_center();
		b.START_frame(gui_rc_left, gui_rc_top, 16, 16, 16, 16, 10, "panel");
		panel = b.get_last_added();
		b.PROP_add_decorator_rounded_solid_bkgnd(6, panel_colour, 1.0f);
		b.START_col(gui_rc_left, gui_rc_top, "body");
		b.PROP_row_col_set_inner_padding(10);
		b.ADD_text_static("Welcome aboard", 3);
		b.PROP_text_set_wrapping(false);
		title = b.get_last_added();
		b.ADD_action_button_std_text("Continue", 21);
		push = b.get_last_added();
		b.ADD_toggle_button_std_text("Remember me", 22, 3);
		check = b.get_last_added();
		b.END_col();
		b.END_frame();
		b.END_packer();
	}
	screen.get_root_widget()->set_bounds(global);
	gui_widget_controller::set_root_controller(&screen, 0);

	skv_test::temp_dir dir;
	const std::string path = dir / "panel.png";
	draw_frame();
	qtim.prime_screenshot_with_name(path, w);
	for (int i = 0; i < 300 && screenshot_handler::s_count.load() > 0; ++i)
		draw_frame();
	ASSERT_EQ(screenshot_handler::s_count.load(), 0);
	wmgr_halt_all_capture();
	shot = ui_test::read_png(path);
	ASSERT_TRUE(shot.ok);
	ASSERT_EQ(shot.width, width);
	ASSERT_EQ(shot.height, height);

	// The panel sits centred at its minimum size: its colour at the centre, and its straight
	// edges within a pixel of the laid-out bounds.
	int p[4];
	panel->get_bounds(p);
	ASSERT_GT(p[2] - p[0], 100);
	ASSERT_GT(p[3] - p[1], 60);
	const int cx = (p[0] + p[2]) / 2, cy = (p[1] + p[3]) / 2;
	// The centre may lie on a widget: the frame's own padding strips show the panel colour.
	EXPECT_TRUE(skv_test::near_colour(shot_at(cx, p[1] + 8), panel_rgb, 12));
	EXPECT_TRUE(skv_test::near_colour(shot_at(p[0] + 8, cy), panel_rgb, 12));
	struct edge
	{
		int in_x, in_y, out_x, out_y;
	};
	const edge edges[] = {
		{p[0] + 1, cy, p[0] - 2, cy},
		{p[2] - 2, cy, p[2] + 1, cy},
		{cx, p[1] + 1, cx, p[1] - 2},
		{cx, p[3] - 2, cx, p[3] + 1},
	};
	for (const edge& e : edges)
	{
		EXPECT_TRUE(skv_test::near_colour(shot_at(e.in_x, e.in_y), panel_rgb, 12)) << e.in_x << "," << e.in_y;
		EXPECT_FALSE(skv_test::near_colour(shot_at(e.out_x, e.out_y), panel_rgb, 12)) << e.out_x << "," << e.out_y;
	}

	// White ink in the static text and beside the checkbox; the push button's dark label.
	int t[4];
	title->get_bounds(t);
	EXPECT_GT(shot_count(t, 0xffffff, 60, true), 10);
	int c[4];
	check->get_bounds(c);
	c[0] += 22;
	EXPECT_GT(shot_count(c, 0xffffff, 60, true), 10);
	int b[4];
	push->get_bounds(b);
	const int label[4] = {b[0] + 8, b[1] + 4, b[2] - 8, b[3] - 4};
	EXPECT_GT(shot_count(label, 0x000000, 60, true), 10);
}

} // namespace
