// The small widgets: spacer sizes and the value-driven spacer's subscription, the mouse catcher's
// forwarding, the page control's dots and track, the wind dial's angles and needle, and the growl
// message's placement, on the recording device where they draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_small_widgets.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/ui/mnw.h"
#include "core/ui/wins.h"
#include "kit/draw_log.h"
#include "kit/drawing_state.h"
#include "kit/drawn_vertices.h"
#include "kit/gfx_fake.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {

using smw_box = std::array<int, 4>;
constexpr float k_sw_nan = std::numeric_limits<float>::quiet_NaN();

// Plain fields for the value and limits; logs subscriptions and writes.
struct smw_provider : gui_controls_provider
{
	float value = 0, lo = 0, hi = 1;
	std::vector<std::string> log;
	UTL_listener* listener = nullptr;

	void get_control_limits(int, float& a, float& b) override { a = lo, b = hi; }
	float get_control_value(int) override { return value; }
	void set_control_value(int id, float v) override
	{
		value = v;
		log.push_back("set " + std::to_string(id) + " " + std::to_string((int)std::lround(v)));
	}
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int id, UTL_listener* l, long msg, long param) override
	{
		listener = l;
		log.push_back("subscribe " + std::to_string(id) + " " + std::to_string(msg) + " " + std::to_string(param));
	}
};

struct smw_catcher_provider : gui_mouse_catcher_provider
{
	std::vector<std::string> log;
	const gui_gesture_recognizer* asked = nullptr;
	gui_event_result mc_click_down(float x, float y, int b, int clicks) override
	{
		return note("down", x, y, std::to_string(b) + " " + std::to_string(clicks));
	}
	gui_event_result mc_click_drag(float x, float y, int b) override { return note("drag", x, y, std::to_string(b)); }
	void mc_click_up(float x, float y, int b) override { note("up", x, y, std::to_string(b)); }
	void mc_click_cancel(int b) override { log.push_back("cancel " + std::to_string(b)); }
	gui_event_result mc_scroll_wheel(float x, float y, int clicks) override
	{
		return note("wheel", x, y, std::to_string(clicks));
	}
	bool mc_gesture_can_begin(const gui_gesture_recognizer* r) override
	{
		asked = r;
		return false;
	}
	gui_event_result note(const char* what, float x, float y, const std::string& rest)
	{
		char xy[64];
		std::snprintf(xy, sizeof xy, " %g %g ", x, y);
		log.push_back(what + std::string(xy) + rest);
		return gui_ate_it;
	}
};

struct smw_child : gui_widget
{
	smw_child(gui_widget* parent, int w, int h) : gui_widget(parent, 0), w(w), h(h) {}
	void minimum_width(int& out) override { out = w; }
	void minimum_height(int, int& out) override { out = h; }
	int w, h;
};

smw_box smw_bounds(const gui_widget& w)
{
	smw_box b;
	w.get_bounds(b.data());
	return b;
}

class SmallWidgets : public skv_test::gui_test
{
protected:
	float old_mx = mnw.mx, old_my = mnw.my;
	int old_width = wins.win_width, old_height = wins.win_height;
	float old_mult = wins.pixel_multiplier;
	void TearDown() override
	{
		mnw.mx = old_mx;
		mnw.my = old_my;
		wins.win_width = old_width;
		wins.win_height = old_height;
		wins.pixel_multiplier = old_mult;
		gui_test::TearDown();
	}
};

TEST_F(SmallWidgets, SpacersFollowTheirSizeOrTheValueClampedToInts)
{
	gui_spacer fixed(30, 12, nullptr);
	int w = -1, h = -1;
	fixed.minimum_width(w);
	fixed.minimum_height(999, h);
	EXPECT_EQ(w, 30);
	EXPECT_EQ(h, 12);

	// Without a provider: 0 x 0 and no subscription to end.
	gui_dynamic_spacer none(4, gui_orient_horizontal, nullptr, nullptr);
	none.minimum_width(w);
	none.minimum_height(100, h);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(h, 0);

	smw_provider p;
	gui_widget parent(nullptr, 0);
	auto* across = new gui_dynamic_spacer(4, gui_orient_horizontal, &parent, &p);
	gui_dynamic_spacer down(5, gui_orient_vertical, nullptr, &p);
	EXPECT_EQ(p.log, (std::vector<std::string>{"subscribe 4 0 0", "subscribe 5 0 0"}));
	struct
	{
		float value;
		int length;
	} cases[] = {{12.9f, 12}, {0, 0}, {-7.5f, 0}, {k_sw_nan, 0}, {1e30f, INT_MAX}, {-1e30f, 0}};
	for (const auto& c : cases)
	{
		p.value = c.value;
		across->minimum_width(w);
		across->minimum_height(100, h);
		EXPECT_EQ(w, c.length) << c.value;
		EXPECT_EQ(h, 0) << c.value;
		down.minimum_width(w);
		down.minimum_height(100, h);
		EXPECT_EQ(w, 0) << c.value;
		EXPECT_EQ(h, c.length) << c.value;
	}

	// A value change marks both minimum sizes stale up the tree, so the layout follows.
	across->reval_repack(gui_repack_all);
	parent.reval_repack(gui_repack_all);
	p.value = 40;
	across->ReceiveMessage(0, 0);
	EXPECT_EQ(across->get_repack_bits() & (gui_repack_min_width | gui_repack_min_height),
		gui_repack_min_width | gui_repack_min_height);
	EXPECT_NE(parent.get_repack_bits(), 0);
	across->get_minimum_width(w);
	EXPECT_EQ(w, 40);
}

TEST_F(SmallWidgets, MouseCatcherForwardsOrPasses)
{
	gui_mouse_catcher bare(nullptr, nullptr);
	bare.set_bounds(0, 0, 100, 100);
	EXPECT_EQ(bare.click_down(10, 10, 0, 1), gui_pass_it_up);
	EXPECT_EQ(bare.click_drag(12, 10, 0), gui_pass_it_up);
	EXPECT_EQ(bare.scroll_wheel(12, 10, 1), gui_pass_it_up);
	bare.click_up(12, 10, 0);
	bare.click_cancel(0);
	EXPECT_TRUE(bare.gesture_can_begin(nullptr));

	smw_catcher_provider p;
	gui_mouse_catcher c(&p, nullptr);
	c.set_bounds(0, 0, 100, 100);
	EXPECT_EQ(c.click_down(10.7f, 20.2f, 1, 2), gui_ate_it);
	EXPECT_EQ(c.click_drag(11, 21, 1), gui_ate_it);
	c.click_up(12, 22, 1);
	c.click_cancel(1);
	EXPECT_EQ(c.scroll_wheel(5, 6, -3), gui_ate_it);
	const auto* recognizer = reinterpret_cast<const gui_gesture_recognizer*>(&p);
	EXPECT_FALSE(c.gesture_can_begin(recognizer));
	EXPECT_EQ(p.asked, recognizer);
	// The provider sees the positions unrounded, the click count and the cancelled button.
	EXPECT_EQ(p.log, (std::vector<std::string>{"down 10.7 20.2 1 2", "drag 11 21 1", "up 12 22 1", "cancel 1",
						 "wheel 5 6 -3"}));

	// The cursor: the default one while hovered, without asking the provider.
	mouse_cursor_type cursor = mc_handle;
	mnw.mx = 50, mnw.my = 50;
	EXPECT_EQ(c.cursor_adjust(50, 50, &cursor), gui_ate_it);
	EXPECT_EQ(cursor, mc_default);
	mnw.mx = 150;
	EXPECT_EQ(c.cursor_adjust(150, 50, &cursor), gui_pass_it_up);

	// One child filling it; minimum sizes the largest child's.
	int w = -1, h = -1;
	c.minimum_width(w);
	EXPECT_EQ(w, 0);
	auto* a = new smw_child(&c, 30, 70);
	new smw_child(&c, 50, 20);
	c.minimum_width(w);
	c.minimum_height(100, h);
	EXPECT_EQ(w, 50);
	EXPECT_EQ(h, 70);
	c.repack();
	EXPECT_EQ(smw_bounds(*a), (smw_box{0, 0, 100, 100}));
}

TEST_F(SmallWidgets, WindDialAnglesAndScreenBounds)
{
	// Degrees for a drag from the centre: clockwise from up, brought into 1..360 by steps of 359
	// (so straight left gives 269).
	struct
	{
		float dx, dy, angle;
	} drags[] = {{10, 0, 90}, {0, 10, 359}, {0, -10, 180}, {-10, 0, 269}, {0.01f, 10, 359.0573f}, {0, 0, 359}};
	for (const auto& d : drags)
		EXPECT_NEAR(gui_wind_dial::angle_for(d.dx, d.dy), d.angle, 1e-3) << d.dx << " " << d.dy;

	smw_provider p;
	gui_wind_dial dial(9, "direction-dial.png", "direction-dial-needle.png", "focus_res_minor.png", &p, nullptr,
		gui_direction_from);
	dial.set_bounds(100, 100, 164, 164);
	EXPECT_EQ(dial.click_down(132, 132, 0, 1), gui_ate_it);
	EXPECT_TRUE(dial.is_dragging());
	EXPECT_TRUE(p.log.empty());  // the press alone changes nothing
	dial.click_drag(150, 132, 0);  // straight right
	dial.click_drag(132, 160, 0);  // straight up
	dial.click_up(132, 160, 0);
	EXPECT_FALSE(dial.is_dragging());
	EXPECT_EQ(p.log, (std::vector<std::string>{"set 9 90", "set 9 359"}));
	dial.click_down(132, 132, 0, 1);
	dial.click_cancel(0);
	EXPECT_FALSE(dial.is_dragging());
	EXPECT_FALSE(dial.handle_controller_input(controller_button(0), 0));

	// The cursor is a handle while hovered.
	mouse_cursor_type cursor = mc_text;
	mnw.mx = 0, mnw.my = 0;
	EXPECT_EQ(dial.cursor_adjust(0, 0, &cursor), gui_pass_it_up);
	mnw.mx = 140, mnw.my = 140;
	EXPECT_EQ(dial.cursor_adjust(140, 140, &cursor), gui_ate_it);
	EXPECT_EQ(cursor, mc_handle);

	// Over a binding: id -1, and the binding takes the values.
	struct smw_binding : abstract_2_way_binding_provider
	{
		smw_binding() : abstract_2_way_binding_provider(nullptr) {}
		float value = 0;
		float get_control_value(int) override { return value; }
		void set_control_value(int, float v) override { value = v; }
		bool data_model_changed_since_last_frame() override { return false; }
	} binding;
	gui_wind_dial bound(&binding, "direction-dial.png", "direction-dial-needle.png", "focus_res_minor.png", nullptr,
		gui_direction_from);
	bound.set_bounds(100, 100, 164, 164);
	EXPECT_EQ(bound.get_id(), -1);
	bound.click_down(132, 132, 0, 1);
	bound.click_drag(150, 132, 0);
	EXPECT_NEAR(binding.value, 90, 1e-3);

	// The needle turns by (180 or 0) - value into 0..360, also for values far out or NaN.
	struct
	{
		float value;
		gui_direction_convention convention;
		float angle;
	} needles[] = {{90, gui_direction_from, 90}, {90, gui_direction_to, 270}, {0, gui_direction_to, 0},
		{720, gui_direction_from, 180}, {-45, gui_direction_to, 45}, {1e30f, gui_direction_to, -1},
		{k_sw_nan, gui_direction_from, 0}};
	for (const auto& n : needles)
	{
		const float a = gui_wind_dial::needle_angle(n.value, n.convention);
		EXPECT_TRUE(a >= 0.0f && a <= 360.0f) << n.value;
		if (n.angle >= 0)
		{
			EXPECT_NEAR(a, n.angle, 1e-3) << n.value;
		}
	}

	// The screen in UI units.
	wins.win_width = 1600;
	wins.win_height = 1000;
	wins.pixel_multiplier = 2.0f;
	smw_box screen;
	gui_get_screen_bounds(screen.data());
	EXPECT_EQ(screen, (smw_box{0, 0, 800, 500}));
}

// An overlay whose rule puts it and its child at fixed places.
struct smw_fixed_overlay : gui_overlay
{
	smw_fixed_overlay() : gui_overlay(nullptr, 0) {}
	void calculate_my_bounds(int* mine, int* child) override
	{
		const int m[4] = {10, 20, 110, 70}, c[4] = {15, 25, 105, 65};
		std::copy(m, m + 4, mine);
		std::copy(c, c + 4, child);
	}
};

TEST_F(SmallWidgets, OverlayPlacesItselfAndItsFirstChildByItsOwnRule)
{
	smw_fixed_overlay o;
	o.set_bounds(0, 0, 500, 500);  // what a parent's layout would give
	o.repack();
	EXPECT_EQ(smw_bounds(o), (smw_box{10, 20, 110, 70}));
	auto* first = new smw_child(&o, 1, 1);
	auto* second = new smw_child(&o, 1, 1);
	second->set_bounds(1, 2, 3, 4);
	o.repack();
	EXPECT_EQ(smw_bounds(*first), (smw_box{15, 25, 105, 65}));
	EXPECT_EQ(smw_bounds(*second), (smw_box{1, 2, 3, 4})) << "only the first child";
	static_assert(std::is_base_of_v<gui_overlay, gui_growl_message>, "the growl message is an overlay");
}

TEST_F(SmallWidgets, GrowlMessageSitsCentredAt500)
{
	wins.win_width = 1000;
	wins.win_height = 800;
	wins.pixel_multiplier = 1.0f;
	gui_growl_message growl(nullptr);
	int w = -1, h = -1;
	growl.minimum_width(w);
	growl.minimum_height(0, h);
	EXPECT_EQ(w, 40);
	EXPECT_EQ(h, 40);
	smw_box mine, child;
	growl.calculate_my_bounds(mine.data(), child.data());
	EXPECT_EQ(mine, (smw_box{480, 500, 520, 540}));
	EXPECT_EQ(child, (smw_box{500, 520, 500, 520}));
	growl.repack();  // no child: only its own bounds
	EXPECT_EQ(smw_bounds(growl), mine);

	auto* text = new smw_child(&growl, 101, 30);
	growl.repack();
	EXPECT_EQ(smw_bounds(growl), (smw_box{429, 500, 570, 570}));
	EXPECT_EQ(smw_bounds(*text), (smw_box{449, 520, 550, 550}));
}

class SmallWidgetsDrawing : public skv_test::gui_recorded<SmallWidgets>
{
protected:
	// Per box of the list: the lowest and highest t of the vertices inside it (y ignored).
	static std::vector<std::pair<float, float>> t_ranges(const std::vector<skv_test::drawn_vertex>& v,
		const std::vector<std::pair<int, int>>& xs)
	{
		std::vector<std::pair<float, float>> out(xs.size(), {9.0f, -9.0f});
		for (const auto& d : v)
			for (size_t k = 0; k < xs.size(); ++k)
				if (d.x >= xs[k].first && d.x <= xs[k].second)
				{
					out[k].first = std::min(out[k].first, d.t);
					out[k].second = std::max(out[k].second, d.t);
				}
		return out;
	}
};

TEST_F(SmallWidgetsDrawing, PageControlDotsOrTrack)
{
	// The dot image: two rows of 24 x 24 (normal, current).
	const std::string dot = "search_box.png", track = "slider_bg_h.png", position = "slider_fg_h.png";
	smw_provider p;
	gui_page_control pages(3, &p, nullptr, dot, track, position);
	pages.set_bounds(0, 0, 400, 24);

	// 0..6: seven dots, (2N - 1) dot widths wide and half the image high; the current from row 1.
	p.lo = 0, p.hi = 6, p.value = 2;
	int w = -1, h = -1;
	pages.minimum_width(w);
	pages.minimum_height(0, h);
	EXPECT_EQ(w, 13 * 24);
	EXPECT_EQ(h, 24);
	const std::vector<skv_test::drawn_vertex> dots = draw_vertices(pages);
	const int x0 = (-13 * 24 + 400) / 2;
	std::vector<std::pair<int, int>> boxes;
	for (int k = 0; k < 7; ++k)
		boxes.push_back({x0 + 48 * k, x0 + 48 * k + 24});
	const auto ranges = t_ranges(dots, boxes);
	for (int k = 0; k < 7; ++k)
	{
		ASSERT_LT(ranges[k].first, ranges[k].second) << "dot " << k << " not drawn";
		if (k != 2)
		{
			EXPECT_EQ(ranges[k], ranges[0]) << k;
		}
	}
	EXPECT_GT(ranges[2].first, ranges[0].second - 1e-4f);  // the row above
	for (const auto& d : dots)
		EXPECT_TRUE(d.x >= x0 && d.x <= x0 + 13 * 24) << d.x;

	// 0..7: eight pages, the track over the bounds and the position at page 2 of 8 (50 wide).
	p.hi = 7;
	pages.minimum_width(w);
	pages.minimum_height(0, h);
	EXPECT_EQ(w, 24);
	EXPECT_EQ(h, 9);
	std::vector<skv_test::drawn_vertex> v = draw_vertices(pages);
	ASSERT_EQ(v.size() % 2, 0u);
	// The second plot (the position): its own x span.
	auto span = [](const std::vector<skv_test::drawn_vertex>& all, size_t from, size_t to) {
		float lo = 1e9f, hi = -1e9f;
		for (size_t i = from; i < to; ++i)
			lo = std::min(lo, all[i].x), hi = std::max(hi, all[i].x);
		return std::pair<float, float>(lo, hi);
	};
	ASSERT_EQ(v.size(), 108u);  // two nine-slice plots of 54 indices
	EXPECT_EQ(span(v, 0, 54), (std::pair<float, float>(0, 400)));
	EXPECT_EQ(span(v, 54, 108), (std::pair<float, float>(100, 150)));
	// The last page runs to the right edge; a value past it, NaN or a huge one stays on the track.
	for (float value : {7.0f, 1e30f, 99.0f})
	{
		p.value = value;
		v = draw_vertices(pages);
		ASSERT_EQ(v.size(), 108u);
		EXPECT_EQ(span(v, 54, 108), (std::pair<float, float>(350, 400))) << value;
	}
	p.value = k_sw_nan;
	v = draw_vertices(pages);
	ASSERT_EQ(v.size(), 108u);
	EXPECT_EQ(span(v, 54, 108), (std::pair<float, float>(0, 50)));
	// Only the maximum itself runs to the edge: limits 1..8 on 403 pixels, value 7 is page 7 of 8
	// (counted from 0) and keeps its own 50, value 8 runs from the last page to the edge.
	pages.set_bounds(0, 0, 403, 24);
	p.lo = 1, p.hi = 8;
	for (const auto& [value, lo, hi] : {std::tuple{7.0f, 350.0f, 400.0f}, std::tuple{8.0f, 350.0f, 403.0f}})
	{
		p.value = value;
		v = draw_vertices(pages);
		ASSERT_EQ(v.size(), 108u);
		EXPECT_EQ(span(v, 54, 108), (std::pair<float, float>(lo, hi))) << value;
	}
	pages.set_bounds(0, 0, 400, 24);
	p.lo = 0, p.hi = 7;

	// Reversed or NaN limits: nothing drawn, no size.
	for (float hi : {-1.0f, k_sw_nan})
	{
		p.hi = hi;
		EXPECT_TRUE(draw_vertices(pages).empty()) << hi;
		pages.minimum_width(w);
		EXPECT_EQ(w, 0) << hi;
	}
}

TEST_F(SmallWidgetsDrawing, WindDialNeedleAndGrowlBox)
{
	smw_provider p;
	gui_wind_dial dial(9, "direction-dial.png", "direction-dial-needle.png", "focus_res_minor.png", &p, nullptr,
		gui_direction_to);
	int w = -1, h = -1;
	dial.minimum_width(w);
	dial.minimum_height(0, h);
	EXPECT_EQ(w, 64);
	EXPECT_EQ(h, 64);
	dial.set_bounds(100, 100, 164, 164);

	// The needle: 8 x 32 (half the image) about the centre, turned by -value; its texture rows
	// are the lower half while idle and the upper half while dragging.
	struct
	{
		float value;
		bool dragging;
		float half_w, half_h, t0, t1;
	} cases[] = {{0, false, 4, 16, 0, 0.5f}, {90, false, 16, 4, 0, 0.5f}, {0, true, 4, 16, 0.5f, 1}};
	for (const auto& c : cases)
	{
		p.value = c.value;
		if (c.dragging)
			dial.click_down(132, 132, 0, 1);
		std::vector<skv_test::drawn_vertex> v = draw_vertices(dial);
		if (c.dragging)
			dial.click_cancel(0);
		ASSERT_GE(v.size(), 6u);
		// The needle is the last quad: 6 indices.
		float xl = 1e9f, xr = -1e9f, yb = 1e9f, yt = -1e9f, tl = 9, th = -9;
		for (size_t i = v.size() - 6; i < v.size(); ++i)
		{
			xl = std::min(xl, v[i].x), xr = std::max(xr, v[i].x);
			yb = std::min(yb, v[i].y), yt = std::max(yt, v[i].y);
			tl = std::min(tl, v[i].t), th = std::max(th, v[i].t);
		}
		EXPECT_NEAR(xl, 132 - c.half_w, 1e-3) << c.value;
		EXPECT_NEAR(xr, 132 + c.half_w, 1e-3) << c.value;
		EXPECT_NEAR(yb, 132 - c.half_h, 1e-3) << c.value;
		EXPECT_NEAR(yt, 132 + c.half_h, 1e-3) << c.value;
		EXPECT_NEAR(tl, c.t0, 1e-4) << c.value;
		EXPECT_NEAR(th, c.t1, 1e-4) << c.value;
	}

	// Holding the keyboard focus, the dial draws its focus image around itself too.
	gui_widget root(nullptr, 0);
	root.set_bounds(0, 0, 400, 400);
	dial.set_parent(&root);
	const size_t unfocused = draw_vertices(dial).size();
	root.set_latent_focus_to(&dial);
	gui_commander::set_root(&root);
	ASSERT_TRUE(dial.has_focus());
	EXPECT_GT(draw_vertices(dial).size(), unfocused);
	gui_commander::set_root(nullptr);
	dial.set_parent(nullptr);

	// The growl box: a rounded box and border over its bounds.
	wins.win_width = 1000;
	wins.pixel_multiplier = 1.0f;
	gui_growl_message growl(nullptr);
	growl.repack();
	const std::vector<skv_test::drawn_vertex> v = draw_vertices(growl);
	ASSERT_FALSE(v.empty());
	float xl = 1e9f, xr = -1e9f, yb = 1e9f, yt = -1e9f;
	for (const auto& d : v)
		xl = std::min(xl, d.x), xr = std::max(xr, d.x), yb = std::min(yb, d.y), yt = std::max(yt, d.y);
	EXPECT_NEAR(xl, 480, 1);
	EXPECT_NEAR(xr, 520, 1);
	EXPECT_NEAR(yb, 500, 1);
	EXPECT_NEAR(yt, 540, 1);
}

} // namespace
