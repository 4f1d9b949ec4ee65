#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/ytim.h"
#include "kit/gui_reset.h"

namespace {

using strings = std::vector<std::string>;
using ged = gui_event_dispatcher;

// Every call any test widget or payload hears, in order.
strings g_disp_log;

void disp_note(const std::string& who, const char* what, float x, float y, int extra)
{
	char buffer[128];
	snprintf(buffer, sizeof(buffer), "%s %s %g %g %d", who.c_str(), what, x, y, extra);
	g_disp_log.push_back(buffer);
}

// Logs every pointer call; its answers are set by the test.
struct disp_widget : gui_widget
{
	disp_widget(std::string n, gui_widget* parent, int l, int b, int r, int t, gui_widget_flags flags = 0)
		: gui_widget(parent, flags), name(std::move(n))
	{
		set_bounds(l, b, r, t);
	}
	gui_event_result click_down(float x, float y, int button, int clicks) override
	{
		disp_note(name, "down", x, y, clicks);
		if (starts_drag)
			gui_do_drag(starts_drag, button);
		return takes ? gui_ate_it : gui_pass_it_up;
	}
	gui_event_result click_drag(float x, float y, int button) override
	{
		disp_note(name, "drag", x, y, button);
		return drag_answer;
	}
	void click_up(float x, float y, int button) override { disp_note(name, "up", x, y, button); }
	void click_cancel(int button) override { disp_note(name, "cancel", 0, 0, button); }
	void hover(float x, float y) override { disp_note(name, "hover", x, y, 0); }
	gui_event_result scroll_wheel(float x, float y, int clicks) override
	{
		disp_note(name, "wheel", x, y, clicks);
		return eats_wheel ? gui_ate_it : gui_pass_it_up;
	}
	int drag_enter(float x, float y, gui_drag_data*) override
	{
		disp_note(name, "drag_enter", x, y, accepts);
		return accepts;
	}
	int drag_within(float x, float y, gui_drag_data*) override { return accepts; }
	bool gesture_can_begin(const gui_gesture_recognizer*) override { return !vetoes_gestures; }
	void drag_leave(gui_drag_data*) override { disp_note(name, "drag_leave", 0, 0, 0); }
	gui_event_result cursor_adjust(float, float, mouse_cursor_type* cursor) override
	{
		if (!sets_cursor)
			return gui_pass_it_up;
		*cursor = mc_button;
		return gui_ate_it;
	}
	int drag_drop(float x, float y, gui_drag_data*) override
	{
		disp_note(name, "drag_drop", x, y, 0);
		return 1;
	}

	std::string name;
	bool takes = true, eats_wheel = false, vetoes_gestures = false, sets_cursor = false;
	int accepts = 0;
	gui_event_result drag_answer = gui_ate_it;
	gui_drag_data* starts_drag = nullptr;
};

// Becomes possible on the press and begins on it or on the first drag; ends at the release.
struct disp_gesture : gui_gesture_recognizer
{
	disp_gesture(gui_widget* w, const std::string& n) : gui_gesture_recognizer(1, gesture_drag, false, w, n) {}
	void inform_click_down(const click_event_info_t&) override
	{
		g_disp_log.push_back(get_name() + " down");
		gesture_becoming_possible();
		if (begins_on_press)
			set_state(gesture_state_began);
		if (on_down)
			on_down();
	}
	void inform_click_drag(const click_event_info_t&) override
	{
		g_disp_log.push_back(get_name() + " drag");
		if (get_state() == gesture_state_possible)
			set_state(gesture_state_began);
	}
	void inform_click_up(const click_event_info_t&) override
	{
		g_disp_log.push_back(get_name() + " up");
		set_state(is_active() ? gesture_state_ended : gesture_state_failed);
	}
	void inform_click_cancel(const click_event_info_t&) override
	{
		g_disp_log.push_back(get_name() + " cancel");
		if (cancels && is_active())
			set_state(gesture_state_cancelled);
	}
	bool derived_wants_finger_event(bool, const click_event_info_t&) override { return true; }
	void reset() override {}
	bool begins_on_press = false, cancels = false;
	std::function<void()> on_down;
};

struct disp_together : gui_gesture_delegate
{
	bool delegate_says_gesture_can_run_simultaneously(gui_gesture_recognizer*, gui_gesture_recognizer*) override
	{
		return true;
	}
};

struct disp_payload : gui_drag_data
{
	void accept() override { g_disp_log.push_back("payload accept"); }
	void reject() override { g_disp_log.push_back("payload reject"); }
	void draw(OGL_draw_context*, float x, float y, int accepting) override
	{
		disp_note("payload", "draw", x, y, accepting);
	}
	void destroy() override { g_disp_log.push_back("payload destroy"); }
};

// Hears which of its widgets are pressed.
struct disp_controller : gui_widget_controller
{
	disp_controller() : gui_widget_controller("pressed") {}
	void control_mouse_down(int id) override { g_disp_log.push_back("control down " + std::to_string(id)); }
	void control_mouse_up(int id) override { g_disp_log.push_back("control up " + std::to_string(id)); }
};

click_event_info_t disp_event(float x, float y, int button = 0)
{
	click_event_info_t e;
	e.x = x;
	e.y = y;
	e.button = button;
	e.time = ytim.real_time;
	return e;
}

// A root widget of 400 x 300 with no window around it: the root keeps its bounds.
class GuiEventDispatcher : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		g_disp_log.clear();
		ytim.real_time = 100.0;
		root_widget = new disp_widget("root", nullptr, 0, 0, 400, 300);
		root_widget->takes = false;
		controller.set_this_as_my_root_widget(root_widget);
		gui_widget_controller::set_root_controller(&controller, 0);
	}
	void TearDown() override
	{
		gui_test::TearDown();
		ytim.real_time = 0.0;
	}

	bool down(float x, float y, int button = 0) { return ged::event_mouse_down(disp_event(x, y, button), 1); }
	bool drag(float x, float y, int button = 0) { return ged::event_mouse_drag(disp_event(x, y, button)); }
	bool up(float x, float y, int button = 0) { return ged::event_mouse_up(disp_event(x, y, button)); }

	gui_widget_controller controller{"root"};
	disp_widget* root_widget = nullptr;
};

TEST_F(GuiEventDispatcher, DoubleClicksCountNearAndQuickPressesOnly)
{
	auto* w = new disp_widget("w", root_widget, 0, 0, 400, 300);
	const struct
	{
		float dx, dt;
		int clicks;
	} cases[] = {{2, 0.1f, 2}, {-2, 0.24f, 2}, {2.9f, 0.1f, 2}, {3, 0.1f, 1}, {0, 0.25f, 1}, {0, 0.3f, 1}};
	for (const auto& c : cases)
	{
		ytim.real_time += 10.0;
		g_disp_log.clear();
		EXPECT_FALSE(down(100, 100));
		up(100, 100);
		ytim.real_time += c.dt;
		down(100 + c.dx, 100);
		up(100 + c.dx, 100);
		char second[64];
		snprintf(second, sizeof(second), "w down %g 100 %d", 100 + c.dx, c.clicks);
		ASSERT_EQ(g_disp_log.size(), 4u);
		EXPECT_EQ(g_disp_log[0], "w down 100 100 1");
		EXPECT_EQ(g_disp_log[2], second) << "dx " << c.dx << " dt " << c.dt;
	}
	(void)w;
}

TEST_F(GuiEventDispatcher, PressGoesToThePopupThenToTheFrontmostDeepestCandidate)
{
	// Overlapping siblings: index 0 is drawn on top and asked first.
	auto* front = new disp_widget("front", root_widget, 0, 0, 200, 200);
	auto* back = new disp_widget("back", root_widget, 100, 100, 300, 300);
	auto* inner = new disp_widget("inner", back, 150, 150, 250, 250);
	disp_widget popup("popup", nullptr, 0, 0, 50, 50);
	ged::set_popup_focus(&popup);
	EXPECT_FALSE(down(150, 150));
	EXPECT_EQ(g_disp_log, (strings{"popup down 150 150 1"})) << "the popup ate it";
	EXPECT_EQ(ged::mouse_focus[0], &popup);
	up(150, 150);

	popup.takes = false;
	front->takes = false;
	g_disp_log.clear();
	ytim.real_time += 1.0;
	EXPECT_FALSE(down(160, 160));
	EXPECT_EQ(g_disp_log, (strings{"popup down 160 160 1", "front down 160 160 1", "inner down 160 160 1"}));
	EXPECT_EQ(ged::mouse_focus[0], inner);
	up(160, 160);

	// Nobody takes it: not consumed.
	inner->takes = back->takes = false;
	ytim.real_time += 1.0;
	EXPECT_TRUE(down(160, 160));
	EXPECT_EQ(ged::mouse_focus[0], nullptr);
	EXPECT_TRUE(up(160, 160));
	// A popup that goes away is no longer asked.
	ged::unsubscribe_widget_from_events_recursive(&popup, true);
	EXPECT_EQ(gui_get_popup_focus(), nullptr);
}

TEST_F(GuiEventDispatcher, DragsBeyondFiveUnitsHandTheClickToTheContainer)
{
	auto* scroller = new disp_widget("scroller", root_widget, 0, 0, 400, 300, gui_wf_takes_handoff);
	auto* button = new disp_widget("button", scroller, 10, 10, 100, 100, gui_wf_cancel_on_v_drag);
	(void)button;
	down(50, 50);
	drag(56, 55); // 6 across, 5 up: the button keeps it
	drag(50, 56);
	drag(50, 60);
	up(50, 70);
	EXPECT_EQ(g_disp_log, (strings{"button down 50 50 1", "button drag 56 55 0", "button cancel 0 0 0",
							  "scroller down 50 56 1", "scroller drag 50 60 0", "scroller up 50 70 0"}));

	// A drag answer of pass-it-up hands over without click_cancel; from the new origin.
	g_disp_log.clear();
	ytim.real_time += 1.0;
	button->drag_answer = gui_pass_it_up;
	down(50, 50);
	drag(51, 51);
	EXPECT_EQ(g_disp_log, (strings{"button down 50 50 1", "button drag 51 51 0", "scroller down 51 51 1"}));
	EXPECT_EQ(ged::orig_y[0], 51.0f);
	up(51, 51);
}

TEST_F(GuiEventDispatcher, HeldButtonsGetSyntheticDragsOnlyWithTheFlag)
{
	for (const int flags : {0, (int)gui_wf_synthetic_drags})
	{
		SCOPED_TRACE(flags);
		auto* w = new disp_widget("w", root_widget, 0, 0, 100, 100, flags);
		ytim.real_time += 1.0;
		down(10, 10);
		drag(20, 20);
		g_disp_log.clear();
		ged::send_synthetic_drag_events(); // this pass had a real drag
		ged::send_synthetic_drag_events();
		ged::send_synthetic_drag_events();
		const strings want = flags ? strings{"w drag 20 20 0", "w drag 20 20 0"} : strings{};
		EXPECT_EQ(g_disp_log, want);
		up(20, 20);
		g_disp_log.clear();
		ged::send_synthetic_drag_events();
		EXPECT_TRUE(g_disp_log.empty()) << "released";
		delete w;
	}
}

TEST_F(GuiEventDispatcher, DropsEndWithAcceptOrRejectAndAlwaysDestroy)
{
	auto* source = new disp_widget("source", root_widget, 0, 0, 100, 100);
	auto* target = new disp_widget("target", root_widget, 200, 0, 300, 100);
	disp_payload payload;
	for (const int accepts : {0, 1})
	{
		target->accepts = accepts;
		source->starts_drag = &payload;
		ytim.real_time += 1.0;
		g_disp_log.clear();
		EXPECT_FALSE(down(50, 50));
		EXPECT_EQ(ged::mouse_focus[0], nullptr) << "a drag owns the press";
		EXPECT_FALSE(drag(250, 50));
		EXPECT_FALSE(drag(260, 50));
		EXPECT_FALSE(up(260, 50));
		const strings ending = accepts ? strings{"target drag_drop 260 50 0", "payload accept", "payload destroy"}
									   : strings{"payload reject", "target drag_leave 0 0 0", "payload destroy"};
		strings want{"source down 50 50 1", "target drag_enter 250 50 " + std::to_string(accepts)};
		want.insert(want.end(), ending.begin(), ending.end());
		EXPECT_EQ(g_disp_log, want);
		EXPECT_EQ(ged::drag_focus[0], nullptr);
		EXPECT_EQ(ged::drop_focus[0], nullptr);
	}
	// The next drag starts without a drop target: entering it again is announced.
	target->accepts = 0;
	source->starts_drag = &payload;
	ytim.real_time += 1.0;
	g_disp_log.clear();
	down(50, 50);
	drag(250, 50);
	EXPECT_EQ(g_disp_log.back(), "target drag_enter 250 50 0");
	// A release outside every widget rejects without a leave.
	drag(500, 250);
	g_disp_log.clear();
	up(500, 250);
	EXPECT_EQ(g_disp_log, (strings{"payload reject", "payload destroy"}));
}

TEST_F(GuiEventDispatcher, HoverWheelAndHelpTipsWalkInnermostFirst)
{
	auto* outer = new disp_widget("outer", root_widget, 0, 0, 200, 200);
	auto* inner = new disp_widget("inner", outer, 50, 50, 150, 150);
	auto* hidden = new disp_widget("hidden", inner, 50, 50, 150, 150);
	hidden->set_opacity(0.0f);
	auto* beside = new disp_widget("beside", root_widget, 250, 0, 300, 100);
	(void)beside;
	ged::event_mouse_move(100, 100);
	EXPECT_EQ(g_disp_log, (strings{"inner hover 100 100 0", "outer hover 100 100 0", "root hover 100 100 0"}));

	g_disp_log.clear();
	EXPECT_TRUE(ged::event_mouse_wheel(100, 100, -1));
	EXPECT_EQ(g_disp_log, (strings{"inner wheel 100 100 -1", "outer wheel 100 100 -1", "root wheel 100 100 -1"}));
	outer->eats_wheel = true;
	g_disp_log.clear();
	EXPECT_FALSE(ged::event_mouse_wheel(100, 100, 1));
	EXPECT_EQ(g_disp_log.size(), 2u);

	std::string tip = "kept";
	EXPECT_TRUE(ged::event_help_tip(100, 100, &tip));
	EXPECT_EQ(tip, "kept");
	outer->set_help_tip("Outer tip");
	EXPECT_FALSE(ged::event_help_tip(100, 100, &tip));
	EXPECT_EQ(tip, "Outer tip");

	mouse_cursor_type cursor = mc_text;
	EXPECT_TRUE(ged::event_cursor_adjust(100, 100, &cursor));
	EXPECT_EQ(cursor, mc_text);
}

TEST_F(GuiEventDispatcher, CursorNamesAndHotSpots)
{
	EXPECT_EQ(string_to_mouse_cursor("hand"), mc_handle);
	EXPECT_EQ(string_to_mouse_cursor("four_arrows"), 22);
	EXPECT_EQ(string_to_mouse_cursor("Hand"), mc_default);
	EXPECT_STREQ(mouse_cursor_to_string(mc_handle), "mc_handle");
	EXPECT_STREQ(mouse_cursor_to_string(static_cast<mouse_cursor_type>(28)), "mc_default");
	EXPECT_STREQ(mouse_cursor_to_string(static_cast<mouse_cursor_type>(-1)), "mc_default");
	const struct
	{
		int type, x, y;
	} offsets[] = {{0, 7, 33}, {25, 10, 13}, {26, 12, 18}, {27, 0, 0}, {40, 0, 0}, {-3, 0, 0}};
	for (const auto& o : offsets)
	{
		int x = -1, y = -1;
		get_mc_offset_xy(static_cast<mouse_cursor_type>(o.type), &x, &y);
		EXPECT_EQ(x, o.x) << o.type;
		EXPECT_EQ(y, o.y) << o.type;
	}
}

TEST_F(GuiEventDispatcher, WidgetsLeavingDuringAPress)
{
	// Destroyed: forgotten without a call; the release reaches nobody.
	auto* doomed = new disp_widget("doomed", root_widget, 0, 0, 100, 100);
	down(10, 10);
	delete doomed;
	g_disp_log.clear();
	EXPECT_TRUE(up(10, 10));
	EXPECT_TRUE(g_disp_log.empty());

	// Detached: cancelled at once.
	auto* detached = new disp_widget("detached", root_widget, 0, 0, 100, 100);
	ytim.real_time += 1.0;
	down(10, 10);
	ged::widget_is_detaching(detached);
	EXPECT_EQ(g_disp_log.back(), "detached cancel 0 0 0");
	EXPECT_EQ(ged::mouse_focus[0], nullptr);
	up(10, 10);

	// Moved out of the tree without telling: cancelled at the next drag (or release).
	ytim.real_time += 1.0;
	down(10, 10);
	detached->set_parent(nullptr);
	g_disp_log.clear();
	EXPECT_FALSE(drag(20, 20));
	EXPECT_EQ(g_disp_log, (strings{"detached cancel 0 0 0"}));
	EXPECT_TRUE(up(20, 20));
	delete detached;

	// Events of other buttons, and events without a root controller, are never consumed.
	EXPECT_TRUE(down(10, 10, 2));
	gui_widget_controller::set_root_controller(nullptr, 0);
	EXPECT_TRUE(down(10, 10));
	EXPECT_TRUE(drag(10, 10));
	EXPECT_TRUE(up(10, 10));
}

TEST_F(GuiEventDispatcher, ControllersHearWhenPressesOnTheirWidgetsBeginAndEnd)
{
	disp_controller owner;
	auto* w = new disp_widget("w", root_widget, 0, 0, 100, 100);
	w->set_id(7);
	w->set_owning_controller(&owner);
	down(10, 10);
	EXPECT_EQ(g_disp_log, (strings{"w down 10 10 1", "control down 7"}));
	drag(12, 12);
	g_disp_log.clear();
	up(12, 12);
	EXPECT_EQ(g_disp_log, (strings{"w up 12 12 0", "control up 7"}));
	EXPECT_TRUE(ged::mouse_active_widget.empty());
	delete w;
}

TEST_F(GuiEventDispatcher, AGestureThatBeginsTakesThePressFromTheWidgets)
{
	auto* w = new disp_widget("w", root_widget, 0, 0, 100, 100);
	disp_gesture g(w, "g");
	EXPECT_FALSE(down(10, 10));
	drag(20, 10);
	drag(30, 10);
	up(30, 10);
	EXPECT_EQ(g_disp_log, (strings{"g down", "w down 10 10 1", "g drag", "w cancel 0 0 0", "g drag", "g up"}));
	EXPECT_EQ(g.get_state(), gesture_state_ready) << "reset after the release";
	EXPECT_TRUE(ged::click_eligible_gestures[0].empty());

	// Begun on the press: no widget is offered it, and it counts as consumed.
	g.begins_on_press = true;
	g_disp_log.clear();
	ytim.real_time += 1.0;
	EXPECT_FALSE(down(10, 10));
	EXPECT_EQ(g_disp_log, (strings{"g down"}));
	EXPECT_EQ(ged::mouse_focus[0], nullptr);
	up(10, 10);

	// A widget detached mid-gesture cancels its recognizers and leaves no pointer behind.
	g.begins_on_press = false;
	ytim.real_time += 1.0;
	down(10, 10);
	g_disp_log.clear();
	ged::widget_is_detaching(w);
	EXPECT_EQ(g_disp_log, (strings{"g cancel", "w cancel 0 0 0"}));
	EXPECT_TRUE(ged::click_eligible_gestures[0].empty());
	up(10, 10);
}

TEST_F(GuiEventDispatcher, GestureStartsNeedTheCandidatesAndTheRunningGestures)
{
	// The widget in front of the recognizer's own refuses: the press stays with it.
	auto* outer = new disp_widget("outer", root_widget, 0, 0, 200, 200);
	auto* inner = new disp_widget("inner", outer, 0, 0, 100, 100);
	inner->vetoes_gestures = true;
	auto* g = new disp_gesture(outer, "g");
	down(10, 10);
	drag(20, 10);
	EXPECT_FALSE(g->is_active());
	EXPECT_EQ(ged::mouse_focus[0], inner);
	up(20, 10);
	delete g;
	inner->vetoes_gestures = false;

	// Two on one widget: the later one is listed first and begins; the other may join only when a
	// delegate allows both.
	// The allowing delegate may be the joining recognizer's or the running one's.
	disp_together together;
	for (const int delegate_of : {0, 1, 2})
	{
		const bool allowed = delegate_of != 0;
		disp_gesture first(inner, "first"), second(inner, "second");
		if (delegate_of == 1)
			first.set_delegate(&together);
		if (delegate_of == 2)
			second.set_delegate(&together);
		ytim.real_time += 1.0;
		g_disp_log.clear();
		down(10, 10);
		drag(20, 10);
		EXPECT_TRUE(second.is_active());
		EXPECT_EQ(first.is_active(), allowed);
		EXPECT_EQ(g_disp_log[0], "second down");
		up(20, 10);
	}
	// A recognizer destroyed mid-press is forgotten.
	{
		disp_gesture brief(inner, "brief");
		ytim.real_time += 1.0;
		down(10, 10);
	}
	EXPECT_TRUE(ged::click_eligible_gestures[0].empty());
	up(10, 10);
}

TEST_F(GuiEventDispatcher, ASecondPressElsewhereLeavesAFollowingGestureFreeToBegin)
{
	// A press on w makes its recognizer possible; a second press of the same button, without a
	// release, lands on v. The recognizer still follows the button, but w is no longer among the
	// candidates, so v's refusal does not concern it: it begins at the next drag.
	auto* w = new disp_widget("w", root_widget, 0, 0, 100, 100);
	auto* v = new disp_widget("v", root_widget, 200, 0, 300, 100);
	v->vetoes_gestures = true;
	disp_gesture g(w, "g");
	down(10, 10);
	ASSERT_EQ(g.get_state(), gesture_state_possible);
	ytim.real_time += 1.0;
	down(250, 10);
	ASSERT_EQ(ged::click_eligible_gestures[0], (std::vector<gui_gesture_recognizer*>{&g}));
	ASSERT_EQ(ged::mouse_focus[0], v);
	drag(260, 10);
	EXPECT_TRUE(g.is_active());
	EXPECT_EQ(ged::mouse_focus[0], nullptr) << "the gesture took the press from v";
	up(260, 10);
}

TEST_F(GuiEventDispatcher, RecognizersThatLeaveDuringAPress)
{
	// Deleted by the one asked before it: never asked.
	auto* w = new disp_widget("w", root_widget, 0, 0, 100, 100);
	auto* victim = new disp_gesture(w, "victim");
	disp_gesture killer(w, "killer");
	killer.on_down = [&] { delete victim; };
	down(10, 10);
	EXPECT_EQ(g_disp_log, (strings{"killer down", "w down 10 10 1"}));
	up(10, 10);
	killer.on_down = nullptr;

	// A detached widget's running recognizer is cancelled and reset at once; the other widgets'
	// recognizers keep following the press.
	disp_gesture outer(root_widget, "outer");
	killer.begins_on_press = killer.cancels = true;
	ytim.real_time += 1.0;
	down(10, 10);
	ASSERT_TRUE(killer.is_active());
	g_disp_log.clear();
	ged::widget_is_detaching(w);
	EXPECT_EQ(g_disp_log, (strings{"killer cancel"}));
	EXPECT_EQ(killer.get_state(), gesture_state_ready);
	EXPECT_EQ(ged::click_eligible_gestures[0], (std::vector<gui_gesture_recognizer*>{&outer}));
	up(10, 10);
}

TEST_F(GuiEventDispatcher, CancelEndsDragsAndPressesWithoutARelease)
{
	auto* source = new disp_widget("source", root_widget, 0, 0, 100, 100);
	auto* target = new disp_widget("target", root_widget, 200, 0, 300, 100);
	(void)target;
	EXPECT_TRUE(ged::event_mouse_cancel(disp_event(10, 10))) << "nothing to cancel";
	EXPECT_TRUE(ged::event_mouse_cancel(disp_event(10, 10, 2)));
	// A press: the widget hears click_cancel, no release.
	down(10, 10);
	EXPECT_TRUE(ged::any_button_down());
	g_disp_log.clear();
	EXPECT_FALSE(ged::event_mouse_cancel(disp_event(20, 20)));
	EXPECT_EQ(g_disp_log, (strings{"source cancel 0 0 0"}));
	EXPECT_EQ(ged::mouse_focus[0], nullptr);
	EXPECT_FALSE(ged::any_button_down());
	// A drag: the drop target hears it leave, the payload is destroyed without a reject.
	disp_payload payload;
	source->starts_drag = &payload;
	ytim.real_time += 1.0;
	down(50, 50);
	drag(250, 50);
	g_disp_log.clear();
	EXPECT_FALSE(ged::event_mouse_cancel(disp_event(250, 50)));
	EXPECT_EQ(g_disp_log, (strings{"target drag_leave 0 0 0", "payload destroy"}));
	EXPECT_EQ(ged::drag_focus[0], nullptr);
	EXPECT_EQ(ged::drop_focus[0], nullptr);
	// Without a root controller a cancel still ends the press.
	source->starts_drag = nullptr;
	ytim.real_time += 1.0;
	down(10, 10);
	gui_widget_controller::set_root_controller(nullptr, 0);
	g_disp_log.clear();
	EXPECT_FALSE(ged::event_mouse_cancel(disp_event(10, 10)));
	EXPECT_EQ(g_disp_log, (strings{"source cancel 0 0 0"}));
}

TEST_F(GuiEventDispatcher, DragsInFlightDrawAndSurviveTheirDropTargetLeaving)
{
	auto* source = new disp_widget("source", root_widget, 0, 0, 100, 100);
	auto* target = new disp_widget("target", root_widget, 200, 0, 300, 100);
	target->accepts = 1;
	disp_payload payload;
	source->starts_drag = &payload;
	EXPECT_EQ(gui_draw_overlays, nullptr) << "nothing drawn over the tree without a drag";
	down(50, 50);
	drag(250, 60);
	ASSERT_NE(gui_draw_overlays, nullptr);
	g_disp_log.clear();
	gui_draw_overlays(nullptr);
	EXPECT_EQ(g_disp_log, (strings{"payload draw 250 60 1"})) << "at the last point, with the target's answer";
	// The drop target detached: the payload is told it is not over it, the drag goes on.
	g_disp_log.clear();
	ged::widget_is_detaching(target);
	EXPECT_EQ(g_disp_log, (strings{"payload reject", "target drag_leave 0 0 0"}));
	EXPECT_EQ(ged::drop_focus[0], nullptr);
	EXPECT_EQ(ged::drop_accept[0], 0);
	EXPECT_EQ(ged::drag_focus[0], &payload);
	g_disp_log.clear();
	up(250, 60);
	EXPECT_EQ(g_disp_log, (strings{"payload reject", "payload destroy"}));
	EXPECT_EQ(gui_draw_overlays, nullptr);
	delete target;

	// A payload with the base's behaviour frees itself at its end.
	source->starts_drag = new gui_drag_data;
	ytim.real_time += 1.0;
	down(50, 50);
	drag(60, 60);
	gui_draw_overlays(nullptr);
	up(60, 60);
	EXPECT_EQ(ged::drag_focus[0], nullptr);
	source->starts_drag = nullptr;
}

TEST_F(GuiEventDispatcher, PressesTheTreeDoesNotGetAndWidgetsThatGoMeanwhile)
{
	// A press that lands on nothing: its drags are not consumed.
	EXPECT_TRUE(down(390, 290));
	EXPECT_TRUE(drag(395, 290));
	EXPECT_TRUE(up(395, 290));

	// A candidate that, offered the press, deletes the one behind it: the dead one is not asked.
	struct disp_killer : disp_widget
	{
		using disp_widget::disp_widget;
		gui_event_result click_down(float x, float y, int b, int c) override
		{
			disp_widget::click_down(x, y, b, c);
			delete victim;
			victim = nullptr;
			return gui_pass_it_up;
		}
		disp_widget* victim = nullptr;
	};
	auto* killer = new disp_killer("killer", root_widget, 0, 0, 100, 100);
	killer->victim = new disp_widget("victim", root_widget, 0, 0, 100, 100);
	ytim.real_time += 1.0;
	g_disp_log.clear();
	EXPECT_TRUE(down(10, 10));
	EXPECT_EQ(g_disp_log, (strings{"killer down 10 10 1", "root down 10 10 1"}));
	up(10, 10);
	delete killer;

	// A widget taking a press makes a focused field that wants the on-screen keyboard let go.
	auto* field = new disp_widget("field", root_widget, 0, 200, 100, 300);
	auto* button = new disp_widget("button", root_widget, 0, 0, 100, 100);
	struct disp_focusable : gui_widget
	{
		disp_focusable(gui_widget* parent) : gui_widget(parent, 0) {}
		bool can_take_focus() override { return true; }
	};
	gui_commander::set_root(&controller);
	auto* keyed = new disp_focusable(field);
	keyed->set_bounds(0, 200, 100, 300);
	ASSERT_TRUE(keyed->try_take_focus());
	ytim.real_time += 1.0;
	down(50, 50);
	up(50, 50);
	EXPECT_TRUE(keyed->has_focus()) << "a field without the on-screen keyboard keeps it";
	keyed->set_key_filter_mask(gui_kf_all | 0x1000);
	ytim.real_time += 1.0;
	down(50, 50);
	up(50, 50);
	EXPECT_FALSE(keyed->has_focus());
	(void)button;

	// A root controller without a root widget takes nothing.
	gui_widget_controller empty("empty");
	gui_widget_controller::set_root_controller(&empty, 0);
	EXPECT_TRUE(down(10, 10));
	EXPECT_TRUE(up(10, 10));
	gui_widget_controller::set_root_controller(nullptr, 0);
}

TEST_F(GuiEventDispatcher, GestureListsPerButtonAndTheMouseFocusBeforeAPress)
{
	auto* w = new disp_widget("w", root_widget, 0, 0, 100, 100);
	disp_gesture g(w, "g");
	EXPECT_FALSE(down(10, 10));
	std::vector<int> buttons;
	ged::get_buttons_for_gesture(&g, buttons);
	EXPECT_EQ(buttons, std::vector<int>{0});
	ged::gesture_doesnt_want_click(&g, disp_event(10, 10, 1));
	EXPECT_EQ(ged::click_eligible_gestures[0].size(), 1u) << "another button's list";
	ged::gesture_doesnt_want_click(&g, disp_event(10, 10, 0));
	EXPECT_TRUE(ged::click_eligible_gestures[0].empty());
	buttons.clear();
	ged::get_buttons_for_gesture(&g, buttons);
	EXPECT_TRUE(buttons.empty());
	// The candidates of the press are asked again, in order, for the widget that takes it.
	g_disp_log.clear();
	EXPECT_EQ(ged::determine_mouse_focus(12, 12, 0, 1), w);
	EXPECT_EQ(g_disp_log, (strings{"w down 12 12 1"}));
	EXPECT_EQ(ged::determine_mouse_focus(12, 12, 2, 1), nullptr);
	w->takes = false;
	EXPECT_EQ(ged::determine_mouse_focus(12, 12, 0, 1), nullptr);
	up(10, 10);
}

TEST_F(GuiEventDispatcher, APopupChoosesTheCursorFirst)
{
	auto* w = new disp_widget("w", root_widget, 0, 0, 100, 100);
	w->sets_cursor = true;
	disp_widget popup("popup", nullptr, 0, 0, 50, 50);
	popup.sets_cursor = true;
	ged::set_popup_focus(&popup);
	mouse_cursor_type cursor = mc_text;
	EXPECT_FALSE(ged::event_cursor_adjust(10, 10, &cursor));
	EXPECT_EQ(cursor, mc_button);
	popup.sets_cursor = false;
	cursor = mc_text;
	EXPECT_FALSE(ged::event_cursor_adjust(10, 10, &cursor)) << "the tree's widget then";
	EXPECT_EQ(cursor, mc_button);
	ged::unsubscribe_widget_from_events_recursive(&popup, true);
}

TEST_F(GuiEventDispatcher, AWidgetFollowedByAGestureStaysActiveUntilThatPressEnds)
{
	disp_controller owner;
	auto* w = new disp_widget("w", root_widget, 0, 0, 100, 100);
	w->set_id(7);
	w->set_owning_controller(&owner);
	{
		disp_gesture g(w, "g");
		down(10, 10);
		drag(30, 10);  // the gesture begins and takes the press from the widget
		ASSERT_TRUE(g.is_active());
		ASSERT_EQ(ged::mouse_focus[0], nullptr);
		// Another button's press ending meanwhile: the gesture still follows the widget.
		g_disp_log.clear();
		down(300, 250, 1);
		up(300, 250, 1);
		EXPECT_EQ(std::count(g_disp_log.begin(), g_disp_log.end(), "control up 7"), 0);
		up(30, 10);
		EXPECT_EQ(g_disp_log.back(), "control up 7");
		EXPECT_TRUE(ged::mouse_active_widget.empty());
	}
	delete w;
}

TEST_F(GuiEventDispatcher, ConsoleCommandsAreRegistered)
{
	CLI_register_base::do_global_registered_commands();
	strings found;
	for (const command_info_t& c : CLI_command_list())
		if (c.words.size() > 1 && c.words[0] == "gui")
		{
			std::string line;
			for (const std::string& word : c.words)
				line += (line.empty() ? "" : " ") + word;
			found.push_back(line);
		}
	CLI_unregister_builtins();
	std::sort(found.begin(), found.end());
	EXPECT_EQ(found, (strings{"gui pick window", "gui show hierarchy", "gui widget edit <string>"}));
}

} // namespace
