// Palette swatches, placard text and decorators on the real main window (X display, lavapipe
// device, validation on), read back from the X server: the swatches show the colours the palette
// reads, placard text is drawn in band 3's colour, a rounded background keeps its corners within
// half its height, clipped corners keep a child out of them, and the focus ring stays on the
// desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_placard.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/tman.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "kit/gui_reset.h"
#include "kit/gui_test_providers.h"
#include "kit/gui_window.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

uint32_t xdec_rgb(const float* c)
{
	auto b = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
	return b(c[0]) << 16 | b(c[1]) << 8 | b(c[2]);
}

// Frames drawn straight through the draw context, in window pixels (y up) from origin.
class X11DecoratorsLavapipe : public skv_test::gui_window_test
{
protected:
	template <class F>
	void draw_frame(F draw)
	{
		wmgr_window_acquire_and_begin_render(w);
		ASSERT_NE(device->get_active_command_buffer(), nullptr);
		glAllPushMatrix();
		glProjOrthof(float(origin[0]), float(origin[0] + width), float(origin[1]), float(origin[1] + height), -1, 1);
		OGL_LoadIdentity();
		g_draw_context.change_context(OGL_get_context());
		g_draw_context.start_using_ctx();
		draw(&g_draw_context);
		g_draw_context.set_scissors_none();
		g_draw_context.stop_using_ctx();
		glAllPopMatrix();
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
		device->wait_idle();
	}
	// Waits until (x, y) shows colour, then reads the window once.
	void grab_when(int x, int y, uint32_t colour)
	{
		skv_test::screen_pixel(w, x, height - 1 - y, colour, 3);
		picture.take(w, width, height);
	}
	void expect_pixel(int x, int y, uint32_t colour, int tolerance = 3)
	{
		EXPECT_TRUE(skv_test::near_colour(picture.at(x, y), colour, tolerance))
			<< std::hex << picture.at(x, y) << " for " << colour << std::dec << " at " << x << ", " << y;
	}

	int origin[2] = {0, 0};  // the GUI point at the window's bottom left
};

TEST_F(X11DecoratorsLavapipe, SwatchesShowThePaletteAsItIsRead)
{
	ASSERT_GE(width, 400);
	const float* palette = gui_palette_colors();
	draw_frame([&](OGL_draw_context* dc) {
		for (int k = 0; k < 8; ++k)
			gui_color_rect(dc, k, 20 + 40 * k, 20, 50 + 40 * k, 60);
	});
	grab_when(35 + 40 * 7, 40, xdec_rgb(palette + 21));
	for (int k = 0; k < 8; ++k)
		expect_pixel(35 + 40 * k, 40, xdec_rgb(palette + 3 * k));
}

TEST_F(X11DecoratorsLavapipe, PlacardTextIsDrawnInBandThreesColour)
{
	OGL_font* font = gui_font_style_info(5, 3).get_main_font();
	ASSERT_TRUE(font);
	skv_test::test_text_provider tp;
	tp.text = "MMMM HHHH";
	gui_placard pl(4, &tp, "", gui_bkgnd_stretch_xy, nullptr, font);
	pl.set_bounds(40, 100, 340, 140);
	// The reference: the same text in a spare slot holding band 3's colour, as the text pipeline
	// shows it. Slot 89 starts red, so a placard that did not set it would show red.
	const float* band3 = gui_palette_colors() + 9;
	const colr_class::rgb saved88 = colr.get(88);
	colr.col_assign(88, band3[0], band3[1], band3[2]);
	colr.col_assign(89, 1, 0, 0);
	draw_frame([&](OGL_draw_context* dc) {
		int b[4];
		pl.get_bounds(b);
		pl.draw(dc, b, b);
		dc->draw_string(1, font, 88, 88, 190, font->aligned_y_for_box(200, 240), tp.text, 0, 297, 1, 1.0f);
		gui_color_rect(dc, 7, 0, 0, 10, 10);  // a marker to wait for
	});
	colr.col_assign(88, saved88.r, saved88.g, saved88.b);
	grab_when(5, 5, 0xffffff);
	// The reference's fullest pixel.
	uint32_t ref = 0;
	for (int y = 200; y < 240; ++y)
		for (int x = 40; x < 340; ++x)
			if ((picture.at(x, y) & 0xff) > (ref & 0xff))
				ref = picture.at(x, y);
	EXPECT_TRUE(skv_test::near_colour(ref, xdec_rgb(band3), 12)) << std::hex << ref;
	int ink = 0, full = 0, foreign = 0;
	for (int y = 100; y < 140; ++y)
		for (int x = 40; x < 340; ++x)
		{
			const uint32_t p = picture.at(x, y);
			if (!p)
				continue;
			++ink;
			full += skv_test::near_colour(p, ref, 3);
			// Edges blend the colour into the black background: never brighter, in no other hue.
			const int r = p >> 16 & 0xff, g = p >> 8 & 0xff, bl = p & 0xff;
			foreign += r > int(ref >> 16 & 0xff) + 3 || std::abs(r - g) > 8 || std::abs(g - bl) > 8;
		}
	EXPECT_GT(ink, 50);
	EXPECT_GT(full, 20);
	EXPECT_EQ(foreign, 0);
}

TEST_F(X11DecoratorsLavapipe, RoundedBackgroundOf200By30HasRadius15Corners)
{
	gui_widget wid(nullptr, 0);
	wid.set_bounds(50, 100, 250, 130);
	gui_decorator_rounded_solid_bkgnd d(&wid, 40, 26, 1.0f, nullptr);
	const uint32_t fill = skv_test::colr_rgb(26);
	draw_frame([&](OGL_draw_context* dc) {
		int b[4];
		wid.get_bounds(b);
		d.draw_before(dc, 1.0f, b, b);
	});
	grab_when(150, 115, fill);
	// Corner circles of radius 15 centred 15 in from each corner.
	expect_pixel(51, 115, fill);   // the left edge's middle
	expect_pixel(150, 100, fill);  // the bottom edge
	expect_pixel(65, 101, fill);   // under the corner circle's centre
	for (auto [x, y] : {std::pair{51, 101}, {248, 128}, {51, 128}, {248, 101}, {53, 103}})
		expect_pixel(x, y, 0);
	// On the arc's diagonal: inside at 13 from the centre, outside at 17.
	const float c45 = 0.7071f;
	expect_pixel(int(65 - 12 * c45), int(115 - 12 * c45), fill, 40);
	expect_pixel(int(65 - 17.5f * c45), int(115 - 17.5f * c45), 0, 40);
}

// Fills its bounds in one colour.
struct xdec_fill : gui_widget
{
	xdec_fill(gui_widget* parent, int l, int b, int r, int t, colr_enum colour) : gui_widget(parent, 0)
	{
		set_bounds(l, b, r, t);
		add_decorator(new gui_decorator_solid_bkgnd(this, colour, 1.0f));
	}
};

TEST_F(X11DecoratorsLavapipe, ClippedCornersHideAChildsCorners)
{
	gui_widget parent(nullptr, 0);
	parent.set_bounds(100, 100, 300, 200);
	parent.add_decorator(new gui_decorator_clipped_roundrect(&parent, 20.0f));
	new xdec_fill(&parent, 100, 100, 300, 200, 26);
	// The same child beside it, unclipped: its corners stay.
	xdec_fill plain(nullptr, 350, 100, 550, 200, 26);
	const uint32_t fill = skv_test::colr_rgb(26);
	draw_frame([&](OGL_draw_context* dc) {
		gui_draw_loop_recursive(dc, &parent, 1.0f, nullptr, nullptr);
		gui_draw_loop(dc, &plain, 1.0f, nullptr, nullptr);
	});
	grab_when(200, 150, fill);
	for (auto [x, y] : {std::pair{101, 101}, {101, 198}, {298, 198}, {298, 101}, {104, 104}})
	{
		expect_pixel(x, y, 0);
		expect_pixel(x + 250, y, fill);  // the unclipped child
	}
	for (auto [x, y] : {std::pair{120, 101}, {101, 120}, {200, 150}, {298, 180}, {282, 198}})
		expect_pixel(x, y, fill);
}

TEST_F(X11DecoratorsLavapipe, DepthFrameDrawsItsImageAndKeepsTheChildInside)
{
	// The depth image is drawn over colour alone (mask 7), then the child under the depth test.
	gui_widget parent(nullptr, 0);
	parent.set_bounds(100, 100, 300, 200);
	parent.add_decorator(new gui_decorator_depth_frame(&parent, "focus_res_minor.png", ""));
	new xdec_fill(&parent, 100, 100, 300, 200, 26);
	const uint32_t fill = skv_test::colr_rgb(26);
	draw_frame([&](OGL_draw_context* dc) { gui_draw_loop_recursive(dc, &parent, 1.0f, nullptr, nullptr); });
	grab_when(200, 150, fill);
	expect_pixel(200, 150, fill);
	expect_pixel(350, 150, 0);
}

TEST_F(X11DecoratorsLavapipe, FocusRingStaysOnTheDesktop)
{
	// GUI units are desktop units here; the main window is the whole desktop.
	int desk[4];
	wmgr_get_global_desktop_with_popouts(desk);
	ASSERT_EQ(desk[2] - desk[0], width);
	ASSERT_GE(width, 400);
	ASSERT_GE(height, 200);
	origin[0] = desk[0];
	origin[1] = desk[1];
	gui_widget edge(nullptr, 0), inner(nullptr, 0);
	edge.set_bounds(desk[0], desk[1] + 40, desk[0] + 60, desk[1] + 100);
	inner.set_bounds(desk[0] + 200, desk[1] + 40, desk[0] + 260, desk[1] + 100);
	gui_decorator_focus_ring at_edge(&edge, "focus_res_minor.png", true), inside(&inner, "focus_res_minor.png", true);
	draw_frame([&](OGL_draw_context* dc) {
		int b[4];
		edge.get_bounds(b);
		at_edge.draw_after(dc, 0.5f, b, b);
		inner.get_bounds(b);
		inside.draw_after(dc, 0.5f, b, b);
		gui_color_rect(dc, 7, desk[0] + 390, desk[1], desk[0] + 400, desk[1] + 10);  // a marker to wait for
	});
	grab_when(395, 5, 0xffffff);
	// Through the middle row: the inner ring spans 198..261. The edge ring keeps its left border
	// whole from column 0 (grown by 2 on the right only); past the edge it would start at -2 and
	// show its border from the third column.
	int varied = 0;
	for (int x = 0; x < 8; ++x)
	{
		EXPECT_TRUE(skv_test::near_colour(picture.at(x, 70), picture.at(198 + x, 70), 3))
			<< std::hex << picture.at(x, 70) << " vs " << picture.at(198 + x, 70) << std::dec << " at " << x;
		varied += picture.at(198 + x, 70) != picture.at(199 + x, 70);
	}
	ASSERT_GT(varied, 0) << "the ring's border has no profile to compare";
	for (int x = 54; x < 62; ++x)
		EXPECT_TRUE(skv_test::near_colour(picture.at(x, 70), picture.at(200 + x, 70), 3)) << x;
	EXPECT_EQ(picture.at(63, 70), 0u);
}

} // namespace
