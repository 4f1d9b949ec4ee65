// Sliders, switches and graph sliders on the recording device (the art's images give the sizes):
// geometry, the press protocol with the provider calls it makes, swipe decisions on a settable
// clock, the switch's tap and snap, focus hand-back, and what draw plots (images, colours, ticks).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/GUI/gui_images.h"
#include "core/GUI/gui_sliders.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/colr.h"
#include "core/TEX/TEX_obj.h"
#include "core/types/ytim_state.h"
#include "core/ui/mnw.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "kit/gui_reset.h"

namespace {

const std::string k_sld_handle = "slider_handle_tight.png";  // two 16 x 16 rows: normal, dragged
const std::string k_sld_track = "slider_bg_h.png";           // 24 x 9
const std::string k_sld_track_hover = "slider_bg_h_hover.png";
const std::string k_sld_fill = "slider_fg_h.png";            // 24 x 9
const std::string k_sld_ring = "focus_res_slider.png";
const std::string k_sld_graph_track = "slider_bg_graph.png";
const float k_sld_nan = std::numeric_limits<float>::quiet_NaN();
const float k_sld_inf = std::numeric_limits<float>::infinity();

// Plain fields for every answer; the edits and values the widgets send, in order.
struct sld_provider : gui_controls_provider
{
	float lo = 0, hi = 100, value = 50, spacing = 0;
	bool enabled = true;
	std::vector<float> markings;
	std::vector<std::string> log;

	void get_control_limits(int, float& a, float& b) override { a = lo, b = hi; }
	float get_control_value(int) override { return value; }
	void set_control_value(int, float v) override
	{
		value = v;
		char buf[32];
		std::snprintf(buf, sizeof buf, "set %.2f", v);
		log.push_back(buf);
	}
	bool is_control_enabled(int) override { return enabled; }
	void begin_control_edit(int id) override { log.push_back("begin " + std::to_string(id)); }
	void end_control_edit(int id) override { log.push_back("end " + std::to_string(id)); }
	float get_control_detent_spacing(int) override { return spacing; }
	void get_custom_markings(int, std::vector<float>& out) override { out = markings; }
	void control_subscribe(int, UTL_listener*, long, long) override {}

	std::string take()
	{
		std::string s;
		for (const std::string& l : log)
			s += (s.empty() ? "" : ", ") + l;
		log.clear();
		return s;
	}
};

// Deletion is the test: the sanitizer reports a provider the slider leaks.
struct sld_owned_provider : sld_provider
{
	static int s_alive;
	sld_owned_provider() { ++s_alive; }
	~sld_owned_provider() override { --s_alive; }
};
int sld_owned_provider::s_alive = 0;

struct sld_focusable : gui_widget
{
	explicit sld_focusable(gui_widget* parent) : gui_widget(parent, 0) {}
	bool can_take_focus() override { return true; }
};

void sld_no_subscriptions(OGL_offscreen_category, OGL_offscreen_watcher, const char*, UTL_continuation_group*) {}

using sld_box = std::array<int, 4>;

// One draw call as the draw context recorded it: the image (by resource name; "lines" for the
// line builder's), the colour set for it, the bounds of its positions and, for lines, the x of
// each line.
struct sld_draw
{
	std::string image;
	float rgba[4];
	sld_box box;
	std::vector<float> line_x;
	float vertex_rgba[4] = {};  // lines: the first vertex's colour
};

class SliderTest : public skv_test::gui_test
{
protected:
	ytim_state clock;
	float old_mx = mnw.mx, old_my = mnw.my;
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.streaming_alignment = 4, true);
	skv_test::drawing_state gl;
	OGL_offscreen_subscribe_fn old_subscriber = OGL_set_offscreen_subscriber(sld_no_subscriptions);
	OGL_draw_context dc;

	void SetUp() override
	{
		gui_test::SetUp();
		ytim_set_clock(&clock);
		skv_test::start_recorded_drawing(device, cb, dc);
		mouse_at(-1000, -1000);
	}
	void TearDown() override
	{
		dc.vbo().reset();
		dc.stop_using_ctx();
		dc.vbo().reset();
		ytim_set_clock(nullptr);
		mnw.mx = old_mx;
		mnw.my = old_my;
		gui_test::TearDown();  // releases the images while the device is current
		skv_test::stop_recorded_drawing(device, old_subscriber);
	}
	static void mouse_at(float x, float y)
	{
		mnw.mx = x;
		mnw.my = y;
	}
	void at_time(double t) { clock.real_time = clock.sim_time = t; }

	std::unique_ptr<gui_slider> slider(sld_provider& p, bool swipe = false, const std::string& active_track = "")
	{
		auto s = std::make_unique<gui_slider>(7, &p, k_sld_handle, k_sld_track, active_track, k_sld_fill, "",
			k_sld_ring, false, 100.0f, 0.5f, swipe, nullptr, false);
		s->set_bounds(100, 100, 300, 130);
		return s;
	}

	// Draws the widget and returns its draw calls; the context is flushed afterwards.
	std::vector<sld_draw> draws(gui_widget& w)
	{
		w.draw(&dc, nullptr, nullptr);
		dc.accum_drawing();
		std::map<const gfx_bindable_image*, std::string> names;
		for (const std::string& n : {k_sld_handle, k_sld_track, k_sld_track_hover, k_sld_fill, k_sld_ring,
				 k_sld_graph_track})
			if (res_info_t* r = fetch_resource(n, 1, 1, 2, 0); r && r->texture)
				names[r->texture->get_bindable().get()] = n;
		std::vector<sld_draw> out;
		const gfx_bindable_image* image = nullptr;
		float rgba[4] = {};
		for (const OGL_draw_context::ctx_cmd& c : dc.commands())
		{
			if (c.type == OGL_draw_context::cmd_bind_texture)
				image = c.image.get();
			else if (c.type == OGL_draw_context::cmd_color)
				std::memcpy(rgba, c.rgba, sizeof rgba);
			else if (c.type == OGL_draw_context::cmd_draw)
				for (const OGL_sub_vbo::draw_call_t& call : c.calls)
					out.push_back(describe(call, image, rgba, names));
		}
		dc.stop_using_ctx();
		dc.start_using_ctx();
		return out;
	}

	static sld_draw describe(const OGL_sub_vbo::draw_call_t& call, const gfx_bindable_image* image, const float* rgba,
		const std::map<const gfx_bindable_image*, std::string>& names)
	{
		const int stride = int(call.format.stride() / sizeof(float));
		const auto* v = reinterpret_cast<const float*>(uintptr_t(call.vertices.buffer + call.vertices.offset));
		std::set<uint32_t> used;
		if (call.index_count)
		{
			const auto* idx = reinterpret_cast<const uint32_t*>(uintptr_t(call.indices.buffer + call.indices.offset));
			for (uint32_t k = 0; k < call.index_count; ++k)
				used.insert(idx[call.first + k]);
		}
		else
			for (uint32_t k = 0; k < call.vertex_count; ++k)
				used.insert(call.first + k);
		sld_draw d;
		auto named = names.find(image);
		d.image = stride == 8 ? "lines" : named != names.end() ? named->second : "?";
		std::memcpy(d.rgba, rgba, sizeof d.rgba);
		float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
		for (uint32_t k : used)
		{
			x0 = std::min(x0, v[k * stride]), x1 = std::max(x1, v[k * stride]);
			y0 = std::min(y0, v[k * stride + 1]), y1 = std::max(y1, v[k * stride + 1]);
		}
		d.box = {(int)std::lround(x0), (int)std::lround(y0), (int)std::lround(x1), (int)std::lround(y1)};
		// A line is four vertices around its centre line.
		if (stride == 8)
		{
			std::vector<uint32_t> ids(used.begin(), used.end());
			for (size_t k = 0; k + 3 < ids.size(); k += 4)
			{
				float sum = 0;
				for (size_t j = 0; j < 4; ++j)
					sum += v[ids[k + j] * stride];
				d.line_x.push_back(sum / 4);
			}
			if (!ids.empty())
				std::memcpy(d.vertex_rgba, v + ids[0] * stride + 2, sizeof d.vertex_rgba);
		}
		return d;
	}

	static const sld_draw* find(const std::vector<sld_draw>& ds, const std::string& image)
	{
		for (const sld_draw& d : ds)
			if (d.image == image)
				return &d;
		return nullptr;
	}
	static bool vertex_colour_is(const sld_draw* d, colr_enum c)
	{
		const colr_class::rgb want = colr.get(c);
		return d && d->vertex_rgba[0] == want.r && d->vertex_rgba[1] == want.g && d->vertex_rgba[2] == want.b &&
			d->vertex_rgba[3] == 1.0f;
	}
	static std::vector<float> ticks(const std::vector<sld_draw>& ds)
	{
		std::vector<float> xs;
		for (const sld_draw& d : ds)
			xs.insert(xs.end(), d.line_x.begin(), d.line_x.end());
		return xs;
	}
	static bool colour_is(const sld_draw* d, colr_enum c)
	{
		const colr_class::rgba want = colr.resolve(c, 1.0f);
		return d && d->rgba[0] == want.r && d->rgba[1] == want.g && d->rgba[2] == want.b && d->rgba[3] == want.a;
	}
};

// Track 108..292 x 110..119; the handle's left edge runs 100..284 over the limits.
TEST_F(SliderTest, Geometry)
{
	sld_provider p;
	auto s = slider(p);
	ASSERT_EQ(s->handle_length(), 16.0f);
	ASSERT_EQ(s->handle_height(), 16.0f);
	ASSERT_EQ(s->track_thickness(), 9.0f);
	sld_box track, thumb;
	s->get_track_bounds(track.data());
	EXPECT_EQ(track, (sld_box{108, 110, 292, 119}));
	struct thumb_case
	{
		float lo, hi, value;
		int left;
	};
	// Provider floats clamp before they become positions: NaN and equal limits sit at the start.
	const thumb_case cases[] = {
		{0, 100, 50, 192}, {0, 100, 0, 100}, {0, 100, 100, 284}, {0, 100, -20, 100}, {0, 100, 250, 284},
		{0, 100, k_sld_nan, 100}, {0, 100, k_sld_inf, 284}, {0, 100, -k_sld_inf, 100}, {k_sld_nan, 100, 50, 100},
		{0, k_sld_inf, 50, 100}, {5, 5, 5, 100}, {-1e38f, 1e38f, 1e38f, 284},
	};
	for (const thumb_case& c : cases)
	{
		p.lo = c.lo, p.hi = c.hi, p.value = c.value;
		s->get_thumb_bounds(thumb.data());
		EXPECT_EQ(thumb, (sld_box{c.left, 106, c.left + 16, 122})) << c.lo << " " << c.hi << " " << c.value;
	}

	// Minimum sizes: the track length plus the overhang, the thicker of track and handle row.
	int w = 0, h = 0;
	s->minimum_width(w);
	s->minimum_height(100, h);
	EXPECT_EQ(w, 116);
	EXPECT_EQ(h, 16);
	gui_slider v(1, &p, k_sld_handle, k_sld_track, "", "", "", "", true, 50.0f, 0.5f, false, nullptr, false);
	v.minimum_width(w);
	v.minimum_height(100, h);
	EXPECT_EQ(w, 24);
	EXPECT_EQ(h, 66);
	v.set_bounds(0, 0, 40, 100);
	v.get_track_bounds(track.data());
	EXPECT_EQ(track, (sld_box{8, 8, 32, 92}));
	p.lo = 0, p.hi = 100, p.value = 100;
	v.get_thumb_bounds(thumb.data());
	EXPECT_EQ(thumb, (sld_box{12, 84, 28, 100}));
	gui_slider missing(1, &p, "no_such_handle.png", "no_such_track.png", "", "", "", "", false, 30.0f, 0.5f, false,
		nullptr, false);
	missing.minimum_width(w);
	missing.minimum_height(100, h);
	EXPECT_EQ(w, 30);
	EXPECT_EQ(h, 0);
}

TEST_F(SliderTest, PressesTracksAndReleasesEditTheValue)
{
	sld_provider p;
	auto s = slider(p);

	// Equal limits or a disabled control: the press is passed on and nothing is begun.
	p.lo = p.hi = 0;
	EXPECT_EQ(s->click_down(200, 114, 0, 1), gui_pass_it_up);
	p.lo = 0, p.hi = 100, p.enabled = false;
	EXPECT_EQ(s->click_down(200, 114, 0, 1), gui_pass_it_up);
	p.enabled = true;
	EXPECT_EQ(s->click_down(200, 125, 0, 1), gui_pass_it_up);  // above track and handle
	EXPECT_EQ(p.take(), "");
	EXPECT_FALSE(s->is_dragging());

	// On the handle: the value stays; the drag keeps the grab point under the pointer.
	EXPECT_EQ(s->click_down(196, 114, 0, 1), gui_ate_it);
	EXPECT_TRUE(s->is_dragging());
	EXPECT_EQ(s->get_grab_offset(), 4.0f);
	EXPECT_EQ(p.take(), "begin 7");
	EXPECT_EQ(p.value, 50.0f);
	s->click_drag(196 + 46, 114, 0);
	EXPECT_EQ(p.take(), "set 75.00");
	s->click_up(242, 114, 0);
	EXPECT_EQ(p.take(), "end 7");
	EXPECT_FALSE(s->is_dragging());
	EXPECT_EQ(s->get_grab_offset(), 0.0f);

	// On the track: the handle's centre jumps to the pointer within one edit, and the release ends
	// the edit once more.
	EXPECT_EQ(s->click_down(154, 112, 0, 1), gui_ate_it);
	EXPECT_EQ(p.take(), "begin 7, set 25.00, end 7");
	sld_box thumb;
	s->get_thumb_bounds(thumb.data());
	EXPECT_EQ((thumb[0] + thumb[2]) / 2, 154);
	// Dragged past either end, the value stops at the limit.
	s->click_drag(20, 300, 0);
	s->click_drag(600, 114, 0);
	s->click_up(600, 114, 0);
	EXPECT_EQ(p.take(), "set 0.00, set 100.00, end 7");

	// A cancel ends the edit as a release does.
	s->click_down(110, 114, 0, 1);
	s->click_cancel(0);
	EXPECT_EQ(p.take(), "begin 7, set 1.09, end 7, end 7");
}

TEST_F(SliderTest, FocusIsHeldForThePressAndGivenBack)
{
	sld_provider p;
	auto* desktop = new sld_focusable(nullptr);
	std::unique_ptr<gui_widget> owner(desktop);
	auto* field = new sld_focusable(desktop);
	auto* s = new gui_slider(7, &p, k_sld_handle, k_sld_track, "", "", "", k_sld_ring, false, 100.0f, 0.5f, false,
		desktop, false);
	s->set_bounds(100, 100, 300, 130);
	gui_commander::set_root(desktop);
	ASSERT_TRUE(field->try_take_focus());
	EXPECT_FALSE(s->try_take_focus());  // idle: never

	s->click_down(200, 114, 0, 1);
	EXPECT_EQ(gui_commander::get_command_focus(), s);
	// The ring is drawn around the handle grown by 6 while the slider holds the focus.
	const auto ds = draws(*s);
	const sld_draw* ring = find(ds, k_sld_ring);
	ASSERT_NE(ring, nullptr);
	EXPECT_EQ(ring->box, (sld_box{188, 102, 212, 126}));
	s->click_up(200, 114, 0);
	EXPECT_EQ(gui_commander::get_command_focus(), field);
	EXPECT_EQ(find(draws(*s), k_sld_ring), nullptr);

	// A second button begins and ends its own edit; the focus still goes back to the field.
	s->click_down(200, 114, 0, 1);
	s->click_down(204, 114, 1, 1);
	s->click_up(204, 114, 1);
	s->click_up(200, 114, 0);
	EXPECT_EQ(p.take(), "begin 7, end 7, begin 7, begin 7, end 7, end 7");
	EXPECT_EQ(gui_commander::get_command_focus(), field);

	// The commander focused before the press is gone by its end: nothing is handed to it.
	s->click_down(200, 114, 0, 1);
	delete field;
	s->click_up(200, 114, 0);
	EXPECT_FALSE(s->is_dragging());
	EXPECT_EQ(p.take(), "begin 7, end 7");
	gui_commander::set_root(nullptr);
}

TEST_F(SliderTest, SwipeDetectionDecidesBeforeMoving)
{
	sld_provider p;
	auto* desktop = new sld_focusable(nullptr);
	std::unique_ptr<gui_widget> owner(desktop);
	auto* field = new sld_focusable(desktop);
	auto* s = new gui_slider(7, &p, k_sld_handle, k_sld_track, "", "", "", "", false, 100.0f, 0.5f, true, desktop,
		false);
	s->set_bounds(100, 100, 300, 130);
	gui_commander::set_root(desktop);
	ASSERT_TRUE(field->try_take_focus());

	struct swipe_case
	{
		const char* what;
		float dx, dy;
		double dt;
		bool kept;
		const char* calls;
	};
	const swipe_case cases[] = {
		{"10 px in 0.05 s: undecided", 10, 0, 0.05, true, "begin 7"},
		{"horizontal", 20, 0, 0.05, true, "begin 7, set 60.87"},
		{"14 degrees off", 20, 5, 0.05, true, "begin 7, set 60.87"},
		{"31 degrees off", 20, 12, 0.05, false, "begin 7, end 7"},
		{"mostly vertical", 3, -20, 0.05, false, "begin 7, end 7"},
	};
	for (const swipe_case& c : cases)
	{
		p.value = 50;
		at_time(5.0);
		ASSERT_EQ(s->click_down(200, 114, 0, 1), gui_ate_it) << c.what;
		at_time(5.0 + c.dt);
		const gui_event_result r = s->click_drag(200 + c.dx, 114 + c.dy, 0);
		EXPECT_EQ(r == gui_ate_it, c.kept) << c.what;
		EXPECT_EQ(p.take(), c.calls) << c.what;
		EXPECT_EQ(s->is_dragging(), c.kept) << c.what;
		// A press given up returns the focus at once: no release comes after a hand-over.
		EXPECT_EQ(gui_commander::get_command_focus() == s, c.kept) << c.what;
		if (c.kept)
		{
			s->click_up(200 + c.dx, 114 + c.dy, 0);
			EXPECT_EQ(p.take(), "end 7") << c.what;
		}
	}
	gui_commander::set_root(nullptr);
}

TEST_F(SliderTest, SwitchTapsFlipAndDragsSnap)
{
	sld_provider outer;
	outer.lo = -5, outer.hi = 5;  // the switch's own limits are 0 and 1
	gui_switch sw(3, k_sld_handle, k_sld_track, k_sld_fill, &outer, 60.0f, nullptr, 0);
	sw.set_bounds(100, 100, 300, 130);  // overhang 0: the handle's left edge runs 100..284
	float lo, hi;
	sw.get_control_limits(3, lo, hi);
	EXPECT_EQ(lo, 0.0f);
	EXPECT_EQ(hi, 1.0f);

	struct switch_case
	{
		const char* what;
		float outer_before;
		double held;
		float drag_to;  // share of the travel, or < 0 for no drag
		float outer_after;
	};
	const switch_case cases[] = {
		{"tap off", 0.0f, 0.2, -1, 1.0f},
		{"tap on", 1.0f, 0.2, -1, 0.0f},
		{"tap on 0.4 (rounds to 0)", 0.4f, 0.4, -1, 1.0f},
		{"tap with a drag", 0.0f, 0.3, 0.2f, 1.0f},
		{"held to 0.6", 0.0f, 1.0, 0.6f, 1.0f},
		{"held to 0.4", 1.0f, 1.0, 0.4f, 0.0f},
		{"held in place", 1.0f, 1.0, -1, 1.0f},
	};
	for (const switch_case& c : cases)
	{
		outer.value = c.outer_before;
		outer.log.clear();
		at_time(10.0);
		const float handle_x = 100 + 184 * (c.outer_before != 0 ? 1.0f : 0.0f) + 8;
		ASSERT_EQ(sw.click_down(handle_x, 114, 0, 1), gui_ate_it) << c.what;
		EXPECT_TRUE(sw.is_tracking());
		if (c.drag_to >= 0)
		{
			sw.click_drag(100 + 8 + 184 * c.drag_to, 114, 0);
			EXPECT_NEAR(sw.get_control_value(3), c.drag_to, 0.01) << c.what;
			EXPECT_EQ(outer.value, c.outer_before) << c.what;  // the outer value waits for the release
		}
		at_time(10.0 + c.held);
		sw.click_up(0, 0, 0);
		EXPECT_EQ(outer.value, c.outer_after) << c.what;
		EXPECT_EQ(outer.log.size(), 1u) << c.what;  // one value, no edits
		EXPECT_FALSE(sw.is_tracking());
		EXPECT_EQ(sw.get_control_value(3), c.outer_after) << c.what;
	}

	// A cancel leaves the outer value alone; a press on a disabled switch shows the outer value.
	outer.value = 0;
	outer.log.clear();
	sw.click_down(108, 114, 0, 1);
	sw.click_drag(250, 114, 0);
	sw.click_cancel(0);
	EXPECT_EQ(outer.value, 0.0f);
	EXPECT_TRUE(outer.log.empty());
	outer.enabled = false;
	EXPECT_EQ(sw.click_down(108, 114, 0, 1), gui_pass_it_up);
	EXPECT_FALSE(sw.is_tracking());
	outer.value = 1;
	EXPECT_EQ(sw.get_control_value(3), 1.0f);
}

TEST_F(SliderTest, DetentTicks)
{
	sld_provider p;
	struct detent_case
	{
		const char* what;
		float lo, hi, spacing;
		int track_width;
		int ticks;
	};
	const detent_case cases[] = {
		{"80 px: 8 is below 10", 0, 100, 10, 80, 0},
		{"100 px: 11 ticks", 0, 100, 10, 100, 11},
		{"one step", 0, 100, 60, 100, 0},
		{"two steps", 0, 100, 50, 100, 3},
		{"above float resolution", 16777216.0f, 16777226.0f, 0.9f, 120, 12},
		{"no spacing", 0, 100, 0, 100, 0},
		{"negative spacing", 0, 100, -10, 100, 0},
		{"NaN spacing", 0, 100, k_sld_nan, 100, 0},
		{"infinite spacing", 0, 100, k_sld_inf, 100, 0},
		{"NaN limit", k_sld_nan, 100, 10, 100, 0},
		{"infinite range", 0, k_sld_inf, 10, 100, 0},
		{"tiny spacing", 0, 1e30f, 1e-30f, 100, 0},
	};
	for (const detent_case& c : cases)
	{
		p.lo = c.lo, p.hi = c.hi, p.spacing = c.spacing, p.value = c.lo;
		auto s = slider(p);
		s->set_bounds(100, 100, 100 + c.track_width + 16, 130);
		sld_box track;
		s->get_track_bounds(track.data());
		ASSERT_EQ(track[2] - track[0], c.track_width);
		const auto ds = draws(*s);
		const std::vector<float> xs = ticks(ds);
		ASSERT_EQ((int)xs.size(), c.ticks) << c.what;
		if (c.ticks == 0)
			continue;
		// From 4 inside the start to 4 inside the end, evenly, on whole pixels, colour 22.
		const float span = float(c.track_width - 8);
		const float step = span * c.spacing / (c.hi - c.lo);
		for (int k = 0; k < c.ticks; ++k)
			EXPECT_NEAR(xs[k], std::round(track[0] + 4 + k * step), 0.01) << c.what << " tick " << k;
		const sld_draw* lines = find(ds, "lines");
		EXPECT_EQ(lines->box[1], track[1] - 5) << c.what;
		EXPECT_EQ(lines->box[3], track[3] + 5) << c.what;
		EXPECT_TRUE(vertex_colour_is(lines, 22)) << c.what;
	}
}

TEST_F(SliderTest, CustomMarkings)
{
	sld_provider p;
	auto s = slider(p);
	p.markings = {0, 50, 100, -40, k_sld_nan, k_sld_inf};
	auto ds = draws(*s);
	// Placed like ticks (112..288), clamped; NaN at the start; over the whole visible height.
	EXPECT_EQ(ticks(ds), (std::vector<float>{112, 200, 288, 112, 112, 288}));
	const sld_draw* lines = find(ds, "lines");
	ASSERT_NE(lines, nullptr);
	EXPECT_EQ(lines->box[1], 100);
	EXPECT_EQ(lines->box[3], 130);
	EXPECT_TRUE(vertex_colour_is(lines, 23));
	p.enabled = false;
	EXPECT_TRUE(vertex_colour_is(find(draws(*s), "lines"), 24));
	p.markings.clear();
	EXPECT_TRUE(ticks(draws(*s)).empty());
}

TEST_F(SliderTest, TrackFillAndHandle)
{
	sld_provider p;
	auto s = slider(p, false, k_sld_track_hover);
	struct draw_case
	{
		const char* what;
		float lo, value;
		bool enabled, hovered;
		const char* track_image;
		int fill_right;  // -1: no fill
		colr_enum handle_color;
	};
	const draw_case cases[] = {
		{"half", 0, 50, true, false, "slider_bg_h.png", 200, 51},
		{"at the minimum", 0, 0, true, false, "slider_bg_h.png", -1, 51},
		// Relative to the values' size: 15 above 1000 is under 1%, 25 above is not.
		{"within 1% of the minimum", 1000, 1015, true, false, "slider_bg_h.png", -1, 51},
		{"1.2% above the minimum", 1000, 1025, true, false, "slider_bg_h.png", 154, 51},
		{"hovered", 0, 50, true, true, "slider_bg_h_hover.png", 200, 51},
		{"disabled", 0, 50, false, false, "slider_bg_h.png", -1, 34},
		{"disabled and hovered", 0, 50, false, true, "slider_bg_h.png", -1, 34},
		{"NaN", 0, k_sld_nan, true, false, "slider_bg_h.png", -1, 51},
	};
	for (const draw_case& c : cases)
	{
		p.lo = c.lo, p.hi = c.lo + 100, p.value = c.value;
		p.enabled = c.enabled;
		mouse_at(c.hovered ? 150 : -1000, c.hovered ? 120 : -1000);
		const auto ds = draws(*s);
		const sld_draw* track = find(ds, c.track_image);
		ASSERT_NE(track, nullptr) << c.what;
		EXPECT_EQ(track->box, (sld_box{108, 110, 292, 119})) << c.what;
		EXPECT_TRUE(colour_is(track, 51)) << c.what;
		const sld_draw* fill = find(ds, k_sld_fill);
		if (c.fill_right < 0)
		{
			EXPECT_EQ(fill, nullptr) << c.what;
		}
		else
		{
			ASSERT_NE(fill, nullptr) << c.what;
			EXPECT_EQ(fill->box, (sld_box{108, 110, c.fill_right, 119})) << c.what;
		}
		const sld_draw* handle = find(ds, k_sld_handle);
		ASSERT_NE(handle, nullptr) << c.what;
		EXPECT_TRUE(colour_is(handle, c.handle_color)) << c.what;
		// Track, fill, handle: in that order.
		EXPECT_EQ(&ds.back(), handle) << c.what;
	}

	// Equal limits: no handle; at the ends the handle is clipped to the track and centred there.
	p.enabled = true;
	p.hi = 100;
	p.lo = p.hi = 3;
	EXPECT_EQ(find(draws(*s), k_sld_handle), nullptr);
	// Nor a fill for a value off those limits, where the handle's rest would leave a stub.
	p.value = 50;
	gui_slider flush(7, &p, k_sld_handle, k_sld_track, "", k_sld_fill, "", k_sld_ring, false, 100.0f, 0.0f, false,
		nullptr, false);
	flush.set_bounds(100, 100, 300, 130);
	const auto equal = draws(flush);
	EXPECT_NE(find(equal, k_sld_track), nullptr);
	EXPECT_EQ(find(equal, k_sld_fill), nullptr);
	EXPECT_EQ(find(equal, k_sld_handle), nullptr);
	p.lo = 0, p.hi = 100, p.value = 0;
	const auto at_min = draws(*s);
	const sld_draw* handle = find(at_min, k_sld_handle);
	ASSERT_NE(handle, nullptr);
	// 104..120 x 106..122: the handle image is a plain texture, without a sheet's padding.
	EXPECT_EQ(handle->box, (sld_box{104, 106, 120, 122}));
}

TEST_F(SliderTest, VerticalFillUnnamedImagesAndATrackNoLongerThanTheHandle)
{
	sld_provider p;
	// Vertical: track 8..32 x 8..92; at 50 the handle runs 42..58 and the fill ends at its middle.
	gui_slider v(7, &p, k_sld_handle, k_sld_track, "", k_sld_fill, "", "", true, 50.0f, 0.5f, false, nullptr, false);
	v.set_bounds(0, 0, 40, 100);
	const auto ds = draws(v);
	const sld_draw* fill = find(ds, k_sld_fill);
	ASSERT_NE(fill, nullptr);
	EXPECT_EQ(fill->box, (sld_box{8, 8, 32, 50}));
	EXPECT_EQ(v.click_drag(20, 90, 0), gui_ate_it) << "a drag without a press is taken and ignored";
	EXPECT_EQ(p.take(), "");

	// Unnamed images measure 0 and draw nothing.
	gui_slider bare(7, &p, "", "", "", "", "", "", false, 30.0f, 0.5f, false, nullptr, false);
	bare.set_bounds(100, 100, 300, 130);
	int w = 0, h = 0;
	bare.minimum_width(w);
	bare.minimum_height(100, h);
	EXPECT_EQ(w, 30);
	EXPECT_EQ(h, 0);
	EXPECT_TRUE(draws(bare).empty());

	// Without overhang a track as long as the handle leaves the handle no travel: a drag sets the
	// middle of the limits.
	gui_slider tight(7, &p, k_sld_handle, k_sld_track, "", "", "", "", false, 16.0f, 0.0f, false, nullptr, false);
	tight.set_bounds(100, 100, 116, 130);
	p.value = 10;
	ASSERT_EQ(tight.click_down(108, 114, 0, 1), gui_ate_it);
	tight.click_drag(112, 114, 0);
	tight.click_up(112, 114, 0);
	EXPECT_EQ(p.take(), "begin 7, set 50.00, end 7");
}

TEST_F(SliderTest, CursorAndOwnership)
{
	sld_provider p;
	auto s = slider(p);
	auto cursor = static_cast<mouse_cursor_type>(0);
	mouse_at(200, 114);
	EXPECT_EQ(s->cursor_adjust(208.9f, 118.5f, &cursor), gui_ate_it);  // edges count, after truncation
	EXPECT_EQ((int)cursor, 19);
	EXPECT_EQ(s->cursor_adjust(150, 114, &cursor), gui_pass_it_up);
	p.enabled = false;
	EXPECT_EQ(s->cursor_adjust(200, 114, &cursor), gui_pass_it_up);
	mouse_at(-1000, -1000);
	p.enabled = true;
	EXPECT_EQ(s->cursor_adjust(200, 114, &cursor), gui_pass_it_up);

	{
		gui_slider owner(1, new sld_owned_provider, k_sld_handle, k_sld_track, "", "", "", "", false, 10, 0.5f, false,
			nullptr, true);
		EXPECT_EQ(sld_owned_provider::s_alive, 1);
	}
	EXPECT_EQ(sld_owned_provider::s_alive, 0);
}

TEST_F(SliderTest, GraphSlider)
{
	sld_provider p, centre;
	gui_graph_slider g(4, &p, k_sld_graph_track, k_sld_fill, nullptr, &centre);
	g.set_bounds(100, 100, 300, 109);  // centre 200; the fill image is 24 wide
	int w = 0, h = 0;
	g.minimum_width(w);
	g.minimum_height(0, h);
	EXPECT_EQ(w, 24);
	EXPECT_EQ(h, 9);
	struct graph_case
	{
		const char* what;
		float lo, hi, value;
		bool centred;
		int left, right;
	};
	const graph_case cases[] = {
		{"at the minimum: the fixed piece", 0, 100, 0, false, 100, 124},
		{"half", 0, 100, 50, false, 100, 200},
		{"over the maximum", 0, 100, 150, false, 100, 300},
		{"NaN", 0, 100, k_sld_nan, false, 100, 124},
		{"equal limits: the middle", 5, 5, 5, false, 100, 200},
		{"centred at the minimum", 0, 100, 0, true, 100, 212},
		{"centred at a quarter", 0, 100, 25, true, 150, 212},
		{"centred at the maximum", 0, 100, 100, true, 188, 300},
		{"centred at the centre", 0, 100, 50, true, 188, 212},
		{"centred, NaN", 0, 100, k_sld_nan, true, 188, 212},
		{"centred, infinite", 0, 100, k_sld_inf, true, 188, 300},
	};
	for (const graph_case& c : cases)
	{
		p.lo = c.lo, p.hi = c.hi, p.value = c.value;
		centre.value = c.centred ? 1.0f : 0.0f;
		int l = 0, r = 0;
		g.get_fill_span(&l, &r);
		EXPECT_EQ(l, c.left) << c.what;
		EXPECT_EQ(r, c.right) << c.what;
	}
	// Drawn: the track over the bounds, the fill over its span.
	p.lo = 0, p.hi = 100, p.value = 50;
	centre.value = 0;
	const auto ds = draws(g);
	ASSERT_EQ(ds.size(), 2u);
	EXPECT_EQ(ds[0].image, k_sld_graph_track);
	EXPECT_EQ(ds[0].box, (sld_box{100, 100, 300, 109}));
	EXPECT_EQ(ds[1].image, k_sld_fill);
	EXPECT_EQ(ds[1].box, (sld_box{100, 100, 200, 109}));
	// Without a centre provider the bar always fills from the start.
	gui_graph_slider plain(4, &p, k_sld_graph_track, k_sld_fill, nullptr, nullptr);
	plain.set_bounds(100, 100, 300, 109);
	int l = 0, r = 0;
	plain.get_fill_span(&l, &r);
	EXPECT_EQ(l, 100);
	EXPECT_EQ(r, 200);
}

TEST(SliderClampedInt, NaNAndInfinities)
{
	const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
	struct int_case
	{
		double v, lo, hi;
		int out;
	};
	const int_case cases[] = {
		{5.7, 0, 10, 5}, {-3, 0, 10, 0}, {30, 0, 10, 10}, {nan, 2, 10, 2}, {inf, 2, 10, 10}, {nan, nan, 10, 0},
		{1e20, -inf, inf, 2147483647}, {-1e20, -inf, inf, -2147483647 - 1},
	};
	for (const int_case& c : cases)
		EXPECT_EQ(gui_slider_clamped_int(c.v, c.lo, c.hi), c.out) << c.v << " " << c.lo << " " << c.hi;
}

} // namespace
