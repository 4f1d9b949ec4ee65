// The concrete recognizers fed finger events by hand, one table of scripts: what each reports
// (or that it failed) and the report's own fields. Timers run on a hand-set UI clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_gesture_recognizers.h"
#include "core/GUI/gui_widget.h"
#include "core/ui/ytim.h"
#include "kit/gui_reset.h"

namespace {

// Logs "id event" for each report and keeps the last report.
struct recognizer_log_widget : gui_widget
{
	recognizer_log_widget() : gui_widget(nullptr, 0) {}
	void on_gesture_event(int id, gesture_event_t e, const gesture_metadata_t& m) override
	{
		static const char* const names[] = {"began", "changed", "ended", "recognized"};
		log.push_back(std::to_string(id) + " " + names[e]);
		last = m;
	}
	void on_gesture_cancelled(int id) override { log.push_back(std::to_string(id) + " cancelled"); }
	std::vector<std::string> log;
	gesture_metadata_t last;
};

// d: finger down, m: move, u: up, T: the clock moves to t and the due timers fire.
struct rec_step
{
	char op;
	int finger;
	float x, y;
	double t;
};

void run_rec_script(gui_gesture_recognizer& r, const std::vector<rec_step>& steps)
{
	for (const rec_step& s : steps)
	{
		const click_event_info_t e{s.x, s.y, s.finger, 1, s.t};
		ytim.real_time = s.t;
		switch (s.op)
		{
		case 'd':
			if (r.get_state() == gesture_state_ready)
				r.set_state(gesture_state_tracking);
			r.inform_click_down(e);
			break;
		case 'm':
			r.inform_click_drag(e);
			break;
		case 'u':
			r.inform_click_up(e);
			break;
		case 'T':
			gui_timer::timers_per_frame();
			break;
		}
	}
}

// Failed, or failed and already reset.
bool rec_gone(const gui_gesture_recognizer& r)
{
	return r.get_state() == gesture_state_failed || r.get_state() == gesture_state_ready;
}

rec_step on_circle(int finger, float degrees, double t)
{
	const double a = degrees * M_PI / 180.0;
	return {'m', finger, (float)(100.0 * std::cos(a)), (float)(100.0 * std::sin(a)), t};
}

class GuiGestureRecognizers : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		skv_test::gui_test::SetUp();
		saved_time = ytim.real_time;
		ytim.real_time = 10.0;
	}
	void TearDown() override
	{
		ytim.real_time = saved_time;
		skv_test::gui_test::TearDown();
	}
	double saved_time = 0;
};

TEST_F(GuiGestureRecognizers, ScriptsGiveTheirReports)
{
	using make_fn = std::function<std::unique_ptr<gui_gesture_recognizer>(gui_widget*)>;
	auto swipe = [](gui_widget* w) { return std::make_unique<gui_gesture_swipe_recognizer>(1, w); };
	auto hdrag = [](gui_widget* w) { return std::make_unique<gui_gesture_drag_recognizer>(1, w); };
	auto pinch = [](gui_widget* w) { return std::make_unique<gui_gesture_pinch_recognizer>(1, w); };
	auto rotation = [](gui_widget* w) { return std::make_unique<gui_gesture_rotation_recognizer>(1, w); };
	auto long_press = [](gui_widget* w) { return std::make_unique<gui_gesture_long_press_recognizer>(1, w); };
	auto touch = [](gui_widget* w) { return std::make_unique<gui_gesture_touch_recognizer>(1, w); };
	using check_fn = std::function<void(const gesture_metadata_t&, gui_gesture_recognizer&)>;
	struct row
	{
		const char* name;
		make_fn make;
		std::vector<rec_step> steps;
		std::vector<std::string> log;
		bool gone; // failed
		check_fn check;
	};
	const row rows[] = {
		{"swipe in 0.4 s", swipe, {{'d', 0, 0, 0, 10.0}, {'m', 0, 30, 10, 10.4}}, {"1 recognized"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				EXPECT_FLOAT_EQ(m.swipe_start[0], 0.0f);
				EXPECT_NEAR(m.swipe_speed, std::hypot(30.0f, 10.0f) / 0.4f, 0.01f);
			}},
		{"swipe in 0.6 s", swipe, {{'d', 0, 0, 0, 10.0}, {'m', 0, 30, 10, 10.6}}, {}, false, nullptr},
		{"swipe 30 and 30 at once", swipe, {{'d', 0, 0, 0, 10.0}, {'m', 0, 30, 30, 10.1}}, {}, false, nullptr},
		{"drag under 5 sideways", hdrag, {{'d', 0, 0, 0, 10.0}, {'m', 0, 4, 60, 10.1}}, {}, false, nullptr},
		{"drag 6 sideways 8 up", hdrag, {{'d', 0, 0, 0, 10.0}, {'m', 0, 6, 8, 10.1}}, {}, true, nullptr},
		{"drag 6 sideways 4 up", hdrag, {{'d', 0, 0, 0, 10.0}, {'m', 0, 6, 4, 10.1}}, {"1 began"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				EXPECT_EQ(m.drag_axis, 1);
				EXPECT_FLOAT_EQ(m.drag_start[0], 6.0f);
			}},
		{"drag measured from where it began", hdrag,
			{{'d', 0, 0, 0, 10.0}, {'m', 0, 6, 0, 10.1}, {'m', 0, 6, 0, 10.2}}, {"1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				// No movement since the start: the average halves (30 to 15) instead of counting
				// the 6 units travelled before it.
				EXPECT_FLOAT_EQ(m.drag_average_velocity[0], 15.0f);
				EXPECT_FLOAT_EQ(m.drag_translation[0], 0.0f);
				EXPECT_FLOAT_EQ(m.drag_start[0], 6.0f);
				EXPECT_EQ(m.drag_axis, 0) << "the axis comes with the begin report only";
			}},
		{"drag released late", hdrag,
			{{'d', 0, 0, 0, 10.0}, {'m', 0, 10, 0, 10.1}, {'m', 0, 30, 0, 10.2}, {'u', 0, 30, 0, 11.25}},
			{"1 began", "1 changed", "1 ended"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				EXPECT_EQ(m.drag_velocity[0], 0.0f);
				EXPECT_EQ(m.drag_delta[0], 0.0f);
				EXPECT_FLOAT_EQ(m.drag_translation[0], 20.0f);
			}},
		{"drag released soon", hdrag,
			{{'d', 0, 0, 0, 10.0}, {'m', 0, 10, 0, 10.1}, {'m', 0, 30, 0, 10.2}, {'u', 0, 30, 0, 10.3}},
			{"1 began", "1 changed", "1 ended"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) { EXPECT_GT(m.drag_velocity[0], 0.0f); }},
		{"pinch 100 to 200", pinch,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, 90, 0, 10.0}, {'m', 1, 100, 0, 10.1}, {'m', 1, 200, 0, 10.2}},
			{"1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				EXPECT_FLOAT_EQ(m.pinch_step, 1.0f);
				EXPECT_FLOAT_EQ(m.pinch_total, 2.0f);
			}},
		{"rotation 170 to -170", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, -93.97f, 34.20f, 10.0}, on_circle(1, 170, 10.1), on_circle(1, -170, 10.2)},
			{"1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer& r) {
				EXPECT_NEAR(static_cast<gui_gesture_rotation_recognizer&>(r).get_last_angle(), 190.0f, 0.01f);
				EXPECT_NEAR(m.rotation_delta, 10.0f, 0.01f);
				EXPECT_NEAR(m.rotation_total, 10.0f, 0.01f);
			}},
		{"rotation of 7 degrees across 180 begins", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, -99.62f, 8.72f, 10.0}, on_circle(1, -178, 10.1)}, {"1 began"}, false,
			nullptr},
		{"rotation of 4 degrees does not", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, -99.62f, 8.72f, 10.0}, on_circle(1, 179, 10.1)}, {}, false, nullptr},
		{"long press strays 9", long_press, {{'d', 0, 0, 0, 10.0}, {'m', 0, 9, 0, 10.2}, {'T', 0, 0, 0, 10.6}}, {},
			true, nullptr},
		{"long press within 8", long_press,
			{{'d', 0, 0, 0, 10.0}, {'m', 0, 8, 0, 10.2}, {'T', 0, 0, 0, 10.49}, {'T', 0, 0, 0, 10.5}}, {"1 began"},
			false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) { EXPECT_FLOAT_EQ(m.location[0], 8.0f); }},
		{"touch and a second finger", touch, {{'d', 0, 5, 5, 10.0}, {'d', 1, 50, 5, 10.1}},
			{"1 began", "1 cancelled"}, true, nullptr},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		ytim.real_time = 10.0;
		recognizer_log_widget w;
		auto rec = r.make(&w);
		run_rec_script(*rec, r.steps);
		EXPECT_EQ(w.log, r.log);
		EXPECT_EQ(rec_gone(*rec) || rec->get_state() == gesture_state_cancelled, r.gone) << rec->get_state();
		if (r.check)
			r.check(w.last, *rec);
		w.remove_gesture_recognizer(rec.get());
		rec.reset();
		gui_gesture_recognizer::reset_for_tests();
	}
}

TEST_F(GuiGestureRecognizers, SingleTapWaitsOutTheDoubleTap)
{
	for (bool second_tap : {false, true})
	{
		SCOPED_TRACE(second_tap ? "second tap in time" : "no second tap");
		recognizer_log_widget w;
		gui_gesture_tap_recognizer single(1, &w), twice(2, &w);
		twice.required_taps = 2;
		single.require_recognizer_to_fail(&twice);
		std::vector<rec_step> steps = {{'d', 0, 5, 5, 10.0}, {'u', 0, 5, 5, 10.05}};
		for (const rec_step& s : steps)
		{
			run_rec_script(single, {s});
			run_rec_script(twice, {s});
		}
		EXPECT_TRUE(w.log.empty()) << "the single tap is held " << (w.log.empty() ? "" : w.log[0]);
		if (second_tap)
		{
			run_rec_script(single, {{'d', 0, 5, 5, 10.2}});
			run_rec_script(twice, {{'d', 0, 5, 5, 10.2}});
			run_rec_script(single, {{'u', 0, 5, 5, 10.25}});
			run_rec_script(twice, {{'u', 0, 5, 5, 10.25}});
			run_rec_script(twice, {{'T', 0, 0, 0, 11.0}});
			EXPECT_EQ(w.log, std::vector<std::string>{"2 recognized"});
		}
		else
		{
			run_rec_script(twice, {{'T', 0, 0, 0, 10.39}});
			EXPECT_TRUE(w.log.empty());
			run_rec_script(twice, {{'T', 0, 0, 0, 10.41}});
			EXPECT_EQ(w.log, std::vector<std::string>{"1 recognized"});
		}
		gui_gesture_recognizer::reset_for_tests();
		gui_timer::reset_for_tests();
	}
}

} // namespace
