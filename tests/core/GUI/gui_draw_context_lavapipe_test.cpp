// One frame of the 2D draw context on the real window under validation, after the drawing
// layer's start-up: a rounded box, a border, a thick line and text in three GUI fonts (Chinese
// and Russian in type 5, outlined type 2), read back from the X server. Shapes are checked at
// points that do not depend on glyph shapes; text by where ink is and is not.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_focus_map.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_scrollbar.h"
#include "core/GUI/gui_text.h"
#include "core/TEX/TEX_decoders.h"
#include "core/files/ymap.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_lines.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/OGL_viewport.h"
#include "core/TEX/tman.h"
#include "core/gfx/Vulkan/gfx_vk_window_x11.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_window_system.h"
#include "core/ui/keys.h"
#include "core/ui/lin_events.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/win_desktop.h"
#include "kit/gui_test_providers.h"
#include "kit/main_window.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

// The main window after the drawing layer's start-up: legacy and font pipelines built for its
// pass, the texture manager's built-ins, the shared draw context bound to the main thread.
class X11DrawContextLavapipe : public skv_test::drawing_window_test
{
protected:
	void SetUp() override
	{
		drawing_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		tman.TEX_init();
		g_draw_context.init(1048576, 16384);
	}
	void build_programs(UTL_continuation_group* group) override { build_legacy_and_font(group); }
	void release_programs() override
	{
		g_draw_context.vbo().reset();
		g_draw_context.change_context(nullptr);
		OGL_font::reset_text_for_tests();
		gui_fonts_reset_for_tests();
		tman.TEX_cleanup();
		release_legacy_and_font();
	}

	// One frame in window pixels (y up) through the shared draw context.
	template <class F>
	void draw_frame(F draw)
	{
		wmgr_window_acquire_and_begin_render(w);
		ASSERT_NE(device->get_active_command_buffer(), nullptr);
		glAllPushMatrix();
		glProjOrthof(0, float(width), 0, float(height), -1, 1);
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

	// One frame of the GUI's per-frame cycle over the whole window; window pixels are the GUI's
	// units here.
	void cycle_frame()
	{
		const int bounds[4] = {0, 0, width, height};
		wmgr_window_acquire_and_begin_render(w);
		gui_widget_controller::begin_widgets_per_frame(bounds);
		glAllPushMatrix();
		glProjOrthof(0, float(width), 0, float(height), -1, 1);
		OGL_LoadIdentity();
		gui_widget_controller::monitor_widgets_per_frame(bounds, bounds, nullptr);
		glAllPopMatrix();
		gui_widget_controller::end_widgets_per_frame();
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
		device->wait_idle();
	}

	// The window's pixels as the server shows them.
	void grab() { picture.take(w, width, height); }
	// A pixel of the grab, y up.
	uint32_t at(int x, int y) const { return picture.at(x, y); }
	void expect_pixel(int x, int y, uint32_t colour, int tolerance = 2)
	{
		EXPECT_TRUE(skv_test::near_colour(at(x, y), colour, tolerance))
			<< std::hex << at(x, y) << " for " << colour << " at " << std::dec << x << ", " << y;
	}
	// Lit pixels in [l, r) x [b, t), y up.
	int ink(int l, int b, int r, int t) const
	{
		int n = 0;
		for (int y = b; y < t; ++y)
			for (int x = l; x < r; ++x)
				n += at(x, y) != 0;
		return n;
	}

	skv_test::window_grab picture;
};

TEST_F(X11DrawContextLavapipe, ShapesAndTextOfOneFrame)
{
	ASSERT_GE(width, 600);
	ASSERT_GE(height, 400);
	struct run
	{
		gui_font_type type;
		std::string text;
		float x, y;
		colr_enum colour, effect;
	};
	const run runs[] = {
		{5, "\xd0\xa3\xd1\x81\xd1\x82\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xba\xd0\xb0", 300, 340, 51, 51},	// Russian
		{5, "\xe5\xae\x89\xe8\xa3\x85\xe5\xb7\xb2\xe5\xae\x8c\xe6\x88\x90", 40, 340, 51, 51},  // Chinese
		{2, "Sky", 40, 240, 66, 71},	// outlined, yellow on a red rim
	};
	const int box[4] = {40, 40, 200, 140}, border[4] = {240, 40, 400, 140};
	draw_frame([&](OGL_draw_context* dc) {
		OGL_draw_rounded_box(dc, box, 20, colr_enum(26), 1.0f);
		OGL_draw_rounded_border(dc, border, 12, colr_enum(58), 1.0f);
		{
			OGL_lines<OGL_stream_traits_draw_context> lines(dc);
			lines.color[0] = 1;
			lines.color[1] = lines.color[2] = 0;
			lines.half_width = 6;
			lines.point(440, 90);
			lines.point(580, 90);
		}
		for (const run& r : runs)
			dc->draw_string(0, font_from_enum(r.type), r.colour, r.effect, r.x, r.y, r.text, 0, 9999, 0, 1);
	});
	// Wait for the frame to reach the server, then read it once.
	skv_test::screen_pixel(w, 120, height - 1 - 90, skv_test::colr_rgb(26));
	grab();

	// The box: its colour at the centre, nothing past the corner's radius.
	expect_pixel(120, 90, skv_test::colr_rgb(26));
	expect_pixel(41, 41, 0);
	expect_pixel(198, 138, 0);
	// The border: its colour on the edge's middle, nothing inside.
	expect_pixel(320, 40, skv_test::colr_rgb(58), 40);
	expect_pixel(320, 90, 0);
	// The line: its colour at the centre, clear past half its width and a pixel.
	expect_pixel(510, 90, 0xff0000, 30);
	expect_pixel(510, 90 + 8, 0);
	expect_pixel(510, 90 - 8, 0);

	for (const run& r : runs)
	{
		OGL_font* f = font_from_enum(r.type);
		ASSERT_NE(f, nullptr);
		const float scale = f->scale();
		const int pad = int(std::ceil(f->get_fx_padding_h() / scale));
		const int l = int(std::floor(r.x)) - pad, rr = int(std::ceil(r.x + f->measure_string(r.text))) + pad;
		const int b = int(std::floor(r.y - f->get_line_descent() / scale)) - pad;
		const int t = int(std::ceil(r.y + f->get_line_ascent() / scale)) + pad;
		EXPECT_GT(ink(l, b, rr, t), 20) << r.text;
		// Nothing 2 pixels or more outside the text's box.
		EXPECT_EQ(ink(l - 12, b - 12, rr + 12, t + 12) - ink(l - 1, b - 1, rr + 1, t + 1), 0) << r.text;
	}
	// The outline's rim carries the effect colour.
	int red_rim = 0;
	for (int y = 200; y < 320; ++y)
		for (int x = 30; x < 200; ++x)
		{
			const uint32_t p = at(x, y);
			red_rim += (p >> 16 & 0xff) > 180 && (p >> 8 & 0xff) < 90 && (p & 0xff) < 90;
		}
	EXPECT_GT(red_rim, 10);
}

// Two text batches of one font in one frame, each bringing glyphs the atlas did not have: the
// second upload of the frame reaches the glyphs drawn after it.
TEST_F(X11DrawContextLavapipe, TextOfTwoBatchesInOneFrameShowsEveryGlyph)
{
	ASSERT_GE(width, 400);
	const std::string first = "ABCDE", second = "vwxz";
	auto make = [](OGL_font& f) { f.clear("RESOURCE:Roboto-Regular.ttf", 24, 1.0f); };
	{
		// The second text fits the atlas the first leaves: its upload goes to a texture of the
		// same size, not to a new one made for a grown atlas.
		OGL_font probe(0);
		make(probe);
		probe.measure_string(first);
		const int rows = probe.atlas_height();
		probe.measure_string(second);
		ASSERT_EQ(probe.atlas_height(), rows);
	}
	OGL_font font(0);
	make(font);
	ASSERT_EQ(font.texture(), nullptr);
	const int marker[4] = {360, 20, 400, 60};
	struct line
	{
		const std::string& text;
		float y;
	};
	const line lines[] = {{first, 300}, {second, 200}};
	draw_frame([&](OGL_draw_context* dc) {
		OGL_draw_rounded_box(dc, marker, 1, colr_enum(26), 1.0f);
		// One text layer each: the layers are drawn in order, each its own batch and upload.
		for (int i = 0; i < 2; ++i)
			dc->draw_string(i, &font, 51, 51, 40, lines[i].y, lines[i].text, 0, 9999, 0, 1);
	});
	skv_test::screen_pixel(w, 380, height - 1 - 40, skv_test::colr_rgb(26));
	grab();
	for (const line& l : lines)
	{
		const int b = int(std::floor(l.y - font.get_line_descent())), t = int(std::ceil(l.y + font.get_line_ascent()));
		// Every glyph shows: ink in each character's own column.
		float x = 40;
		for (char c : l.text)
		{
			const float a = font.measure_string(std::string(1, c));
			EXPECT_GT(ink(int(x), b, int(std::ceil(x + a)), t), 10) << l.text << " at " << c;
			x += a;
		}
	}
}

// An interface image's pixel (x, y from the bottom) as 0xrrggbb over a background, by its alpha.
uint32_t dc_image_pixel(const std::string& name, int x, int y, uint32_t background)
{
	ymap_class view("RESOURCE:" + name, 0, 0);
	unsigned char* px = nullptr;
	TEX_image_desc desc;
	if (!TEX_load_png(name, &view, px, gfx_render_surface_format::rgba8, 0, 0, png_alpha_as_requested, desc, nullptr,
			true))
		return 0xdeadbe;
	const unsigned char* p = px + (size_t(y) * desc.width + x) * 4;
	uint32_t out = 0;
	for (int c = 0; c < 3; ++c)
	{
		const float bg = float((background >> (16 - 8 * c)) & 0xff);
		out |= uint32_t(std::lround(p[c] * (p[3] / 255.0f) + bg * (1 - p[3] / 255.0f))) << (16 - 8 * c);
	}
	std::free(px);
	return out;
}

TEST_F(X11DrawContextLavapipe, NineSliceScrollbarAndLabel)
{
	ASSERT_GE(width, 640);
	const uint32_t bg = skv_test::colr_rgb(26);
	const int back[4] = {20, 20, 620, 380};
	// A 24-point button cell stretched over 160 x 100: corners natural, middle stretched.
	const int l = 60, b = 220, r = 220, t = 320;
	skv_test::test_scroll_provider sp;
	sp.page = sp.value = 50;
	sp.range = 100;
	gui_scrollbar bar(1, &sp, 1, nullptr, &g_pln_theme);
	bar.set_bounds(300, 40, 316, 340);
	skv_test::test_text_provider tp;
	tp.text = "Install Skyvane";
	gui_text label(1, &tp, 5, 3, nullptr, false);
	label.m_wrapping = false;
	label.set_bounds(400, 200, 600, 240);
	draw_frame([&](OGL_draw_context* dc) {
		OGL_draw_rounded_box(dc, back, 1, colr_enum(26), 1.0f);
		gui_plot_resource(dc, "button_minor.png", l, b, r, t, 0, 0, 1, 3, 3, 3, 0, 51, 1.0f, 0);
		bar.draw(dc, nullptr, nullptr);
		label.draw(dc, nullptr, nullptr);
	});
	skv_test::screen_pixel(w, 30, height - 1 - 30, bg);
	grab();

	// The middle is the cell's middle, the corners are the cell's corners pixel for pixel.
	expect_pixel((l + r) / 2, (b + t) / 2, dc_image_pixel("button_minor.png", 12, 12, bg), 12);
	int corner_hits = 0;
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 8; ++x)
		{
			corner_hits += skv_test::near_colour(at(l + x, b + y), dc_image_pixel("button_minor.png", x, y, bg), 24);
			corner_hits += skv_test::near_colour(at(r - 8 + x, t - 8 + y), dc_image_pixel("button_minor.png", 16 + x, 16 + y, bg), 24);
		}
	EXPECT_GE(corner_hits, 100);
	// The baked shadow darkens below and right of the box, not above and left.
	auto darkness = [&](int x0, int y0, int x1, int y1) {
		int d = 0;
		for (int y = y0; y < y1; ++y)
			for (int x = x0; x < x1; ++x)
				d += int(bg & 0xff) - int(at(x, y) & 0xff);
		return d;
	};
	EXPECT_GT(darkness(l + 20, b - 4, r - 20, b - 1), 100);
	EXPECT_LE(darkness(l + 20, t + 1, r - 20, t + 4), 10);
	EXPECT_LE(darkness(l - 4, b + 20, l - 1, t - 20), 10);

	// The scrollbar at half its value: the thumb's middle in the thumb's colour, in the upper half.
	int thumb[4], splits[4];
	ASSERT_TRUE(bar.get_thumb_bounds_and_splits(thumb, splits));
	EXPECT_GE(splits[1], (splits[0] + splits[3]) / 2 - 40);
	expect_pixel(308, (thumb[1] + thumb[3]) / 2, dc_image_pixel("scrollbar_thumb_v.png", 8, 24, bg), 16);
	expect_pixel(308, (splits[0] + thumb[1]) / 2, dc_image_pixel("scrollbar_v.png", 8, 24, bg), 16);

	// The label: ink inside its box, none around it.
	int inside = 0, around = 0;
	for (int y = 188; y < 252; ++y)
		for (int x = 388; x < 612; ++x)
		{
			const bool lit = !skv_test::near_colour(at(x, y), bg, 8);
			(x >= 400 && x < 600 && y >= 200 && y < 240 ? inside : around) += lit;
		}
	EXPECT_GT(inside, 40);
	EXPECT_EQ(around, 0);

	// A focus ring at the desktop's left edge starts at the edge; elsewhere it grows by 2 (also
	// for a margin below 1).
	int desk[4], ring[4];
	wmgr_get_global_desktop_with_popouts(desk);
	const int edge[4] = {desk[0], desk[1] + 50, desk[0] + 40, desk[1] + 80};
	gui_focus_ring_rect(edge, 2, ring);
	EXPECT_EQ(std::vector<int>(ring, ring + 4), (std::vector<int>{desk[0], desk[1] + 48, desk[0] + 42, desk[1] + 82}));
	gui_focus_ring_rect(edge, 0, ring);
	EXPECT_EQ(ring[2], desk[0] + 42);
	gui_images_reset_for_tests();
}

// An editable text value for the typing test.
class dc_edit_provider : public gui_text_provider
{
public:
	std::string text;
	void get_text(int, std::string& out) override { out = text; }
	bool set_text(int, const std::string& t) override
	{
		text = t;
		return true;
	}
	bool can_edit(int) override { return true; }
	void text_subscribe(int, UTL_listener*, long, long) override {}
};

// Dispatches X events (keyboard mapping changes first) until done() holds or two seconds pass.
bool dc_pump_until(const std::function<bool()>& done)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	for (;;)
	{
		while (XPending(g_gfx_display))
		{
			XEvent event;
			XNextEvent(g_gfx_display, &event);
			if (event.type == MappingNotify)
				XRefreshKeyboardMapping(&event.xmapping);
			LIN_handleevt(&event);
		}
		if (done())
			return true;
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		pollfd fd{ConnectionNumber(g_gfx_display), POLLIN, 0};
		poll(&fd, 1, 20);
	}
}

// Presses (down) or releases one key through XTest; a key the keyboard lacks goes on a free code.
void dc_key(KeySym keysym, bool down)
{
	const KeyCode code = XKeysymToKeycode(g_gfx_display, keysym);
	ASSERT_NE(code, 0) << keysym;
	XTestFakeKeyEvent(g_gfx_display, code, down, 3);
}

void dc_tap(KeySym keysym, KeySym modifier = NoSymbol)
{
	if (modifier != NoSymbol)
		dc_key(modifier, true);
	dc_key(keysym, true);
	dc_key(keysym, false);
	if (modifier != NoSymbol)
		dc_key(modifier, false);
	XSync(g_gfx_display, False);
}

// Puts keysym on a keycode without symbols when the keyboard has none for it; the code used, or 0.
KeyCode dc_map_spare_key(KeySym keysym)
{
	if (XKeysymToKeycode(g_gfx_display, keysym) != 0)
		return 0;
	int lo = 0, hi = 0, per = 0;
	XDisplayKeycodes(g_gfx_display, &lo, &hi);
	KeySym* map = XGetKeyboardMapping(g_gfx_display, KeyCode(lo), hi - lo + 1, &per);
	KeyCode spare = 0;
	for (int code = hi; code >= lo && !spare; --code)
	{
		bool empty = true;
		for (int k = 0; k < per; ++k)
			empty = empty && map[(code - lo) * per + k] == NoSymbol;
		if (empty)
			spare = KeyCode(code);
	}
	XFree(map);
	if (!spare)
		return 0;
	KeySym syms[2] = {keysym, keysym};
	XChangeKeyboardMapping(g_gfx_display, spare, 2, syms, 1);
	XSync(g_gfx_display, False);
	return spare;
}

// A house-style single-line field (light box, text colour 22, selection 23, RobotoCondensed)
// beside a multi-line one, typed into through the server: the picture shows box, text and the
// selection band, and the clipboard keys and Tab reach the provider.
TEST_F(X11DrawContextLavapipe, EditFieldTypedThroughTheServer)
{
	ASSERT_GE(width, 600);
	dc_edit_provider single_value, multi_value;
	multi_value.text = "Piste 09\nPiste 27";
	auto* root = new gui_widget(nullptr, 0);
	root->set_bounds(0, 0, width, height);
	gui_commander::set_root(root);
	auto house = [&](gui_edit_text* f) {
		f->set_focus_res("focus_res_tertiary.png");
		f->set_inactive_text_color(22);
		f->set_active_text_color(22);
		f->set_cursor_color(22);
		f->set_text_highlight_background_color(23);
		f->set_text_highlight_foreground_color(51);
	};
	auto* single = new gui_edit_text(1, &single_value, font_from_enum(9), root, 0, edit_scroll_single_line, 40, 4,
		"fill_box_text.png", UTL_postcard());
	single->set_bounds(40, 300, 280, 324);
	house(single);
	auto* multi = new gui_edit_text(2, &multi_value, font_from_enum(9), root, 0, edit_scroll_fit_height, 40, 4,
		"fill_box_text.png", UTL_postcard());
	multi->set_bounds(320, 260, 560, 324);
	house(multi);
	ASSERT_TRUE(single->try_take_focus());

	keys = keys_class();
	const KeyCode spare = dc_map_spare_key(XK_udiaeresis);
	auto* x11 = dynamic_cast<gfx_window_x11*>(w->m_window.get());
	ASSERT_NE(x11, nullptr);
	ASSERT_TRUE(dc_pump_until([&] {
		XWindowAttributes a{};
		return XGetWindowAttributes(g_gfx_display, x11->get_handle(), &a) && a.map_state == IsViewable;
	}));
	XSetInputFocus(g_gfx_display, x11->get_handle(), RevertToParent, CurrentTime);
	XSync(g_gfx_display, False);
	dc_pump_until([] { return true; });

	const std::string typed = "Flugplatz \xc3\xbc 42";
	dc_tap(XK_f, XK_Shift_L);
	for (KeySym k : {XK_l, XK_u, XK_g, XK_p, XK_l, XK_a, XK_t, XK_z, XK_space, XK_udiaeresis, XK_space, XK_4, XK_2})
		dc_tap(k);
	dc_key(XK_Shift_L, true);
	dc_tap(XK_Left);
	dc_tap(XK_Left);
	dc_key(XK_Shift_L, false);
	XSync(g_gfx_display, False);
	int s = 0, e = 0;
	EXPECT_TRUE(dc_pump_until([&] {
		single->GetSelection(&s, &e);
		return single->get_text() == typed && e - s == 2;
	})) << single->get_text() << " " << s << ".." << e;
	EXPECT_EQ(single_value.text, "");

	draw_frame([&](OGL_draw_context* dc) {
		// A frame starts with a known scissor state; the fields nest theirs inside it.
		dc->set_scissors_none();
		int b[4];
		for (gui_edit_text* f : {single, multi})
		{
			f->get_bounds(b);
			f->draw(dc, b, b);
		}
	});
	// Either row of the box image: the field plots cell (0, 0).
	const uint32_t rows[2] = {dc_image_pixel("fill_box_text.png", 12, 12, 0), dc_image_pixel("fill_box_text.png", 12, 36, 0)};
	skv_test::screen_pixel(w, 270, height - 1 - 312, rows[0], 255);
	grab();

	// The light box right of the text; dark text at its left; the band over "42" in colour 23.
	const uint32_t shown = at(270, 312);
	EXPECT_TRUE(skv_test::near_colour(shown, rows[0], 24) || skv_test::near_colour(shown, rows[1], 24))
		<< std::hex << shown << " " << rows[0] << " " << rows[1];
	EXPECT_GT(int(shown & 0xff), 180);
	EXPECT_GT(int(shown >> 8 & 0xff), 180);
	OGL_font* font = font_from_enum(9);
	const int band_l = 44 + int(std::ceil(font->measure_string("Flugplatz \xc3\xbc ")));
	const int band_r = 44 + int(std::floor(font->measure_string(typed)));
	int dark = 0, band = 0, band_area = 0;
	for (int y = 304; y < 320; ++y)
	{
		for (int x = 44; x < band_l - 2; ++x)
			dark += (at(x, y) & 0xff) < 100 && (at(x, y) >> 8 & 0xff) < 100;
		for (int x = band_l + 1; x < band_r - 1; ++x, ++band_area)
			band += skv_test::near_colour(at(x, y), skv_test::colr_rgb(23), 40);
	}
	EXPECT_GT(dark, 40);
	EXPECT_GT(band, band_area / 4) << band << " of " << band_area;
	// The multi-line field shows its text unfocused, on the same light box.
	int multi_dark = 0;
	for (int y = 264; y < 320; ++y)
		for (int x = 324; x < 420; ++x)
			multi_dark += (at(x, y) & 0xff) < 100;
	EXPECT_GT(multi_dark, 40);

	// Copy the band, go to the end, paste, leave with Tab: the provider has the result.
	dc_tap(XK_c, XK_Control_L);
	dc_tap(XK_End);
	dc_tap(XK_v, XK_Control_L);
	dc_tap(XK_Tab);
	EXPECT_TRUE(dc_pump_until([&] { return single_value.text == typed + "42"; })) << single_value.text;
	EXPECT_EQ(single->get_text(), typed + "42");

	if (spare)
	{
		KeySym none[2] = {NoSymbol, NoSymbol};
		XChangeKeyboardMapping(g_gfx_display, spare, 2, none, 1);
		XSync(g_gfx_display, False);
	}
	WIN_clipboard_reset();
	keys = keys_class();
	gui_commander::set_root(nullptr);
	delete root;
	gui_images_reset_for_tests();
}

struct dc_focusable : gui_widget
{
	dc_focusable(gui_widget* parent, int l, int b, int r, int t) : gui_widget(parent, 0) { set_bounds(l, b, r, t); }
	bool can_take_focus() override { return true; }
};

TEST_F(X11DrawContextLavapipe, FocusOverlayAndSubgroupRing)
{
	ASSERT_GE(width, 400);
	ASSERT_GE(height, 360);
	gui_widget root(nullptr, 0);
	root.set_bounds(0, 0, width, height);
	dc_focusable a(&root, 100, 100, 160, 140), b(&root, 260, 100, 320, 140);
	auto* group = new gui_focus_subgroup(1, &root, "focus_res_major.png", true);
	group->set_bounds(100, 250, 320, 330);
	(new gui_widget(group, 0))->set_bounds(120, 260, 300, 320);
	gui_commander::set_root(&root);
	ASSERT_TRUE(group->try_take_focus());

	gui_focus_map map;
	map.populate_widget_hierarchy(&root);
	map.auto_calculate_links();
	ASSERT_EQ(map.links.count({&a, UTL_focus_map_base::dir_right}), 1u);
	// A disabled node of its own, clear of the others: its outline is white at half alpha.
	dc_focusable off(&root, 100, 180, 160, 220);
	map.nodes[&off].enabled = false;
	std::copy_n(std::array<int, 4>{100, 180, 160, 220}.data(), 4, map.nodes[&off].rect);
	// A marker box per frame tells when that frame reached the server.
	const int marker[4] = {360, 20, 400, 60};
	bool srgb = false;
	draw_frame([&](OGL_draw_context* dc) {
		srgb = OGL_legacy_classify_target(GFX_get_render_pipeline_info().format(0)).gamma == 1;
		OGL_draw_rounded_box(dc, marker, 1, colr_enum(26), 1.0f);
		// The overlay draws in immediate mode, outside the context's batch.
		dc->stop_using_ctx();
		map.debug_plot();
		dc->start_using_ctx();
	});
	auto rgb = [](float r, float g, float bl) {
		return uint32_t(std::lround(r * 255)) << 16 | uint32_t(std::lround(g * 255)) << 8 | uint32_t(std::lround(bl * 255));
	};
	const uint32_t green = rgb(0.2f, 1, 0.2f), red = rgb(1, 0.3f, 0.3f), focus = rgb(1, 0.5f, 0.5f);
	skv_test::screen_pixel(w, 380, height - 1 - 40, skv_test::colr_rgb(26));
	grab();
	// Within a pixel of the line, for rasterisation's sake.
	auto near = [&](int x, int y, uint32_t c) {
		for (int dy = -1; dy <= 1; ++dy)
			for (int dx = -1; dx <= 1; ++dx)
				if (skv_test::near_colour(at(x + dx, y + dy), c, 40))
					return true;
		return false;
	};
	EXPECT_TRUE(near(130, 100, green)) << "a node with directions";
	EXPECT_TRUE(near(210, 330, focus)) << "the focused node";
	EXPECT_TRUE(near(210, 125, red)) << "the right link, left of its way";
	EXPECT_TRUE(near(210, 115, green)) << "the left link back";
	EXPECT_EQ(at(210, 120), 0u) << "nothing between the two arrows";
	EXPECT_EQ(at(130, 120), 0u) << "outlines only";
	// Half of white, blended in linear light: an sRGB target stores it encoded.
	const float half = srgb ? 1.055f * std::pow(0.5f, 1.0f / 2.4f) - 0.055f : 0.5f;
	EXPECT_TRUE(near(130, 180, rgb(half, half, half))) << "the disabled node, blended over the black";
	EXPECT_FALSE(near(130, 180, rgb(1, 1, 1)));
	EXPECT_EQ(at(130, 200), 0u);

	// The focused subgroup draws its ring around itself and nothing inside.
	draw_frame([&](OGL_draw_context* dc) {
		OGL_draw_rounded_box(dc, marker, 1, colr_enum(58), 1.0f);
		group->draw(dc, nullptr, nullptr);
	});
	skv_test::screen_pixel(w, 380, height - 1 - 40, skv_test::colr_rgb(58));
	grab();
	EXPECT_GT(ink(96, 246, 324, 334) - ink(104, 254, 316, 326), 100);
	EXPECT_EQ(ink(110, 265, 310, 315), 0);
	EXPECT_EQ(ink(100, 100, 320, 140), 0) << "the overlay is gone";
	gui_commander::set_root(nullptr);
	gui_images_reset_for_tests();
}

// Fills its bounds with one palette colour.
struct dc_swatch : gui_widget
{
	dc_swatch(gui_widget* parent, int l, int b, int r, int t, int colour, int flags = 0)
		: gui_widget(parent, flags), m_colour(colour)
	{
		set_bounds(l, b, r, t);
	}
	void draw(OGL_draw_context* dc, const int* bounds, const int*) override
	{
		OGL_draw_rounded_box(dc, bounds, 1, colr_enum(m_colour), 1.0f);
	}
	int m_colour;
};

TEST_F(X11DrawContextLavapipe, CycleDrawsOverlapOrderAndClipping)
{
	ASSERT_GE(width, 400);
	ASSERT_GE(height, 300);
	gui_widget_controller wc("cycle");
	auto* root = new dc_swatch(nullptr, 0, 0, width, height, 26);
	new dc_swatch(root, 40, 40, 140, 140, 58);   // child 0: on top
	new dc_swatch(root, 90, 90, 190, 190, 66);
	auto* clip = new dc_swatch(root, 240, 40, 320, 120, 51, gui_wf_clips_children);
	new dc_swatch(clip, 280, 80, 380, 180, 66);  // cut at its parent's edge
	wc.set_this_as_my_root_widget(root);
	gui_widget_controller::set_root_controller(&wc, 0);
	cycle_frame();
	skv_test::screen_pixel(w, 10, height - 1 - 10, skv_test::colr_rgb(26));
	grab();
	expect_pixel(115, 115, skv_test::colr_rgb(58), 8);  // the overlap shows child 0
	expect_pixel(170, 170, skv_test::colr_rgb(66), 8);
	expect_pixel(300, 100, skv_test::colr_rgb(66), 8);  // the grandchild inside the clip
	expect_pixel(300, 150, skv_test::colr_rgb(26), 8);  // and not above it
	expect_pixel(350, 100, skv_test::colr_rgb(26), 8);
	gui_widget_controller::set_root_controller(nullptr, 0);
}

// The per-frame cycle in one call: the tree is laid out over the main window's size from its
// lower-left corner and drawn in window pixels, whatever the window's place on the desktop.
TEST_F(X11DrawContextLavapipe, LegacyFrameOverTheWindowsOwnSize)
{
	ASSERT_EQ(wmgr_get_main_window(), w);
	struct counting_wc : gui_widget_controller
	{
		counting_wc() : gui_widget_controller("legacy") {}
		void pre_per_frame() override { ++frames; }
		int frames = 0;
	} wc;
	auto* root = new dc_swatch(nullptr, -50, -50, 10, 10, 26);
	new dc_swatch(root, 40, 40, 120, 100, 58);
	wc.set_this_as_my_root_widget(root);
	gui_widget_controller::set_root_controller(&wc, 0);
	wmgr_window_acquire_and_begin_render(w);
	gui_widget_controller::LEGACY_do_widgets_per_frame();
	wmgr_window_end_render_and_present(w);
	device->mark_end_of_frame();
	device->wait_idle();
	EXPECT_EQ(wc.frames, 1);
	int b[4];
	root->get_bounds(b);
	EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0, 0, width, height}));
	skv_test::screen_pixel(w, 80, height - 1 - 70, skv_test::colr_rgb(58));
	grab();
	expect_pixel(80, 70, skv_test::colr_rgb(58), 8);
	expect_pixel(20, 20, skv_test::colr_rgb(26), 8);
	expect_pixel(width - 5, height - 5, skv_test::colr_rgb(26), 8);
	gui_widget_controller::set_root_controller(nullptr, 0);
}

// A box of one palette colour; the popup owner also draws its popup, elsewhere, in another.
struct popup_test_box : dc_swatch
{
	popup_test_box(gui_widget* parent, int l, int b, int r, int t, int colour) : dc_swatch(parent, l, b, r, t, colour) {}
	void draw_popup(OGL_draw_context* dc) override
	{
		if (popup_colour >= 0)
			OGL_draw_rounded_box(dc, popup, 1, colr_enum(popup_colour), 1.0f);
	}
	int popup_colour = -1;
	int popup[4] = {};
};

TEST_F(X11DrawContextLavapipe, PopupIsDrawnOverTheWholeTree)
{
	ASSERT_GE(width, 400);
	ASSERT_GE(height, 300);
	gui_widget_controller wc("popup");
	auto* root = new popup_test_box(nullptr, 0, 0, width, height, 26);
	new popup_test_box(root, 40, 40, 200, 200, 58); // child 0: on top of the tree
	auto* owner = new popup_test_box(root, 240, 40, 300, 100, 66);
	owner->popup_colour = 51;
	const int popup[4] = {150, 80, 280, 140}; // over child 0, the owner and the background
	std::copy(popup, popup + 4, owner->popup);
	wc.set_this_as_my_root_widget(root);
	gui_widget_controller::set_root_controller(&wc, 0);
	gui_event_dispatcher::set_popup_focus(owner);
	cycle_frame();
	skv_test::screen_pixel(w, 160, height - 1 - 100, skv_test::colr_rgb(51));
	grab();
	expect_pixel(160, 100, skv_test::colr_rgb(51), 8); // over child 0
	expect_pixel(260, 90, skv_test::colr_rgb(51), 8);  // over its own widget
	expect_pixel(220, 120, skv_test::colr_rgb(51), 8); // over the background
	expect_pixel(100, 60, skv_test::colr_rgb(58), 8);  // the tree around it as it was
	expect_pixel(270, 60, skv_test::colr_rgb(66), 8);
	expect_pixel(220, 170, skv_test::colr_rgb(26), 8);
	gui_event_dispatcher::set_popup_focus(nullptr);
	gui_widget_controller::set_root_controller(nullptr, 0);
}

} // namespace
