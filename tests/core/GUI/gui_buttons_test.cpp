// Buttons: the phase choice, skin rows, click protocol and provider calls as pure logic; label
// layout, sizes, provider text, breadcrumb colours and focus rings on the recording device; the
// swipe detector on a settable clock, the gesture-safety rule, the rocker and the image radio.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_gesture_recognizer.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/ytim_state.h"
#include "core/ui/mnw.h"
#include "core/ui/wmgr.h"
#include "kit/alerts.h"
#include "kit/drawing_state.h"
#include "kit/drawn_vertices.h"
#include "kit/gfx_fake.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {

// Answers every provider a button may hold from plain fields and logs what the buttons change.
struct btn_rec_provider : gui_controls_provider, gui_command_provider, gui_radio_button_provider, gui_text_provider
{
	float value = 0;
	bool enabled = true;
	int selected = -1;
	std::string text;
	int subscriptions = 0;
	std::vector<std::string> log;

	void get_control_limits(int, float& lo, float& hi) override { lo = 0, hi = 1; }
	float get_control_value(int) override { return value; }
	void set_control_value(int id, float v) override
	{
		value = v;
		log.push_back("set " + std::to_string(id) + " " + std::to_string((int)v));
	}
	bool is_control_enabled(int) override { return enabled; }
	void begin_control_edit(int id) override { log.push_back("begin " + std::to_string(id)); }
	void end_control_edit(int id) override { log.push_back("end " + std::to_string(id)); }
	float get_control_detent_spacing(int) override { return 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int, UTL_listener*, long, long) override {}
	void btn_command_received(int id) override { log.push_back("cmd " + std::to_string(id)); }
	bool is_cmnd_btn_enabled(int) override { return enabled; }
	bool is_rad_btn_enabled(int, int) override { return enabled; }
	void set_selected_rad_btn(int group, int id) override
	{
		selected = id;
		log.push_back("select " + std::to_string(group) + " " + std::to_string(id));
	}
	int get_selected_rad_btn(int) override { return selected; }
	void get_text(int, std::string& out) override { out = text; }
	bool set_text(int, const std::string& t) override
	{
		text = t;
		return true;
	}
	bool can_edit(int) override { return false; }
	void text_subscribe(int, UTL_listener*, long, long) override { ++subscriptions; }

	std::string take()
	{
		std::string s;
		for (const std::string& l : log)
			s += (s.empty() ? "" : ", ") + l;
		log.clear();
		return s;
	}
};

// A fresh copy each time: a style caches its font, and the fixture frees the fonts.
gui_font_style_info btn_style()
{
	return gui_font_style_info(5, 51);
}

// The mouse position and the frame clock are globals: put them back after each test.
class ButtonLogic : public skv_test::gui_test
{
protected:
	ytim_state clock;
	float old_mx = mnw.mx, old_my = mnw.my;
	void SetUp() override
	{
		gui_test::SetUp();
		ytim_set_clock(&clock);
	}
	void TearDown() override
	{
		ytim_set_clock(nullptr);
		mnw.mx = old_mx;
		mnw.my = old_my;
		gui_test::TearDown();
	}
	static void mouse_at(float x, float y)
	{
		mnw.mx = x;
		mnw.my = y;
	}
};

TEST_F(ButtonLogic, PhaseTable)
{
	struct phase_case
	{
		bool enabled, on, pressed, hovered, hover_flag;
		button_state_t phase;
	};
	const phase_case cases[] = {
		{true, false, false, false, true, button_normal},
		{true, false, false, true, true, button_hovered},
		{true, false, false, true, false, button_normal},
		{true, false, true, true, true, button_pressed},
		{true, true, false, true, true, button_on},
		{true, true, true, false, false, button_on_pressed},
		{false, false, true, true, true, button_disabled},
		{false, true, true, true, true, button_disabled_on},
	};
	for (const phase_case& c : cases)
		EXPECT_EQ(gui_button_phase(c.enabled, c.on, c.pressed, c.hovered, c.hover_flag), c.phase)
			<< c.enabled << c.on << c.pressed << c.hovered << c.hover_flag;

	// Hover is half-open over the visible bounds; a press includes both edges.
	btn_rec_provider p;
	gui_radio_button r(nullptr, "", "", 3, 7, false, &p, btn_style(), false, true);
	r.set_bounds(0, 0, 100, 40);
	mouse_at(99, 39);
	EXPECT_EQ(r.get_state_now(), button_hovered);
	EXPECT_TRUE(r.is_hovered());
	mouse_at(100, 20);
	EXPECT_EQ(r.get_state_now(), button_normal);
	EXPECT_FALSE(r.is_hovered());
	r.click_down(100, 40, 0, 1);
	EXPECT_TRUE(r.is_pressed());
	EXPECT_EQ(r.get_state_now(), button_pressed);
	r.click_up(100, 40, 0);
	EXPECT_EQ(p.take(), "select 3 7");
	EXPECT_EQ(r.get_state_now(), button_on);
	// Hidden: not hovered.
	mouse_at(50, 20);
	p.selected = -1;
	r.set_opacity(0);
	EXPECT_EQ(r.get_state_now(), button_normal);
}

TEST_F(ButtonLogic, PhaseLabelWithItsOwnStyle)
{
	btn_rec_provider p;
	gui_toggle_button t(nullptr, "", "", 1, false, true, &p, btn_style(), 0);
	t.reval_repack(gui_repack_all);
	const gui_font_style_info bold(6, 22);
	EXPECT_TRUE(t.set_phase_label(button_pressed, "Go", bold));
	EXPECT_EQ(t.get_phase_label(button_pressed), "Go");
	EXPECT_EQ(t.get_phase_style(button_pressed).main_font, 6);
	EXPECT_EQ(t.get_phase_style(button_pressed).color1, 22);
	EXPECT_EQ(t.get_phase_style(button_normal).main_font, 5) << "one phase only";
	EXPECT_NE(t.get_repack_bits() & (gui_repack_min_width | gui_repack_min_height), 0) << "a changed label marks the sizes stale";
	t.reval_repack(gui_repack_all);
	EXPECT_FALSE(t.set_phase_label(button_pressed, "Go", bold));
	EXPECT_EQ(t.get_repack_bits() & (gui_repack_min_width | gui_repack_min_height), 0);
	EXPECT_TRUE(t.set_phase_label(button_pressed, "Go", btn_style())) << "the style alone changed";
}

TEST_F(ButtonLogic, MouseInBoxIsHalfOpenInEveryForm)
{
	const int ib[4] = {10, 20, 30, 40};
	const float fb[4] = {10.5f, 20, 30.5f, 40};
	struct
	{
		float x, y;
		bool in_int, in_float;
	} cases[] = {
		{10, 20, true, false}, {10.5f, 20, true, true}, {29.9f, 39.9f, true, true}, {30, 30, false, true},
		{30.5f, 30, false, false}, {20, 40, false, false}, {20, 19.9f, false, false},
	};
	const Bbox2 db{10.5, 20, 30.5, 40};
	for (const auto& c : cases)
	{
		mouse_at(c.x, c.y);
		EXPECT_EQ(gui_is_mouse_in_box(ib), c.in_int) << c.x << ", " << c.y;
		EXPECT_EQ(gui_is_mouse_in_box(fb), c.in_float) << c.x << ", " << c.y;
		EXPECT_EQ(gui_is_mouse_in_box(db), c.in_float) << c.x << ", " << c.y;
	}
}

TEST_F(ButtonLogic, SkinRowsPerClass)
{
	btn_rec_provider p;
	struct row_case
	{
		const char* what;
		std::unique_ptr<gui_basic_button> b;
		int rows;
		int pics[7];  // by phase: normal, pressed, hovered, on, on pressed, disabled, disabled on
	};
	auto act = [&](bool d, bool h) {
		return std::make_unique<gui_action_button>(nullptr, "", "", 1, d, false, &p, btn_style(), 0, h, 0);
	};
	auto rad = [&](bool d, bool h) {
		return std::make_unique<gui_radio_button>(nullptr, "", "", 1, 2, false, &p, btn_style(), d, h);
	};
	auto tog = [&](bool d) {
		return std::make_unique<gui_toggle_button>(nullptr, "", "", 1, d, false, &p, btn_style(), 0);
	};
	auto mom = [&](bool d) { return std::make_unique<gui_momentary_button>(nullptr, "", "", 1, d, false, &p, btn_style()); };
	row_case cases[] = {
		{"action D H", act(true, true), 4, {1, 2, 3, 0, 0, 0, 0}},
		{"action D", act(true, false), 3, {1, 2, 0, 0, 0, 0, 0}},
		{"action H", act(false, true), 3, {0, 1, 2, 0, 0, 0, 0}},
		{"action", act(false, false), 2, {0, 1, 0, 0, 0, 0, 0}},
		{"momentary D", mom(true), 3, {1, 2, 0, 0, 0, 0, 0}},
		{"momentary", mom(false), 2, {0, 0, 0, 0, 1, 0, 0}},
		{"toggle D", tog(true), 6, {2, 3, 0, 4, 5, 0, 1}},
		{"toggle", tog(false), 4, {0, 1, 0, 2, 3, 0, 0}},
		{"radio D H", rad(true, true), 7, {2, 3, 4, 5, 6, 0, 1}},
		{"radio D", rad(true, false), 6, {2, 3, 0, 4, 5, 0, 1}},
		{"radio H", rad(false, true), 5, {0, 1, 2, 3, 4, 0, 0}},
		{"radio", rad(false, false), 4, {0, 1, 0, 2, 3, 0, 0}},
	};
	for (const row_case& c : cases)
	{
		EXPECT_EQ(c.b->get_skin_rows(), c.rows) << c.what;
		for (int ph = 0; ph < k_button_phases; ++ph)
			EXPECT_EQ(c.b->get_phase_pic(button_state_t(ph)), c.pics[ph]) << c.what << " phase " << ph;
	}

	// An action button with D but without H never reaches its last row, even hovered.
	gui_basic_button& a = *cases[1].b;
	a.set_bounds(0, 0, 100, 40);
	mouse_at(5, 5);
	EXPECT_EQ(a.get_phase_pic(a.get_state_now()), 1);
	// A toggle without disabled pictures shows its off picture when disabled, even when on.
	gui_basic_button& t = *cases[7].b;
	p.enabled = false;
	p.value = 1;
	EXPECT_EQ(t.get_state_now(), button_disabled_on);
	EXPECT_EQ(t.get_phase_pic(t.get_state_now()), 0);
}

TEST_F(ButtonLogic, ProviderCallsPerClass)
{
	// Without a skin the clickable bounds are 0..10 on both axes of the widget.
	btn_rec_provider p;
	auto click = [](gui_basic_button& b, float x, float y) {
		b.set_bounds(0, 0, 100, 40);
		EXPECT_EQ(b.click_down(x, y, 0, 1), gui_ate_it);
		b.click_up(x, y, 0);
	};

	gui_action_button action(nullptr, "", "", 7, false, false, &p, btn_style(), 0, false, 0);
	click(action, 5, 5);
	EXPECT_EQ(p.take(), "cmd 7");
	EXPECT_EQ(action.is_on(), 0);

	// A toggle flips the value tested for exactly 0: 0.5 shows off, yet a click sets 0.
	gui_toggle_button toggle(nullptr, "", "", 7, false, false, &p, btn_style(), 0);
	struct flip_case
	{
		float from;
		const char* calls;
	};
	for (const flip_case& c : {flip_case{0.5f, "begin 7, set 7 0, end 7"}, flip_case{0.0f, "begin 7, set 7 1, end 7"},
			 flip_case{1.0f, "begin 7, set 7 0, end 7"}})
	{
		p.value = c.from;
		EXPECT_EQ(toggle.is_on() != 0, c.from >= 1.0f);
		click(toggle, 50, 20);  // the whole widget is clickable
		EXPECT_EQ(p.take(), c.calls) << c.from;
	}

	// A landed press begins an edit; the action and the end of every press each end it, so a
	// release inside ends it twice and a press that missed still ends it once.
	gui_momentary_button mom(nullptr, "", "", 7, false, false, &p, btn_style());
	click(mom, 5, 5);
	EXPECT_EQ(p.take(), "begin 7, end 7, end 7");
	click(mom, 50, 30);
	EXPECT_EQ(p.take(), "end 7");
	mom.click_down(5, 5, 0, 1);
	mom.click_cancel(0);
	EXPECT_EQ(p.take(), "begin 7, end 7");
	mom.click_down(5, 5, 0, 1);
	mom.will_lose_focus();
	mom.click_up(5, 5, 0);
	EXPECT_EQ(p.take(), "begin 7, end 7, end 7, end 7");
	p.value = 1.9f;
	EXPECT_EQ(mom.is_on(), 1);
	p.value = 0.9f;
	EXPECT_EQ(mom.is_on(), 0);

	// Radio: on when the group's selection is its id; a re-click selects it again.
	gui_radio_button radio(nullptr, "", "", 3, 7, false, &p, btn_style(), false, false);
	p.selected = 7;
	EXPECT_EQ(radio.is_on(), 1);
	click(radio, 90, 30);
	EXPECT_EQ(p.take(), "select 3 7");
	p.selected = 4;
	EXPECT_EQ(radio.is_on(), 0);

	// Disabled buttons do nothing on release.
	p.enabled = false;
	click(action, 5, 5);
	click(toggle, 5, 5);
	click(radio, 5, 5);
	EXPECT_EQ(p.take(), "");
}

TEST_F(ButtonLogic, ClickProtocol)
{
	btn_rec_provider p;
	gui_momentary_button b(nullptr, "", "", 7, true, false, &p, btn_style());
	b.set_bounds(0, 0, 100, 40);  // clickable 0..10 x 0..10
	mouse_at(500, 500);

	// A press outside the clickable bounds is still eaten; its release inside acts.
	gui_action_button a(nullptr, "", "", 8, false, false, &p, btn_style(), 0, false, 0);
	a.set_bounds(0, 0, 100, 40);
	EXPECT_EQ(a.click_down(60, 30, 0, 1), gui_ate_it);
	EXPECT_FALSE(a.is_pressed());
	a.click_up(10, 10, 0);
	EXPECT_EQ(p.take(), "cmd 8");

	// Dragging out keeps the pressed phase; a release outside ends the press only.
	b.click_down(10, 0, 0, 1);
	EXPECT_EQ(b.click_drag(90, 35, 0), gui_ate_it);
	EXPECT_EQ(b.get_state_now(), button_pressed);
	b.click_up(11, 5, 0);
	EXPECT_EQ(p.take(), "begin 7, end 7");
	EXPECT_EQ(b.get_state_now(), button_normal);

	// Disabled while held: phase 5 or 6, and no action on release.
	p.enabled = false;
	a.click_down(5, 5, 0, 1);
	EXPECT_EQ(a.get_state_now(), button_disabled);
	a.click_up(5, 5, 0);
	EXPECT_EQ(p.take(), "");
	p.value = 1;
	b.click_down(5, 5, 0, 1);
	EXPECT_EQ(b.get_state_now(), button_disabled_on);
	b.click_up(5, 5, 0);
	EXPECT_EQ(p.take(), "begin 7, end 7");  // the hooks still bracket the press

	// Only an enabled button takes the keyboard focus, and no pad button moves it.
	EXPECT_FALSE(a.can_take_focus());
	EXPECT_FALSE(a.handle_controller_input(controller_button(1), 8));
	p.enabled = true;
	EXPECT_TRUE(a.can_take_focus());
	p.enabled = false;

	// The cursor: a button only when enabled and over the clickable bounds.
	mouse_at(9, 9);
	auto cursor = static_cast<mouse_cursor_type>(0);
	EXPECT_EQ(a.cursor_adjust(9, 9, &cursor), gui_pass_it_up);
	p.enabled = true;
	EXPECT_EQ(a.cursor_adjust(9, 9, &cursor), gui_ate_it);
	EXPECT_EQ((int)cursor, 18);
	mouse_at(10, 5);  // on the edge: a click counts there, hover does not
	cursor = static_cast<mouse_cursor_type>(0);
	EXPECT_EQ(a.cursor_adjust(10, 5, &cursor), gui_pass_it_up);
	EXPECT_EQ((int)cursor, 0);
}

TEST_F(ButtonLogic, DetectorFeedAndGestureSafety)
{
	// The button feeds its detector on the frame clock: a quick 16 px move decides, the release
	// clears it.
	btn_rec_provider p;
	gui_action_button a(nullptr, "", "", 8, false, false, &p, btn_style(), 0, false, 0);
	a.set_bounds(0, 0, 100, 40);
	clock.real_time = clock.sim_time = 5.0;
	a.click_down(5, 5, 0, 1);
	clock.real_time = clock.sim_time = 5.05;
	a.click_drag(5, 15, 0);
	EXPECT_FALSE(a.get_swipe_detector().is_decided());
	a.click_drag(21, 5, 0);
	EXPECT_TRUE(a.get_swipe_detector().is_decided());
	EXPECT_TRUE(a.get_swipe_detector().is_a_h_swipe(true));
	a.click_up(21, 5, 0);
	EXPECT_FALSE(a.get_swipe_detector().is_decided());
	a.click_down(5, 5, 0, 1);
	clock.real_time = clock.sim_time = 5.3;
	a.click_drag(5, 11, 0);
	EXPECT_TRUE(a.get_swipe_detector().is_a_v_swipe(true));
	a.click_cancel(0);
	EXPECT_FALSE(a.get_swipe_detector().is_decided());

	// Buttons let only their own recognizers start; the rocker lets through gestures across it.
	gui_swipe_rocker h_rocker(nullptr, "", 9, 1, 2, &p, false);
	gui_swipe_rocker v_rocker(nullptr, "", 9, 1, 2, &p, true);
	gui_widget other(nullptr, 0);
	struct btn_recognizer : gui_gesture_helper
	{
		btn_recognizer(gui_widget* w, gesture_type_t type, int flags) : gui_gesture_helper(1, type, false, w, "probe")
		{
			m_direction_flags = flags;
		}
	};
	btn_recognizer own(&a, gesture_drag, 0), elsewhere(&other, gesture_drag, 1);
	EXPECT_TRUE(a.gesture_can_begin(&own));
	EXPECT_FALSE(a.gesture_can_begin(&elsewhere));
	EXPECT_FALSE(h_rocker.gesture_can_begin(&elsewhere));
	EXPECT_TRUE(v_rocker.gesture_can_begin(&elsewhere));
}

TEST_F(ButtonLogic, RockerAndImageRadio)
{
	btn_rec_provider p;
	struct rocker_case
	{
		bool vertical;
		float press_x, press_y, release_x, release_y;
		const char* calls;
	};
	// Bounds 100..200 x 100..140.
	const rocker_case cases[] = {
		{false, 150, 120, 201, 120, "cmd 1"},
		{false, 190, 120, 205, 120, ""},  // past the end, but not 20 px from the press
		{false, 150, 120, 99, 120, "cmd 2"},
		{false, 110, 120, 199, 139, ""},  // inside, however far it went
		{true, 150, 120, 150, 141, "cmd 1"},
		{true, 150, 120, 150, 99, "cmd 2"},
		{true, 150, 130, 400, 130, ""},
	};
	for (const rocker_case& c : cases)
	{
		gui_swipe_rocker r(nullptr, "", 9, 1, 2, &p, c.vertical);
		r.set_bounds(100, 100, 200, 140);
		EXPECT_EQ(r.click_down(c.press_x, c.press_y, 0, 1), gui_ate_it);
		EXPECT_TRUE(r.is_tracking());
		r.click_drag(1000, 1000, 0);
		r.click_up(c.release_x, c.release_y, 0);
		EXPECT_FALSE(r.is_tracking());
		EXPECT_EQ(p.take(), c.calls) << c.vertical << " " << c.release_x << "," << c.release_y;
	}

	int selection = 0;
	gui_image_radio_button ir(nullptr, "", 51, 4, &selection, "", 0, 0, 64, 32);
	int w = 0, h = 0;
	ir.minimum_width(w);
	ir.minimum_height(100, h);
	EXPECT_EQ(w, 32);
	EXPECT_EQ(h, 16);
	// The dispatcher cancels its press after more than 5 px of vertical travel.
	EXPECT_EQ(ir.get_flags() & gui_wf_cancel_on_v_drag, gui_wf_cancel_on_v_drag);
	ir.set_bounds(0, 0, 32, 16);
	ir.click_down(32, 16, 0, 1);
	EXPECT_TRUE(ir.is_pressed());
	ir.click_cancel(0);
	EXPECT_FALSE(ir.is_pressed());
	EXPECT_EQ(selection, 0);
	ir.click_down(5, 5, 0, 1);
	ir.click_drag(40, 5, 0);
	EXPECT_FALSE(ir.is_pressed());
	ir.click_up(33, 5, 0);
	EXPECT_EQ(selection, 0);
	ir.click_down(5, 5, 0, 1);
	ir.click_up(32, 0, 0);
	EXPECT_EQ(selection, 4);
}



// The recording device with the 2D states and a draw context; text runs are caught at the flush.
class ButtonDrawing : public skv_test::gui_recorded<ButtonLogic>
{
protected:

	struct text_run
	{
		float x, y;
		just_t just;
		colr_enum color;
		float alpha;
		std::string text;
	};
	std::vector<text_run> runs;

	void SetUp() override
	{
		gui_recorded::SetUp();
		OGL_draw_context::set_flush_text_hook(
			[this](int layer, const OGL_draw_context::font_choice_t& f, const OGL_draw_context::font_call_t& c) {
				if (layer == 1)
					runs.push_back({c.x, c.y, c.just, f.color, f.alpha, c.text});
			});
	}
	void TearDown() override
	{
		OGL_draw_context::set_flush_text_hook(nullptr);
		gui_recorded::TearDown();
	}

	// Draws and returns the text runs of that draw.
	std::vector<text_run> draw_runs(gui_widget& w)
	{
		runs.clear();
		w.draw(&dc, nullptr, nullptr);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		return runs;
	}

};

using btn_box = std::array<int, 4>;

TEST_F(ButtonDrawing, ClickableBoundsFollowTheDrawnSkin)
{
	btn_rec_provider p;
	// 24 x 24 cells with a 7 px padded border, centred in the widget.
	gui_action_button a(nullptr, "button_minor_disableable.png", "", 8, true, false, &p, btn_style(), 0, true, 0);
	a.set_bounds(0, 0, 200, 100);
	btn_box bg, click;
	a.get_background_bounds(bg.data());
	a.get_clickable_bounds(click.data());
	EXPECT_EQ(bg, (btn_box{81, 31, 119, 69}));
	EXPECT_EQ(click, (btn_box{71, 21, 129, 79}));
	mouse_at(500, 500);
	a.click_down(129, 79, 0, 1);  // the edges count for a click
	EXPECT_TRUE(a.is_pressed());
	a.click_up(150, 50, 0);
	EXPECT_EQ(p.take(), "");
	a.click_down(60, 50, 0, 1);  // eaten though it missed
	EXPECT_FALSE(a.is_pressed());
	a.click_up(71, 21, 0);
	EXPECT_EQ(p.take(), "cmd 8");

	// A stretched radio is clickable over its box + 10, a natural-size one over the whole widget.
	gui_radio_button stretched(nullptr, "dg_radiobutton.png", "", 3, 5, true, &p, btn_style(), true, false);
	gui_radio_button natural(nullptr, "dg_radiobutton.png", "", 3, 6, false, &p, btn_style(), true, false);
	stretched.set_bounds(0, 0, 200, 20);
	natural.set_bounds(0, 0, 200, 20);
	stretched.get_clickable_bounds(click.data());
	EXPECT_EQ(click, (btn_box{0, 0, 200, 20}));  // stretched over the whole widget
	stretched.set_icon_padding(4);  // natural width at the left, as a labelled radio is
	stretched.get_clickable_bounds(click.data());
	EXPECT_EQ(click, (btn_box{0, 0, 28, 20}));
	natural.get_clickable_bounds(click.data());
	EXPECT_EQ(click, (btn_box{0, 0, 200, 20}));
	natural.set_icon_padding(4);
	natural.get_textured_bounds(bg.data());
	EXPECT_EQ(bg, (btn_box{0, 1, 18, 19}));
	natural.get_clickable_bounds(click.data());
	EXPECT_EQ(click, (btn_box{0, 0, 200, 20}));
	natural.click_down(190, 10, 0, 1);
	natural.click_up(190, 10, 0);
	EXPECT_EQ(p.take(), "select 3 6");

	// Skin and icon: the textured bounds are their union; an icon alone is all there is.
	// A 36 x 36 skin cell and a 32 x 64 icon, both centred in 200 x 100.
	gui_action_button both(nullptr, "button_toggle_ios_style.png", "", 8, false, false, &p, btn_style(), 0, false, 0);
	both.set_bounds(0, 0, 200, 100);
	both.set_all_icon("palette.png", 1, 0, 51);
	btn_box icon;
	both.get_background_bounds(bg.data());
	both.get_icon_bounds(icon.data());
	EXPECT_EQ(bg, (btn_box{82, 32, 118, 68}));
	EXPECT_EQ(icon, (btn_box{84, 18, 116, 82}));
	both.get_textured_bounds(bg.data());
	EXPECT_EQ(bg, (btn_box{82, 18, 118, 82}));
	gui_action_button icon_only(nullptr, "", "", 8, false, false, &p, btn_style(), 0, false, 0);
	icon_only.set_bounds(0, 0, 200, 100);
	icon_only.set_all_icon("palette.png", 1, 0, 51);
	icon_only.get_textured_bounds(bg.data());
	EXPECT_EQ(bg, (btn_box{84, 18, 116, 82}));
}

TEST_F(ButtonDrawing, LabelLayout)
{
	btn_rec_provider p;
	gui_action_button a(nullptr, "", "", 8, false, false, &p, btn_style(), 0, false, 0);
	OGL_font* font = btn_style().get_main_font();
	ASSERT_TRUE(font);
	a.set_all_label("First\nSecond");
	const float mh = font->get_minimum_height_for_aligned_text();
	std::vector<text_run> r;
	// Two lines in boxes of H / 2, the first on top; one more pixel up when the heights' parity differ.
	for (int height : {100, 101})
	{
		a.set_bounds(0, 0, 200, height);
		r = draw_runs(a);
		ASSERT_EQ(r.size(), 2u);
		EXPECT_EQ(r[0].text, "First");
		EXPECT_EQ(r[1].text, "Second");
		const float H = 2 * mh, half = (float(height) - H) * 0.5f;
		const float shift = (height & 1) != ((int)std::floor(mh) & 1) ? 1.0f : 0.0f;
		EXPECT_FLOAT_EQ(r[0].y, font->aligned_y_for_box(half + mh + shift, float(height) - half + shift)) << height;
		EXPECT_FLOAT_EQ(r[1].y, font->aligned_y_for_box(half + shift, float(height) - half - mh + shift)) << height;
		EXPECT_GT(r[0].y, r[1].y);
		EXPECT_EQ(r[0].x, 100.0f);
		EXPECT_EQ(r[0].alpha, 1.0f);
	}
	// Left and right alignment keep the label margin from their edge.
	a.set_width_minima(0, 7);
	for (just_t just : {0, 2})
	{
		a.set_label_align(just);
		r = draw_runs(a);
		ASSERT_EQ(r.size(), 2u);
		EXPECT_EQ(r[0].x, just == 0 ? 7.0f : 193.0f);
		EXPECT_EQ(r[0].just, just);
	}
	a.set_label_align(1);
	a.set_width_minima(0, 0);
	// Disabled: half the alpha.
	p.enabled = false;
	r = draw_runs(a);
	ASSERT_EQ(r.size(), 2u);
	EXPECT_FLOAT_EQ(r[0].alpha, 0.5f);
	p.enabled = true;
	// No label, no text.
	a.set_all_label("");
	EXPECT_TRUE(draw_runs(a).empty());

	// Icon padding: the label starts at left + skin width + padding, left-justified.
	gui_toggle_button t(nullptr, "dg_checkbox.png", "", 9, true, false, &p, btn_style(), 0);
	t.set_all_label("Remember me");
	t.set_label_align(2);
	t.set_icon_padding(6);
	t.set_bounds(10, 0, 210, 30);
	r = draw_runs(t);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].x, 10.0f + 18 + 6);
	EXPECT_EQ(r[0].just, 0);

	// Minimum width: max(width minimum, max(A, T + 2 x margin)); with icon padding T + A + padding.
	const int T = (int)std::ceil(font->measure_string("Remember me"));
	int w = 0;
	t.minimum_width(w);
	EXPECT_EQ(w, T + 18 + 6);
	t.set_icon_padding(0);
	t.set_width_minima(0, 5);
	t.minimum_width(w);
	EXPECT_EQ(w, T + 10);
	t.set_width_minima(T + 50, 5);
	t.minimum_width(w);
	EXPECT_EQ(w, T + 50);
	t.set_width_minima(0, 0);
	t.set_all_label("");
	t.minimum_width(w);
	EXPECT_EQ(w, 18);
	t.ignore_asset_width_in_size_calculations();
	t.minimum_width(w);
	EXPECT_EQ(w, 0);
}

TEST_F(ButtonDrawing, MinimumHeights)
{
	btn_rec_provider p;
	OGL_font* font = btn_style().get_main_font();
	ASSERT_TRUE(font);
	const int line = (int)(font->get_minimum_height_for_aligned_text() + 0.5f);
	struct height_case
	{
		const char* skin;
		int rows;
		gui_aspect_control_t aspect;
		const char* label;
		int height_min, width, expect;
	};
	const height_case cases[] = {
		{"dg_checkbox.png", 6, 0, "", 0, 100, 18},
		{"dg_checkbox.png", 6, 0, "", 30, 100, 30},
		{"dg_checkbox.png", 6, 0, "a\nb\nc", 0, 100, std::max(18, (int)(3 * font->get_minimum_height_for_aligned_text() + 0.5f))},
		{"dg_checkbox.png", 6, 1, "a\nb\nc", 0, 36, 36},
		{"dg_checkbox.png", 6, 1, "", 50, 36, 50},
		{"no_such_skin.png", 6, 1, "", 12, 36, 12},
		{"no_such_skin.png", 6, 0, "", 0, 36, 0},
		// No skin at all: the labels alone.
		{"", 6, 0, "", 0, 100, 0},
		{"", 6, 0, "a", 0, 100, line},
	};
	skv_test::recorded_alerts alerts;
	for (const height_case& c : cases)
	{
		gui_action_button a(nullptr, c.skin, "", 1, false, true, &p, btn_style(), c.aspect, false, 0);
		a.reset_image_stack(c.rows, std::array<int, 7>{}.data(), 0);
		a.set_all_label(c.label);
		a.set_height_minima(c.height_min);
		int h = -1;
		a.minimum_height(c.width, h);
		EXPECT_EQ(h, c.expect) << c.skin << " aspect " << c.aspect << " '" << c.label << "'";
	}
	// A missing skin is reported once and sizes as 0 in width too.
	gui_action_button missing(nullptr, "no_such_skin.png", "", 1, false, false, &p, btn_style(), 0, false, 0);
	int w = -1;
	missing.minimum_width(w);
	EXPECT_EQ(w, 0);
	missing.set_bounds(0, 0, 50, 50);
	missing.draw(&dc, nullptr, nullptr);
	EXPECT_EQ(alerts.seen.size(), 1u);
	btn_box bg;
	missing.get_background_bounds(bg.data());
	EXPECT_EQ(bg, (btn_box{0, 0, 0, 0}));
}

TEST_F(ButtonDrawing, ProviderTextAndBreadcrumb)
{
	btn_rec_provider p;
	p.text = "Install";
	gui_toggle_button_dynamic_text t(nullptr, "", "", 4, false, false, &p, &p, btn_style());
	gui_action_button_dynamic_text a(nullptr, "", "", 5, false, false, &p, &p, btn_style(), 0, false);
	EXPECT_EQ(p.subscriptions, 2);
	t.set_bounds(0, 0, 200, 30);
	a.set_bounds(0, 0, 200, 30);
	int w = 0;
	t.get_minimum_width(w);
	a.get_minimum_width(w);
	ASSERT_EQ(draw_runs(t).size(), 1u);
	EXPECT_EQ(draw_runs(t)[0].text, "Install");

	p.text = "Update";
	t.ReceiveMessage(0, 0);
	a.ReceiveMessage(0, 0);
	for (gui_widget* b : {(gui_widget*)&t, (gui_widget*)&a})
		EXPECT_EQ(b->get_repack_bits() & (gui_repack_min_width | gui_repack_min_height),
			gui_repack_min_width | gui_repack_min_height);
	EXPECT_EQ(t.get_text(), "Update");
	EXPECT_EQ(a.debug_name(), "Update");
	EXPECT_EQ(draw_runs(t)[0].text, "Install");  // the toggle waits for the layout pass
	EXPECT_EQ(draw_runs(a)[0].text, "Update");   // the action button shows it at once
	t.get_minimum_width(w);
	EXPECT_EQ(draw_runs(t)[0].text, "Update");

	// Breadcrumb: 57 while it can be followed, 51 hovered; 51 and inert when its value is 0.
	p.text = "Home";
	p.value = 1;
	gui_breadcrumb crumb(3, &p, &p, &p);
	crumb.set_bounds(0, 0, 100, 20);
	mouse_at(500, 500);
	std::vector<text_run> r = draw_runs(crumb);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].text, "Home");
	EXPECT_EQ(r[0].color, 57);
	mouse_at(50, 10);
	EXPECT_EQ(draw_runs(crumb)[0].color, 51);
	mouse_at(500, 500);
	EXPECT_EQ(draw_runs(crumb)[0].color, 57);
	crumb.click_down(50, 10, 0, 1);
	crumb.click_up(50, 10, 0);
	EXPECT_EQ(p.take(), "cmd 3");
	p.value = 0;
	EXPECT_EQ(draw_runs(crumb)[0].color, 51);
	crumb.click_down(50, 10, 0, 1);
	crumb.click_up(50, 10, 0);
	EXPECT_EQ(p.take(), "");
}

TEST_F(ButtonDrawing, RockerAndImageRadioDrawTheirCells)
{
	btn_rec_provider p;
	// A 32 x 32 image: two rows of 16 for the rocker.
	gui_swipe_rocker rocker(nullptr, "scroll_btn_v.png", 9, 1, 2, &p, false);
	int w = 0, h = 0;
	rocker.minimum_width(w);
	rocker.minimum_height(100, h);
	EXPECT_EQ(w, 32);
	EXPECT_EQ(h, 16);
	rocker.set_bounds(0, 0, 32, 16);
	// Row 0 at rest, row 1 while tracking: the texture's other half.
	auto lowest_t = [&] {
		float lo = 1e9f;
		for (const skv_test::drawn_vertex& v : draw_vertices(rocker))
			lo = std::min(lo, v.t);
		return lo;
	};
	const float idle = lowest_t();
	rocker.click_down(10, 8, 0, 1);
	const float held = lowest_t();
	EXPECT_NEAR(held - idle, 0.5f, 0.05f);
	// A cancel ends the tracking and sends nothing.
	rocker.click_cancel(0);
	EXPECT_FALSE(rocker.is_tracking());
	EXPECT_NEAR(lowest_t(), idle, 1e-6f);
	EXPECT_EQ(p.take(), "");
	gui_swipe_rocker bare(nullptr, "", 9, 1, 2, &p, true);
	bare.minimum_width(w);
	bare.minimum_height(100, h);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(h, 0);
	// A missing image is reported with an alert once, then sized and drawn as nothing; the program goes on.
	{
		skv_test::recorded_alerts alerts;
		gui_swipe_rocker lost(nullptr, "no_such_rocker.png", 9, 1, 2, &p, false);
		gui_image_radio_button lost_radio(nullptr, "no_such_overlay.png", 30, 4, nullptr, "no_such_picture.png", 0,
			0, 16, 16);
		lost.set_bounds(0, 0, 32, 16);
		lost_radio.set_bounds(0, 0, 32, 16);
		EXPECT_TRUE(draw_vertices(lost).empty());
		EXPECT_TRUE(draw_vertices(lost).empty());
		EXPECT_TRUE(draw_vertices(lost_radio).empty());
		lost.minimum_width(w);
		EXPECT_EQ(w, 0);
		ASSERT_EQ(alerts.seen.size(), 2u) << "one alert per missing name";
		EXPECT_EQ(alerts.seen[0].text[1], "no_such_rocker.png");
		EXPECT_EQ(alerts.seen[1].text[1], "no_such_picture.png");
	}

	// The picture's region always; the overlay on top only while the button is the selection.
	int selection = 0;
	gui_image_radio_button ir(nullptr, "palette.png", 30, 4, &selection, "scroll_btn_v.png", 0, 0, 16, 16);
	ir.set_bounds(0, 0, 40, 40);
	auto draws_of = [&] {
		std::set<int> draws;
		for (const skv_test::drawn_vertex& v : draw_vertices(ir))
			draws.insert(v.draw);
		return draws.size();
	};
	const size_t unselected = draws_of();
	EXPECT_GE(unselected, 1u);
	selection = 4;
	EXPECT_EQ(draws_of(), unselected + 1);
}

TEST_F(ButtonDrawing, FocusRingsHugTheTexture)
{
	btn_rec_provider p;
	gui_toggle_button t(nullptr, "dg_checkbox.png", "focus_res_checkbox.png", 4, true, false, &p, btn_style(), 0);
	gui_radio_button r(nullptr, "dg_radiobutton.png", "focus_res_radio.png", 1, 2, false, &p, btn_style(), true, false);
	gui_action_button a(nullptr, "dg_checkbox.png", "focus_res_minor.png", 5, false, false, &p, btn_style(), 0, false, 0);
	// Toggle and radio ring their box at the left (icon padding), grown by 2 and not clamped to
	// the desktop; the box of both is (100, 111, 118, 129).
	for (gui_basic_button* b : {(gui_basic_button*)&t, (gui_basic_button*)&r})
	{
		b->set_bounds(100, 100, 300, 140);
		b->set_icon_padding(8);
		// A scroller reveals the whole widget, label included.
		btn_box around;
		b->get_focus_bounds(around.data());
		EXPECT_EQ(around, (btn_box{100, 100, 300, 140}));
		size_t from = cb.records.size();
		b->draw(&dc, nullptr, nullptr);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		const size_t unfocused = skv_test::drawn_vertices(cb, from).size();
		gui_commander::set_root(b);
		ASSERT_TRUE(b->has_focus());
		from = cb.records.size();
		b->draw(&dc, nullptr, nullptr);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		const std::vector<skv_test::drawn_vertex> v = skv_test::drawn_vertices(cb, from);
		gui_commander::set_root(nullptr);
		// The ring: the last nine-slice drawn (54 indexed vertices).
		ASSERT_EQ(v.size(), unfocused + 54);
		float lo_x = 1e9f, lo_y = 1e9f, hi_x = -1e9f, hi_y = -1e9f;
		for (size_t i = v.size() - 54; i < v.size(); ++i)
		{
			lo_x = std::min(lo_x, v[i].x), hi_x = std::max(hi_x, v[i].x);
			lo_y = std::min(lo_y, v[i].y), hi_y = std::max(hi_y, v[i].y);
		}
		EXPECT_EQ(lo_x, 98.0f);
		EXPECT_EQ(lo_y, 109.0f);
		EXPECT_EQ(hi_x, 120.0f);
		EXPECT_EQ(hi_y, 131.0f);
	}
	// The base rings the whole widget: drawn only while the button holds the focus, so only then
	// is the ring's image loaded.
	a.set_bounds(100, 100, 300, 140);
	a.draw(&dc, nullptr, nullptr);
	const int images = gui_cached_resource_count();
	gui_commander::set_root(&a);
	ASSERT_TRUE(a.has_focus());
	a.draw(&dc, nullptr, nullptr);
	EXPECT_EQ(gui_cached_resource_count(), images + 1);
	gui_commander::set_root(nullptr);
}

} // namespace
