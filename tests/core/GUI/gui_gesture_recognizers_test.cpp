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
		// Indexed by the event value, so the order must match gesture_event_t.
		static const char* const names[] = {"began", "changed", "ended", "recognized"};
		log.push_back(std::to_string(id) + " " + names[e]);
		last = m;
	}
	// Leaves the last report as it was, so a check after a cancel still sees the report before it.
	void on_gesture_cancelled(int id) override { log.push_back(std::to_string(id) + " cancelled"); }
	std::vector<std::string> log;
	gesture_metadata_t last;
};

// d: finger down, m: move, u: up, c: cancel, T: the clock moves to t and the due timers fire,
// R: reset when it can be reset (as the dispatcher does after a press ends).
struct rec_step
{
	char op;
	// Finger and position matter to d, m, u and c. T and R use neither, which is why scripts give
	// zeros there.
	int finger;
	float x, y;
	double t;
};

// Plays a script on one recognizer in place of the dispatcher. It does not ask wants_finger_event
// first, so a script can also deliver events that the recognizer would have declined.
void run_rec_script(gui_gesture_recognizer& r, const std::vector<rec_step>& steps)
{
	for (const rec_step& s : steps)
	{
		const click_event_info_t e{s.x, s.y, s.finger, 1, s.t};
		// The clock moves on every step, so a timer started by a step counts from that step's
		// time. Due timers still fire only at a T step: a script that merely passes the due time
		// does not run them here.
		ytim.real_time = s.t;
		switch (s.op)
		{
		case 'd':
			// Only a ready recognizer is armed. A second finger, or a second tap while the first
			// is still being followed, must join the press in progress and not restart it.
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
		case 'c':
			r.inform_click_cancel(e);
			break;
		case 'R':
			// Does nothing while the gesture is still running, so a script cannot cut one short
			// with R.
			if (r.is_resettable())
				r.reset_internal();
			break;
		case 'T':
			// Takes no recognizer: timers of other live recognizers that are due may fire too.
			gui_timer::timers_per_frame();
			break;
		}
	}
}

// Failed, or failed and already reset.
bool rec_gone(const gui_gesture_recognizer& r)
{
	// A recognizer that fails while in the active set can be reset at once and then reads as
	// ready. One that was never pressed reads the same, so this tells something only after a
	// script has run.
	return r.get_state() == gesture_state_failed || r.get_state() == gesture_state_ready;
}

// Makes a move onto a circle of radius 100 around the origin. The rotation scripts keep finger 0
// at the origin, so the angle given is also the angle of the line between the fingers. For 170
// degrees the point is about (-98.5, 17.4).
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
		// The scripts start at 10.0, so the clock has to stand there before a recognizer is made.
		ytim.real_time = 10.0;
	}
	void TearDown() override
	{
		// The clock is global, so later tests would otherwise run on the last script's time.
		ytim.real_time = saved_time;
		skv_test::gui_test::TearDown();
	}
	double saved_time = 0;
};

// Each row builds a fresh recognizer, plays its steps and compares the whole log, the final state
// and, where given, fields of the last report. The makers all use id 1, hence the "1" that starts
// each logged line.
TEST_F(GuiGestureRecognizers, ScriptsGiveTheirReports)
{
	using make_fn = std::function<std::unique_ptr<gui_gesture_recognizer>(gui_widget*)>;
	// Moving (30, 10) within 0.4 s is a swipe. Taking 0.6 s, or going (30, 30), gives no report,
	// yet the recognizer has not failed either: that comes with the release.
	auto swipe = [](gui_widget* w) { return std::make_unique<gui_gesture_swipe_recognizer>(1, w); };
	// With the default axes, (4, 60) neither begins nor fails, (6, 8) fails because the upward
	// part is larger, and (6, 4) begins.
	auto hdrag = [](gui_widget* w) { return std::make_unique<gui_gesture_drag_recognizer>(1, w); };
	// Begins once the finger distance has changed enough, as from 90 to 100, and measures from the
	// distance at that moment, not from where the fingers went down.
	auto pinch = [](gui_widget* w) { return std::make_unique<gui_gesture_pinch_recognizer>(1, w); };
	// The rows around 180 degrees start at 175. Going to -178 is a turn of 7 and begins; going to
	// 179 is a turn of 4 and does not. A plain subtraction would see -353 in the first case.
	auto rotation = [](gui_widget* w) { return std::make_unique<gui_gesture_rotation_recognizer>(1, w); };
	// Begins from its timer, so its scripts need a T step: a press at 10.0 has begun by 10.5.
	// Straying by 8 is allowed, by 9 it fails. Once begun, it may move further and reports the
	// change.
	auto long_press = [](gui_widget* w) { return std::make_unique<gui_gesture_long_press_recognizer>(1, w); };
	// Begins at the press itself. A second finger or a stray of 9 therefore shows up as a cancel,
	// where a gesture that has not begun fails silently.
	auto touch = [](gui_widget* w) { return std::make_unique<gui_gesture_touch_recognizer>(1, w); };
	auto vswipe = [](gui_widget* w) {
		auto sw = std::make_unique<gui_gesture_swipe_recognizer>(1, w);
		// Downward means toward negative y: a move of (5, -30) is recognized and (5, 30) is not.
		sw->set_directions(8);  // downward only
		return sw;
	};
	auto tap = [](gui_widget* w) { return std::make_unique<gui_gesture_tap_recognizer>(1, w); };
	auto vdrag = [](gui_widget* w) {
		auto d = std::make_unique<gui_gesture_drag_recognizer>(1, w);
		// Leaves only the vertical part: the move from (1, 6) to (4, 10) is reported as a delta of
		// (0, 4).
		d->axes = 2;
		return d;
	};
	auto one_finger_drag = [](gui_widget* w) {
		auto d = std::make_unique<gui_gesture_drag_recognizer>(1, w);
		// The second finger makes it fail before it has begun, so nothing is logged.
		d->max_fingers = 1;
		return d;
	};
	// The distances are 100, 110 and 220. The pinch begins at 110, so the last step doubles it and
	// gives a total of 2.
	const std::vector<rec_step> pinch_steps = {{'d', 0, 0, 0, 10.0}, {'d', 1, 100, 0, 10.0}, {'m', 1, 110, 0, 10.1},
		{'m', 1, 220, 0, 10.2}};
	using check_fn = std::function<void(const gesture_metadata_t&, gui_gesture_recognizer&)>;
	struct row
	{
		const char* name;
		make_fn make;
		std::vector<rec_step> steps;
		// The full list in order. An empty one means that the widget must hear nothing.
		std::vector<std::string> log;
		// Also true for a gesture that ended in a cancel.
		bool gone; // failed
		// May be null when the log and the state say enough.
		check_fn check;
	};
	const row rows[] = {
		{"swipe in 0.4 s", swipe, {{'d', 0, 0, 0, 10.0}, {'m', 0, 30, 10, 10.4}}, {"1 recognized"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				EXPECT_FLOAT_EQ(m.swipe_start[0], 0.0f);
				// Straight distance over time: about 31.6 units in 0.4 s, or 79 per second.
				EXPECT_NEAR(m.swipe_speed, std::hypot(30.0f, 10.0f) / 0.4f, 0.01f);
			}},
		{"swipe in 0.6 s", swipe, {{'d', 0, 0, 0, 10.0}, {'m', 0, 30, 10, 10.6}}, {}, false, nullptr},
		{"swipe 30 and 30 at once", swipe, {{'d', 0, 0, 0, 10.0}, {'m', 0, 30, 30, 10.1}}, {}, false, nullptr},
		{"drag under 5 sideways", hdrag, {{'d', 0, 0, 0, 10.0}, {'m', 0, 4, 60, 10.1}}, {}, false, nullptr},
		{"drag 6 sideways 8 up", hdrag, {{'d', 0, 0, 0, 10.0}, {'m', 0, 6, 8, 10.1}}, {}, true, nullptr},
		{"drag 6 sideways 4 up", hdrag, {{'d', 0, 0, 0, 10.0}, {'m', 0, 6, 4, 10.1}}, {"1 began"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				// Axis 1 is the sideways one here, as 6 exceeds 4.
				EXPECT_EQ(m.drag_axis, 1);
				EXPECT_FLOAT_EQ(m.drag_start[0], 6.0f);
			}},
		{"drag measured from where it began", hdrag,
			{{'d', 0, 0, 0, 10.0}, {'m', 0, 6, 0, 10.1}, {'m', 0, 6, 0, 10.2}}, {"1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				// No movement since the start: the average halves (30 to 15) instead of counting
				// the 6 units travelled before it.
				EXPECT_FLOAT_EQ(m.drag_average_velocity[0], 15.0f);
				// Counted from the point where the drag began, 6, and not from the press at 0.
				EXPECT_FLOAT_EQ(m.drag_translation[0], 0.0f);
				EXPECT_FLOAT_EQ(m.drag_start[0], 6.0f);
				EXPECT_EQ(m.drag_axis, 0) << "the axis comes with the begin report only";
			}},
		{"drag released late", hdrag,
			{{'d', 0, 0, 0, 10.0}, {'m', 0, 10, 0, 10.1}, {'m', 0, 30, 0, 10.2}, {'u', 0, 30, 0, 11.25}},
			{"1 began", "1 changed", "1 ended"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				// The release comes 1.05 s after the last move, so the finger counts as resting.
				// The next row releases after 0.1 s and keeps its speed.
				EXPECT_EQ(m.drag_velocity[0], 0.0f);
				EXPECT_EQ(m.drag_delta[0], 0.0f);
				// From 10, where the drag began, to 30.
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
				// A step is the base 2 logarithm of the ratio of distances: 200 / 100 gives 1. The
				// total starts at 1 and adds the steps, so it is 2 here.
				EXPECT_FLOAT_EQ(m.pinch_step, 1.0f);
				EXPECT_FLOAT_EQ(m.pinch_total, 2.0f);
			}},
		// A pointer move drags both held buttons at one time: the second drag is no change.
		{"pinch: the other finger at the same time", pinch,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, 90, 0, 10.0}, {'m', 1, 100, 0, 10.1}, {'m', 1, 200, 0, 10.2},
				{'m', 0, -100, 0, 10.2}},
			{"1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) { EXPECT_FLOAT_EQ(m.pinch_total, 2.0f); }},
		{"rotation: the other finger at the same time", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, -93.97f, 34.20f, 10.0}, on_circle(1, 170, 10.1), on_circle(1, -170, 10.2),
				{'m', 0, 0, 30, 10.2}},
			{"1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				EXPECT_NEAR(m.rotation_total, 10.0f, 0.01f);
			}},
		{"rotation 170 to -170", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, -93.97f, 34.20f, 10.0}, on_circle(1, 170, 10.1), on_circle(1, -170, 10.2)},
			{"1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer& r) {
				// The angle runs on past 180: -170 is read as 190, a turn of 20 degrees from 170
				// and not one of -340. The report carries 10 of these 20.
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
		{"vertical swipe downward", vswipe, {{'d', 0, 0, 0, 10.0}, {'m', 0, 5, -30, 10.2}}, {"1 recognized"}, false,
			nullptr},
		{"vertical swipe the other way", vswipe, {{'d', 0, 0, 0, 10.0}, {'m', 0, 5, 30, 10.2}}, {}, false, nullptr},
		// Ends, cancels and releases that come too early.
		{"swipe released unrecognized", swipe, {{'d', 0, 0, 0, 10.0}, {'m', 0, 5, 0, 10.1}, {'u', 0, 5, 0, 10.2}}, {},
			true, nullptr},
		{"drag released before it began", hdrag, {{'d', 0, 0, 0, 10.0}, {'m', 0, 2, 0, 10.1}, {'u', 0, 2, 0, 10.2}},
			{}, true, nullptr},
		{"drag cancelled", hdrag, {{'d', 0, 0, 0, 10.0}, {'m', 0, 10, 0, 10.1}, {'c', 0, 10, 0, 10.2}},
			{"1 began", "1 cancelled"}, true, nullptr},
		{"drag with one finger too many", one_finger_drag, {{'d', 0, 0, 0, 10.0}, {'d', 1, 50, 0, 10.1}}, {}, true,
			nullptr},
		{"vertical drag keeps no sideways part", vdrag,
			{{'d', 0, 0, 0, 10.0}, {'m', 0, 1, 6, 10.1}, {'m', 0, 4, 10, 10.2}}, {"1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				EXPECT_EQ(m.drag_delta[0], 0.0f);
				EXPECT_FLOAT_EQ(m.drag_delta[1], 4.0f);
				EXPECT_EQ(m.drag_translation[0], 0.0f);
				EXPECT_EQ(m.drag_velocity[0], 0.0f);
			}},
		{"pinch released late", pinch,
			[&] {
				// A copy, so the steps added here do not reach the other rows that use the shared
				// script.
				auto s = pinch_steps;
				s.push_back({'m', 1, 440, 0, 10.25});
				s.push_back({'u', 1, 440, 0, 10.3});
				// The gap that counts runs from the last change at 10.25 to this release at 10.5.
				// The first finger lifted at 10.3, which would still be within 0.1 s.
				s.push_back({'u', 0, 0, 0, 10.5});
				return s;
			}(),
			{"1 began", "1 changed", "1 changed", "1 ended"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				EXPECT_EQ(m.pinch_step, 0.0f);
				EXPECT_EQ(m.pinch_velocity, 0.0f) << "more than 0.1 s after the last report";
				// 440 / 110 is 4, whose logarithm is 2, added to the starting 1.
				EXPECT_FLOAT_EQ(m.pinch_total, 3.0f);
			}},
		{"pinch reset and run again", pinch,
			[&] {
				auto s = pinch_steps;
				s.push_back({'u', 1, 220, 0, 10.25});
				s.push_back({'u', 0, 0, 0, 10.3});
				// Brings the ended recognizer back to ready. Without it the next press would not
				// arm it, and the second run would report nothing.
				s.push_back({'R', 0, 0, 0, 10.3});
				s.push_back({'d', 0, 0, 0, 11.0});
				s.push_back({'d', 1, 100, 0, 11.0});
				s.push_back({'m', 1, 110, 0, 11.1});
				s.push_back({'m', 1, 220, 0, 11.2});
				return s;
			}(),
			{"1 began", "1 changed", "1 ended", "1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) { EXPECT_FLOAT_EQ(m.pinch_total, 2.0f); }},
		{"pinch released before it began", pinch,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, 100, 0, 10.0}, {'u', 1, 100, 0, 10.1}, {'u', 0, 0, 0, 10.2}}, {}, true,
			nullptr},
		{"pinch cancelled", pinch,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, 100, 0, 10.0}, {'c', 1, 100, 0, 10.1}, {'c', 0, 0, 0, 10.1}}, {}, true,
			nullptr},
		{"pinch rate from the last four steps", pinch,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, 100, 0, 10.0}, {'m', 1, 110, 0, 10.1}, {'m', 1, 220, 0, 10.2},
				{'m', 1, 330, 0, 10.3}, {'m', 1, 440, 0, 10.4}, {'m', 1, 550, 0, 10.5}, {'m', 1, 660, 0, 10.6}},
			{"1 began", "1 changed", "1 changed", "1 changed", "1 changed", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer& r) {
				// The step sizes shrink from log2(330 / 220) at 10.3 to log2(660 / 550) at 10.6.
				// The rate is their difference over 0.3 s, about -1.07, and so is negative
				// although the fingers keep moving apart.
				EXPECT_NEAR(m.pinch_velocity, (std::log2(1.2f) - std::log2(1.5f)) / 0.3f, 1e-3f);
				EXPECT_NEAR(m.pinch_total, 1.0f + std::log2(6.0f), 1e-4f);
				EXPECT_FALSE(r.wants_finger_event(true, click_event_info_t{5, 5, 0, 1, 10.7})) << "no third finger";
			}},
		{"rotation released soon", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, -93.97f, 34.20f, 10.0}, on_circle(1, 170, 10.1), on_circle(1, 165, 10.2),
				on_circle(1, 160, 10.25), {'u', 1, 0, 0, 10.27}, {'u', 0, 0, 0, 10.3}},
			{"1 began", "1 changed", "1 changed", "1 ended"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				// The end report adds no turn of its own but keeps the speed of the turning before
				// it.
				EXPECT_EQ(m.rotation_delta, 0.0f);
				EXPECT_NE(m.rotation_velocity, 0.0f) << "released within 0.1 s of the last report";
			}},
		{"rotation -170 to 170 turns back", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, -93.97f, -34.20f, 10.0}, on_circle(1, -170, 10.1),
				on_circle(1, 170, 10.2)},
			{"1 began", "1 changed"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer& r) {
				// The mirrored case: 170 is read as -190, so the angle turns back by 20 instead of
				// jumping ahead by 340.
				EXPECT_NEAR(m.rotation_delta, -10.0f, 0.01f);
				EXPECT_FALSE(r.wants_finger_event(true, click_event_info_t{5, 5, 0, 1, 10.3})) << "no third finger";
			}},
		{"rotation of 7 degrees back across 180 begins", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, -99.62f, -8.72f, 10.0}, on_circle(1, 178, 10.1)}, {"1 began"}, false,
			nullptr},
		{"rotation released before it began", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, 100, 0, 10.0}, {'u', 1, 100, 0, 10.1}, {'u', 0, 0, 0, 10.2}}, {}, true,
			nullptr},
		{"rotation cancelled", rotation,
			{{'d', 0, 0, 0, 10.0}, {'d', 1, 100, 0, 10.0}, {'c', 1, 100, 0, 10.1}, {'c', 0, 0, 0, 10.1}}, {}, true,
			nullptr},
		{"tap with two fingers", tap, {{'d', 0, 0, 0, 10.0}, {'d', 1, 30, 0, 10.0}}, {}, true, nullptr},
		{"tap that strays", tap, {{'d', 0, 0, 0, 10.0}, {'m', 0, 9, 0, 10.05}}, {}, true, nullptr},
		{"long press moved and released", long_press,
			{{'d', 0, 0, 0, 10.0}, {'T', 0, 0, 0, 10.5}, {'m', 0, 20, 0, 10.6}, {'u', 0, 20, 0, 10.7}},
			{"1 began", "1 changed", "1 ended"}, false,
			[](const gesture_metadata_t& m, gui_gesture_recognizer&) { EXPECT_FLOAT_EQ(m.location[0], 20.0f); }},
		{"long press released early", long_press, {{'d', 0, 0, 0, 10.0}, {'u', 0, 0, 0, 10.2}}, {}, true, nullptr},
		{"long press cancelled", long_press,
			{{'d', 0, 0, 0, 10.0}, {'T', 0, 0, 0, 10.5}, {'c', 0, 0, 0, 10.6}}, {"1 began", "1 cancelled"}, true,
			nullptr},
		{"touch moved and released", touch,
			{{'d', 0, 5, 5, 10.0}, {'m', 0, 8, 5, 10.1}, {'u', 0, 8, 5, 10.2}}, {"1 began", "1 changed", "1 ended"},
			false, [](const gesture_metadata_t& m, gui_gesture_recognizer&) {
				EXPECT_FLOAT_EQ(m.location[0], 5.0f) << "where it went down";
			}},
		{"touch that strays", touch, {{'d', 0, 5, 5, 10.0}, {'m', 0, 14, 5, 10.1}}, {"1 began", "1 cancelled"}, true,
			nullptr},
		{"touch cancelled", touch, {{'d', 0, 5, 5, 10.0}, {'c', 0, 5, 5, 10.1}}, {"1 began", "1 cancelled"}, true,
			nullptr},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		// The previous row left the clock at the time of its last step.
		ytim.real_time = 10.0;
		recognizer_log_widget w;
		auto rec = r.make(&w);
		run_rec_script(*rec, r.steps);
		EXPECT_EQ(w.log, r.log);
		// A gesture that had begun ends in cancelled, not failed, so both count as gone. Where the
		// row says false, this also proves that the recognizer was not reset behind the script's
		// back.
		EXPECT_EQ(rec_gone(*rec) || rec->get_state() == gesture_state_cancelled, r.gone) << rec->get_state();
		if (r.check)
			r.check(w.last, *rec);
		// Detached while both are alive, then destroyed, so the widget keeps no pointer to a dead
		// recognizer.
		w.remove_gesture_recognizer(rec.get());
		rec.reset();
		// The recognizers share static state, which must not carry over into the next row.
		gui_gesture_recognizer::reset_for_tests();
	}
}

// Two recognizers on one widget follow the same finger. The single tap is complete at the first
// release, but its report is held until the double tap either fails or wins.
TEST_F(GuiGestureRecognizers, SingleTapWaitsOutTheDoubleTap)
{
	for (bool second_tap : {false, true})
	{
		SCOPED_TRACE(second_tap ? "second tap in time" : "no second tap");
		recognizer_log_widget w;
		// The ids differ so that the log shows which of the two reported.
		gui_gesture_tap_recognizer single(1, &w), twice(2, &w);
		twice.required_taps = 2;
		single.require_recognizer_to_fail(&twice);
		std::vector<rec_step> steps = {{'d', 0, 5, 5, 10.0}, {'u', 0, 5, 5, 10.05}};
		// Each step goes to both before the next one, as with a real press. At the release the
		// single tap is recognized first, while the double tap is still possible, so its report
		// has to be held.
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
			// Runs the timers well past the waiting time, to show that a late one does not bring
			// out the dropped single tap.
			run_rec_script(twice, {{'T', 0, 0, 0, 11.0}});
			EXPECT_EQ(w.log, std::vector<std::string>{"2 recognized"});
		}
		else
		{
			// The wait ends between 10.39 and 10.41, about 0.4 s after the press at 10.0. Before
			// that the single tap must stay silent; after it the double tap fails and lets the
			// held report out.
			run_rec_script(twice, {{'T', 0, 0, 0, 10.39}});
			EXPECT_TRUE(w.log.empty());
			run_rec_script(twice, {{'T', 0, 0, 0, 10.41}});
			EXPECT_EQ(w.log, std::vector<std::string>{"1 recognized"});
		}
		gui_gesture_recognizer::reset_for_tests();
		// Timers are shared as well: one left over from this pass could fire during the next.
		gui_timer::reset_for_tests();
	}
}

} // namespace
