// The number widget on the recording device: the digits, sign and point it draws and the text it
// reports, the highlight under focus, the background cell, hit-testing of clicks, and every key:
// cursor moves with wrapping, steps by place value, typed digits and sign changes, all clamped,
// with NaN and huge values kept safe.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_number_widget.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/OGL/colr.h"
#include "kit/draw_log.h"
#include "kit/drawing_state.h"
#include "kit/drawn_vertices.h"
#include "kit/gfx_fake.h"
#include "kit/gui_reset.h"

namespace {

constexpr float k_nw_nan = std::numeric_limits<float>::quiet_NaN();
constexpr int k_nw_press = 8, k_nw_release = 16;

// Value and limits in fields; every call the widget makes is logged.
struct nw_provider : gui_controls_provider
{
	float value = 0, lo = 0, hi = 100;
	int writes = 0;
	std::vector<std::string> other_calls;

	void get_control_limits(int, float& a, float& b) override { a = lo, b = hi; }
	float get_control_value(int) override { return value; }
	void set_control_value(int, float v) override
	{
		value = v;
		++writes;
	}
	bool is_control_enabled(int) override { return note("enabled"), true; }
	void begin_control_edit(int) override { note("begin"); }
	void end_control_edit(int) override { note("end"); }
	float get_control_detent_spacing(int) override { return note("detent"), 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int, UTL_listener*, long, long) override { note("subscribe"); }
	void note(const char* what) { other_calls.push_back(what); }
};

// A focusable root for the widget to take the focus under.
struct nw_root : gui_widget
{
	nw_root() : gui_widget(nullptr, 0) {}
	bool can_take_focus() override { return true; }
	bool handle_keyboard_input(int, int vkey, int) override
	{
		seen.push_back(vkey);
		return true;
	}
	std::vector<int> seen;
};

void nw_no_subscriptions(OGL_offscreen_category, OGL_offscreen_watcher, const char*, UTL_continuation_group*) {}

class NumberWidget : public skv_test::gui_test
{
protected:
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.streaming_alignment = 4, true);
	skv_test::drawing_state gl;
	OGL_offscreen_subscribe_fn old_subscriber = OGL_set_offscreen_subscriber(nw_no_subscriptions);
	OGL_draw_context dc;
	nw_provider p;
	nw_root root;
	gui_number_widget* nw = nullptr;
	int dw = 0, pw = 0;

	void SetUp() override
	{
		gui_test::SetUp();
		skv_test::start_recorded_drawing(device, cb, dc);
		gui_commander::set_root(&root);
		make(5, 2);
	}
	void TearDown() override
	{
		gui_commander::set_root(nullptr);
		delete nw;
		nw = nullptr;
		dc.vbo().reset();
		dc.stop_using_ctx();
		dc.vbo().reset();
		gui_images_reset_for_tests();
		gui_fonts_reset_for_tests();
		gui_test::TearDown();
		skv_test::stop_recorded_drawing(device, old_subscriber);
	}
	void make(int digits, int decimals)
	{
		delete nw;
		nw = new gui_number_widget(7, &p, 9, &root, digits, decimals);
		nw->set_bounds(100, 50, 300, 80);
		dw = nw->get_digit_width();
		pw = nw->get_point_width();
	}
	// The text runs of one draw ("x text colour").
	std::vector<std::string> draw_runs()
	{
		skv_test::draw_log log(&cb);
		nw->draw(&dc, nullptr, nullptr);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		std::vector<std::string> out;
		for (const std::string& l : log.lines_starting("text"))
			out.push_back(l);
		return out;
	}
	bool key(int ch, int vkey, int flags = k_nw_press) { return nw->handle_keyboard_input(ch, vkey, flags); }
};

TEST_F(NumberWidget, DrawsDigitBySignColumnFirst)
{
	OGL_font* font = font_from_enum(9);
	ASSERT_TRUE(font);
	ASSERT_GT(dw, 0);
	ASSERT_GT(pw, 0);
	EXPECT_EQ(nw->get_text(), "");  // nothing drawn yet
	p.value = 3.14159f;
	p.lo = -10;
	const std::vector<std::string> runs = draw_runs();
	EXPECT_EQ(nw->get_text(), "+003.14");
	ASSERT_EQ(runs.size(), 7u);
	// Every character on layer 1 in colour 22 over 22, at its column on one baseline.
	char y[32];
	std::snprintf(y, sizeof y, "%g)", font->aligned_y_for_box(50, 80));
	const std::string chars = "+003.14";
	int x = 108;
	for (size_t i = 0; i < chars.size(); ++i)
	{
		const int col = chars[i] == '.' ? pw : dw;
		const std::string where = "(" + std::to_string(x) + ", " + y + " w" + std::to_string(col) + " j0 \"" + chars[i];
		EXPECT_NE(runs[i].find(where), std::string::npos) << runs[i] << " / " << where;
		EXPECT_EQ(runs[i].rfind("text L1 ", 0), 0u) << runs[i];
		EXPECT_NE(runs[i].find(" c22 e22 a1 "), std::string::npos) << runs[i];
		x += col;
	}

	// No sign column at a lower limit of 0; a negative value rounds and shows "-".
	struct
	{
		float value, lo;
		int digits, decimals;
		const char* text;
	} cases[] = {
		{3.14159f, 0, 5, 2, "003.14"},
		{-2.555f, -10, 5, 2, "-002.56"},
		{-0.001f, -10, 3, 1, "+00.0"},  // rounds to zero: no minus
		{12345.6f, 0, 3, 0, "346"},      // leading digits beyond the field are dropped
		{7, 0, 1, 0, "7"},
		{k_nw_nan, -1, 4, 1, "+000.0"},
		{1e30f, -1e38f, 4, 2, "+99.99"},  // a huge value shows the field's largest magnitude
		{-1e30f, -1e38f, 20, 0, "-00999999999999999999"},
	};
	for (const auto& c : cases)
	{
		make(c.digits, c.decimals);
		p.value = c.value;
		p.lo = c.lo;
		draw_runs();
		EXPECT_EQ(nw->get_text(), c.text) << c.value;
	}
	EXPECT_EQ(p.writes, 0);
	EXPECT_TRUE(p.other_calls.empty());
}

TEST_F(NumberWidget, HighlightOnlyWithFocusAndTheBackgroundsFirstRow)
{
	p.value = 3.14159f;
	p.lo = -10;
	nw->click_down(300, 60, 0, 1);  // right of the last digit: the last digit, and the focus
	ASSERT_TRUE(nw->has_focus());
	EXPECT_EQ(nw->get_cursor(), 4);

	const size_t from = cb.records.size();
	skv_test::draw_log log(&cb);
	log.colours = true;
	nw->draw(&dc, nullptr, nullptr);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	const std::vector<skv_test::drawn_vertex> v = skv_test::drawn_vertices(cb, from);
	// The background: a nine-slice of 16 vertices over the bounds from the lower of two rows.
	ASSERT_GE(v.size(), 60u);
	float tl = 9, th = -9;
	for (size_t i = 0; i < 54; ++i)
		tl = std::min(tl, v[i].t), th = std::max(th, v[i].t);
	EXPECT_GE(tl, 0.0f);
	EXPECT_LE(th, 0.5f);
	// The highlight: one quad of colour 23 over the cursor's column, full height.
	const colr_class::rgba c23 = colr.resolve(23, 1.0f);
	std::vector<skv_test::drawn_vertex> quad;
	for (const auto& d : v)
		if (d.r == c23.r && d.g == c23.g && d.b == c23.b && d.a == 1.0f && d.s == 0.125f && d.t == 0.25f)
			quad.push_back(d);
	ASSERT_EQ(quad.size(), 6u);
	const float left = 108 + dw * 5 + pw;  // sign, three digits, point, one digit
	for (const auto& d : quad)
	{
		EXPECT_TRUE(d.x == left || d.x == left + dw) << d.x;
		EXPECT_TRUE(d.y == 50 || d.y == 80) << d.y;
	}
	// The highlighted digit in 51, the rest in 22.
	const std::vector<std::string> text = log.lines_starting("text");
	ASSERT_EQ(text.size(), 7u);
	EXPECT_NE(text[6].find(" c51 "), std::string::npos) << text[6];
	EXPECT_NE(text[5].find(" c22 "), std::string::npos) << text[5];

	// Without focus: no highlight, the cursor kept.
	root.try_take_focus();
	ASSERT_FALSE(nw->has_focus());
	const size_t from2 = cb.records.size();
	nw->draw(&dc, nullptr, nullptr);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	for (const auto& d : skv_test::drawn_vertices(cb, from2))
		EXPECT_FALSE(d.s == 0.125f && d.t == 0.25f);
	EXPECT_EQ(nw->get_cursor(), 4);
}

TEST_F(NumberWidget, ClicksPickTheDigitUnderThePointer)
{
	// Columns from x0 = 108: with the sign, [108 sign][dw 0][dw 1][dw 2][pw .][dw 3][dw 4].
	p.lo = -1;
	const int s = 108 + dw;
	const int point = s + 3 * dw;
	struct
	{
		int x, digit;
	} signed_cases[] = {
		{100, 0}, {108, 0}, {s - 1, 0},  // left of the first digit and on the sign
		{s, 0}, {s + dw, 1}, {s + 3 * dw - 1, 2},
		{point, 2}, {point + pw / 2 - 1, 2},  // the left half of the point
		{point + pw / 2, 3}, {point + pw, 3},  // its right half, then the first decimal
		{point + pw + 2 * dw - 1, 4}, {point + pw + 2 * dw, 4}, {299, 4}, {5000, 4},
	};
	for (const auto& c : signed_cases)
	{
		EXPECT_EQ(nw->find_digit_for_click_x(c.x), c.digit) << c.x;
		EXPECT_EQ(nw->click_down((float)c.x + 0.7f, 60, 0, 1), gui_ate_it);
		EXPECT_EQ(nw->get_cursor(), c.digit) << c.x;
	}
	// The pointer's x is truncated toward zero, also on a monitor left of the main one: half a
	// pixel short of a digit's right edge counts as that edge.
	nw->set_bounds(-300, 50, -100, 80);
	const int neg_edge = -292 + 2 * dw;
	EXPECT_EQ(nw->click_down((float)neg_edge - 0.5f, 60, 0, 1), gui_ate_it);
	EXPECT_EQ(nw->get_cursor(), 1);
	EXPECT_EQ(nw->click_drag((float)neg_edge + dw - 0.5f, 60, 0), gui_ate_it);
	EXPECT_EQ(nw->get_cursor(), 2);
	nw->set_bounds(100, 50, 300, 80);
	// Without the sign the columns start at x0.
	p.lo = 0;
	EXPECT_EQ(nw->find_digit_for_click_x(108), 0);
	EXPECT_EQ(nw->find_digit_for_click_x(108 + dw), 1);
	// A drag moves the cursor along; the right button is passed up; releases do nothing.
	EXPECT_EQ(nw->click_drag(108 + 2 * dw, 60, 0), gui_ate_it);
	EXPECT_EQ(nw->get_cursor(), 2);
	EXPECT_EQ(nw->click_down(108, 60, 1, 1), gui_pass_it_up);
	EXPECT_EQ(nw->get_cursor(), 2);
	nw->click_up(108, 60, 0);
	nw->click_cancel(0);
	EXPECT_EQ(nw->get_cursor(), 2);
	EXPECT_EQ(p.writes, 0);

	// The minimum width counts the sign column when one is drawn.
	int w = 0;
	nw->minimum_width(w);
	EXPECT_EQ(w, 5 * dw + 16 + pw);
	p.lo = -1;
	nw->minimum_width(w);
	EXPECT_EQ(w, 6 * dw + 16 + pw);
	int h = 0;
	nw->minimum_height(100, h);
	EXPECT_EQ(h, (int)(font_from_enum(9)->get_minimum_height_for_aligned_text() + 4));
	EXPECT_TRUE(nw->can_be_in_focus_chain());

	// A field without digits answers the index before the first, wherever the click is.
	make(0, 0);
	EXPECT_EQ(nw->find_digit_for_click_x(300), -1);
}

TEST_F(NumberWidget, CursorKeysWrapAndReleasesAreEaten)
{
	struct
	{
		int from, vkey, to;
	} moves[] = {{4, 39, 0}, {2, 39, 3}, {0, 37, 4}, {0, 8, 4}, {0, 46, 4}, {3, 37, 2}, {3, 46, 2}};
	for (const auto& m : moves)
	{
		nw->click_down(108 + m.from * dw + (m.from >= 3 ? pw : 0) + 1, 60, 0, 1);
		ASSERT_EQ(nw->get_cursor(), m.from);
		EXPECT_TRUE(key(0, m.vkey));
		EXPECT_EQ(nw->get_cursor(), m.to) << m.from << " " << m.vkey;
		// The release is taken and does nothing.
		EXPECT_TRUE(key(0, m.vkey, k_nw_release));
		EXPECT_EQ(nw->get_cursor(), m.to);
	}
	// "." goes to the first decimal; without decimals it does nothing.
	EXPECT_TRUE(key('.', 0));
	EXPECT_EQ(nw->get_cursor(), 3);
	make(3, 0);
	nw->click_down(108 + 1, 60, 0, 1);
	EXPECT_TRUE(key('.', 0));
	EXPECT_EQ(nw->get_cursor(), 0);
	// Keys it does not handle are declined.
	EXPECT_FALSE(key('a', 65));
	EXPECT_FALSE(key(0, 36));
	EXPECT_TRUE(p.other_calls.empty());
}

TEST_F(NumberWidget, TabReturnAndEscapePassToTheCommandersAbove)
{
	ASSERT_TRUE(nw->try_take_focus());
	EXPECT_EQ(nw->get_key_filter_mask(), 4084);
	for (int vkey : {9, 13, 27})
		EXPECT_TRUE(gui_commander::dispatch_keyboard_input(0, vkey, k_nw_press));
	EXPECT_EQ(root.seen, (std::vector<int>{9, 13, 27}));
	// Up reaches the widget and is consumed there.
	p.value = 1;
	EXPECT_TRUE(gui_commander::dispatch_keyboard_input(0, 38, k_nw_press));
	EXPECT_EQ(root.seen.size(), 3u);
	EXPECT_FLOAT_EQ(p.value, 100.0f);  // digit 0 of 5 with 2 decimals steps by 100
}

TEST_F(NumberWidget, EditsStepTypeAndSignWithinTheLimits)
{
	const int first_decimal = 3, last = 4;
	auto cursor_to = [&](int digit) {
		while (nw->get_cursor() != digit)
			key(0, 39);
	};
	struct
	{
		const char* what;
		float value, lo, hi;
		int cursor;
		int ch, vkey;
		float after;  // NaN: the value must stay NaN
		int writes;
		int cursor_after;
	} cases[] = {
		{"up on the first decimal", 3.14159f, -10, 10, first_decimal, 0, 38, 3.24159f, 1, first_decimal},
		{"down on the first decimal", 3.14159f, -10, 10, first_decimal, 0, 40, 3.04159f, 1, first_decimal},
		{"up at the maximum", 10, -10, 10, first_decimal, 0, 38, 10, 0, first_decimal},
		{"up clamps", 9.95f, -10, 10, first_decimal, 0, 38, 10, 1, first_decimal},
		{"down on the last digit", 0, -10, 10, last, 0, 40, -0.01f, 1, last},
		{"down at the minimum", 0, 0, 10, last, 0, 40, 0, 0, last},
		{"7 on the last digit wraps", 3.14f, -10, 10, last, '7', 0, 3.17f, 1, 0},
		{"digit keeps the sign", -3.14f, -10, 10, 2, '5', 0, -5.14f, 1, 3},
		{"digit clamps", 3.14f, 0, 10, 1, '9', 0, 10, 1, 2},
		{"same digit writes nothing", 3.14f, 0, 10, 2, '3', 0, 3.14f, 0, 3},
		{"minus with a negative limit", 2.5f, -10, 10, 0, '-', 0, -2.5f, 1, 0},
		{"minus clamps", 20, -10, 100, 0, '-', 0, -10, 1, 0},
		{"minus without one", 2.5f, 0, 10, 0, '-', 0, 2.5f, 0, 0},
		{"plus turns positive", -2.5f, -10, 10, 0, '+', 0, 2.5f, 1, 0},
		{"plus on a positive", 2.5f, -10, 10, 0, '+', 0, 2.5f, 0, 0},
		{"plus with a negative maximum", -2.5f, -10, -1, 0, '+', 0, -2.5f, 0, 0},
		{"minus on zero", 0, -10, 10, 0, '-', 0, 0, 0, 0},
		// NaN and huge values: no undefined conversion, edits land inside the limits.
		{"digit on NaN", k_nw_nan, -10, 10, 2, '4', 0, 4, 1, 3},
		{"up on NaN writes NaN back", k_nw_nan, -10, 10, first_decimal, 0, 38, k_nw_nan, 1, first_decimal},
		{"minus on NaN", k_nw_nan, -10, 10, 0, '-', 0, k_nw_nan, 0, 0},
		{"digit on a huge value", 1e30f, -1e38f, 1e38f, 2, '4', 0, 9.999999999999995e15f, 1, 3},
		{"up on a huge value", 1e30f, -1e38f, 1e38f, 0, 0, 38, 1e30f, 0, 0},
	};
	for (const auto& c : cases)
	{
		p.value = c.value;
		p.lo = c.lo;
		p.hi = c.hi;
		p.writes = 0;
		cursor_to(c.cursor);
		EXPECT_TRUE(key(c.ch, c.vkey)) << c.what;
		EXPECT_EQ(p.writes, c.writes) << c.what;
		if (std::isnan(c.after))
			EXPECT_TRUE(std::isnan(p.value)) << c.what;
		else
			EXPECT_NEAR(p.value, c.after, std::fabs(c.after) * 1e-6 + 1e-5) << c.what;
		EXPECT_EQ(nw->get_cursor(), c.cursor_after) << c.what;
		// The release of the same key is eaten and writes nothing.
		const int before = p.writes;
		EXPECT_TRUE(key(c.ch, c.vkey, k_nw_release)) << c.what;
		EXPECT_EQ(p.writes, before) << c.what;
		draw_runs();  // draws without trouble after the edit
	}
	EXPECT_TRUE(p.other_calls.empty());
}

TEST_F(NumberWidget, TypingOverHiddenLeadingDigitsKeepsThem)
{
	// 12345 in a 3-digit field shows 345; the typed digit replaces the shown 3, and the hidden 12
	// stays in the value.
	make(3, 0);
	p.value = 12345;
	p.hi = 100000;
	draw_runs();
	ASSERT_EQ(nw->get_text(), "345");
	ASSERT_EQ(nw->get_cursor(), 0);
	EXPECT_TRUE(key('7', 0));
	EXPECT_EQ(p.value, 12745.0f);
	EXPECT_EQ(p.writes, 1);
	EXPECT_EQ(nw->get_cursor(), 1);
	draw_runs();
	EXPECT_EQ(nw->get_text(), "745");
	// A step on a shown digit keeps them too.
	EXPECT_TRUE(key(0, 40));
	EXPECT_EQ(p.value, 12735.0f);
}

} // namespace
