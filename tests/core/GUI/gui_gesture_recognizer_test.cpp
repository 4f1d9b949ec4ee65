// The gesture core with recognizer doubles driven by hand: the state table, reports held while a
// dependency may still start, the vetting of a start, and the two-finger tracker.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_widget.h"
#include "kit/gui_reset.h"

namespace {

std::vector<std::string> g_gesture_log;

// Logs "name event x" for each report and "name cancelled"; on_event runs at each report.
struct gesture_log_widget : gui_widget
{
	explicit gesture_log_widget(std::string n) : gui_widget(nullptr, 0), name(std::move(n)) {}
	void on_gesture_event(int, gesture_event_t e, const gesture_metadata_t& m) override
	{
		static const char* const names[] = {"began", "changed", "ended", "recognized"};
		g_gesture_log.push_back(name + " " + names[e] + " " + std::to_string((int)m.location[0]));
		if (on_event)
			on_event();
	}
	void on_gesture_cancelled(int) override { g_gesture_log.push_back(name + " cancelled"); }
	std::string name;
	std::function<void()> on_event;
};

// A finger tracker whose reports the test makes.
struct test_recognizer : gui_gesture_helper
{
	test_recognizer(gui_widget* w, bool discrete = true, int type = -1)
		: gui_gesture_helper(7, type >= 0 ? gesture_type_t(type) : discrete ? gesture_tap : gesture_drag, discrete, w,
			  "test")
	{
	}
	void set_direction_flags(int f) { m_direction_flags = f; }
	int resets = 0;
	void gesture_reset() override { ++resets; }
};

gesture_internal_metadata_t at(float x)
{
	gesture_internal_metadata_t m;
	m.location[0] = x;
	return m;
}

click_event_info_t finger_event(int finger, float x, float y, double t, int update = 1)
{
	return {x, y, finger, update, t};
}

// Armed by a press and possible after its finger went down, as the dispatcher leaves it.
void make_possible(gui_gesture_recognizer& r, int finger = 0)
{
	r.set_state(gesture_state_tracking);
	r.inform_click_down(finger_event(finger, 0, 0, 1.0));
}

struct refusing_arbiter : gui_gesture_arbiter
{
	// Refuses only this one, by hierarchy or by simultaneity.
	gui_gesture_recognizer* refused = nullptr;
	bool hierarchy = true, simultaneous = true;
	std::vector<gui_gesture_recognizer*> dying;
	bool gesture_can_begin_in_hierarchy(gui_gesture_recognizer* r) override { return r != refused || hierarchy; }
	bool gesture_is_first_or_can_run_simultaneously(gui_gesture_recognizer* r) override
	{
		return r != refused || simultaneous;
	}
	void recognizer_is_dying(gui_gesture_recognizer* r) override { dying.push_back(r); }
};

struct refusing_delegate : gui_gesture_delegate
{
	bool delegate_says_gesture_can_begin(gui_gesture_recognizer*) override { return false; }
};

class GestureCore : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		g_gesture_log.clear();
	}
	void TearDown() override
	{
		gui_test::TearDown();
		g_gesture_log.clear();
	}
	gesture_log_widget wa{"a"}, wb{"b"};
};

} // namespace

TEST_F(GestureCore, StateChangesFollowTheTableAndRefusedOnesKeepTheState)
{
	struct row
	{
		std::vector<gesture_state_t> path;
		gesture_state_t next;
		bool reported;
		gesture_state_t after;
	};
	using S = gesture_state_t;
	const S rdy = gesture_state_ready, trk = gesture_state_tracking, pos = gesture_state_possible,
			beg = gesture_state_began, chg = gesture_state_changed, end = gesture_state_ended,
			can = gesture_state_cancelled, fai = gesture_state_failed;
	const row rows[] = {
		{{}, trk, false, trk},
		{{trk}, pos, false, pos},
		{{trk, pos}, end, true, end},
		{{trk, pos}, beg, true, beg},
		{{trk, pos}, fai, false, fai},
		{{trk, pos, end}, fai, false, fai},
		{{trk, pos, beg}, chg, true, chg},
		{{trk, pos, beg, chg}, chg, true, chg},
		{{trk, pos, beg, chg}, end, true, end},
		{{trk, pos, beg}, can, true, can},
		{{trk, pos, beg, chg}, can, true, can},
		// refused
		{{trk, pos, beg, can}, chg, false, can},
		{{}, beg, false, rdy},
		{{trk}, beg, false, trk},
		{{trk, pos, beg}, fai, false, beg},
		{{trk, pos, end}, beg, false, end},
		{{trk, pos, fai}, rdy, false, fai},
	};
	for (const row& r : rows)
	{
		// Not in the active set: a failure is not reset away at once.
		test_recognizer rec(&wa);
		for (S s : r.path)
			rec.set_state(s);
		EXPECT_EQ(rec.set_state(r.next), r.reported) << r.path.size() << " -> " << r.next;
		EXPECT_EQ(rec.get_state(), r.after) << r.path.size() << " -> " << r.next;
	}
	EXPECT_TRUE(g_gesture_log.empty());
}

// A waits for B to fail: its report is held while B is possible, delivered when B fails and
// dropped (A failing) when B starts instead.
TEST_F(GestureCore, HeldReportsAreDeliveredOnTheDependencysFailureAndDroppedWhenItStarts)
{
	enum outcome
	{
		b_fails,
		b_recognized,
		b_began_continuous,
	};
	for (outcome o : {b_fails, b_recognized, b_began_continuous})
	{
		g_gesture_log.clear();
		test_recognizer a(&wa), b(&wb, o != b_began_continuous);
		a.require_recognizer_to_fail(&b);
		a.require_recognizer_to_fail(&b);
		make_possible(a);
		make_possible(b);
		gesture_state_t b_state_seen = gesture_state_ready;
		wa.on_event = [&] { b_state_seen = b.get_state(); };

		a.gesture_recognized(at(3));
		EXPECT_TRUE(g_gesture_log.empty()) << o;
		EXPECT_TRUE(a.has_held_reports());

		switch (o)
		{
		case b_fails:
			b.gesture_failing();
			EXPECT_EQ(g_gesture_log, std::vector<std::string>{"a recognized 3"});
			EXPECT_EQ(b_state_seen, gesture_state_failed);
			EXPECT_EQ(a.get_last_metadata().location[0], 3.0f);
			break;
		case b_recognized:
			b.gesture_recognized(at(5));
			EXPECT_EQ(g_gesture_log, std::vector<std::string>{"b recognized 5"});
			// A's failure resets finished gestures, but not the one that just won: the press
			// still reads as taken by it.
			EXPECT_EQ(b.get_state(), gesture_state_ended);
			break;
		case b_began_continuous:
			b.gesture_beginning(at(5));
			EXPECT_EQ(g_gesture_log, std::vector<std::string>{"b began 5"});
			break;
		}
		// Either way A is done: failed and reset, out of the active set.
		EXPECT_FALSE(a.has_held_reports()) << o;
		EXPECT_EQ(a.get_state(), gesture_state_ready) << o;
		EXPECT_EQ(gui_gesture_recognizer::s_active_gestures.count(&a), 0u) << o;
		EXPECT_GE(a.resets, 1) << o;
		gui_gesture_recognizer::s_active_gestures.clear();
	}
}

// Holding would wait forever for a dependency that already runs: the report is dropped at once.
TEST_F(GestureCore, ReportAfterTheDependencyBeganFailsAtOnce)
{
	test_recognizer a(&wa, false), b(&wb, false);
	a.require_recognizer_to_fail(&b);
	make_possible(a);
	make_possible(b);
	b.gesture_beginning(at(1));
	a.gesture_beginning(at(2));
	EXPECT_EQ(g_gesture_log, (std::vector<std::string>{"b began 1", "a cancelled"}));
	EXPECT_FALSE(a.has_held_reports());
	b.gesture_changing(at(4));
	a.gesture_changing(at(9)); // cancelled: nothing more
	EXPECT_EQ(g_gesture_log.back(), "b changed 4");
}

TEST_F(GestureCore, RefusedStartFailsTheRecognizerAndReleasesThoseWaitingForIt)
{
	enum refusal
	{
		none,
		by_hierarchy,
		by_delegate,
		by_simultaneity,
	};
	refusing_delegate no;
	for (refusal how : {none, by_hierarchy, by_delegate, by_simultaneity})
	{
		g_gesture_log.clear();
		refusing_arbiter arbiter;
		arbiter.hierarchy = how != by_hierarchy;
		arbiter.simultaneous = how != by_simultaneity;
		gui_gesture_recognizer::s_arbiter = &arbiter;
		test_recognizer waiting(&wa), b(&wb, false);
		arbiter.refused = &b;
		if (how == by_delegate)
			b.set_delegate(&no);
		waiting.require_recognizer_to_fail(&b);
		make_possible(waiting);
		make_possible(b);
		gesture_state_t b_state_seen = gesture_state_ready;
		wa.on_event = [&] { b_state_seen = b.get_state(); };
		waiting.gesture_recognized(at(2));

		b.gesture_beginning(at(1));
		if (how == none)
		{
			EXPECT_EQ(g_gesture_log, std::vector<std::string>{"b began 1"});
			EXPECT_EQ(b.get_state(), gesture_state_began);
		}
		else
		{
			EXPECT_EQ(g_gesture_log, std::vector<std::string>{"a recognized 2"}) << how;
			EXPECT_EQ(b_state_seen, gesture_state_failed) << how;
			// Failed, then reset with the rest of the finished gestures.
			EXPECT_EQ(b.get_state(), gesture_state_ready) << how;
		}
		gui_gesture_recognizer::s_arbiter = nullptr;
		gui_gesture_recognizer::s_active_gestures.clear();
	}
}

TEST_F(GestureCore, TrackerBlendsMovesAndRecomputesTheCentroidPerFinger)
{
	test_recognizer r(&wa, false);
	EXPECT_FALSE(r.wants_finger_event(true, finger_event(0, 0, 0, 1.0))); // not armed
	r.set_state(gesture_state_tracking);
	EXPECT_TRUE(r.wants_finger_event(true, finger_event(0, 0, 0, 1.0)));
	EXPECT_FALSE(r.wants_finger_event(false, finger_event(0, 0, 0, 1.0)));
	r.set_blend_ratio(0.5f);
	r.inform_click_down(finger_event(0, 0, 0, 1.0));
	EXPECT_EQ(r.get_state(), gesture_state_possible);
	EXPECT_EQ(gui_gesture_recognizer::s_active_gestures.count(&r), 1u);
	EXPECT_TRUE(r.wants_finger_event(false, finger_event(0, 0, 0, 1.0)));
	EXPECT_FALSE(r.wants_finger_event(false, finger_event(1, 0, 0, 1.0)));

	float p[2], c[2], v[2];
	r.inform_click_drag(finger_event(0, 10, 0, 1.5));
	r.get_curr_finger_loc(0, p);
	r.get_curr_centroid(c);
	EXPECT_FLOAT_EQ(p[0], 5.0f);
	EXPECT_FLOAT_EQ(c[0], 5.0f);
	r.get_rel_centroid_velocity(v);
	EXPECT_FLOAT_EQ(v[0], 0.5f * 5.0f / 0.5f);
	r.get_abs_centroid_velocity(v);
	EXPECT_FLOAT_EQ(v[0], 5.0f);
	// The finger's previous point and time are those before this move; its first ones stay.
	r.get_prev_finger_loc(0, p);
	EXPECT_FLOAT_EQ(p[0], 0.0f);
	EXPECT_EQ(r.get_prev_finger_loc_timestamp(0), 1.0);
	EXPECT_EQ(r.get_init_finger_loc_timestamp(0), 1.0);
	EXPECT_EQ(r.get_curr_finger_loc_timestamp(0), 1.5);
	EXPECT_EQ(r.get_prev_finger_loc_timestamp(2), 0.0) << "no such finger";
	EXPECT_EQ(r.get_init_finger_loc_timestamp(-1), 0.0);

	// Without the update flag only the finger's point moves.
	r.inform_click_drag(finger_event(0, 15, 0, 1.6, 0));
	r.get_curr_finger_loc(0, p);
	r.get_curr_centroid(c);
	EXPECT_FLOAT_EQ(p[0], 10.0f);
	EXPECT_FLOAT_EQ(c[0], 5.0f);
	EXPECT_EQ(r.get_curr_timestamp(), 1.5);

	r.inform_click_down(finger_event(1, 20, 10, 2.0));
	EXPECT_EQ(r.get_finger_count(), 2);
	r.get_prev_centroid(c);
	EXPECT_FLOAT_EQ(c[0], 5.0f);
	r.get_curr_centroid(c);
	EXPECT_FLOAT_EQ(c[0], 15.0f); // (10 + 20) / 2: the unflagged move counts now
	EXPECT_FLOAT_EQ(c[1], 5.0f);
	EXPECT_EQ(r.get_prev_timestamp(), 1.5);
	EXPECT_EQ(r.get_curr_timestamp(), 2.0);
	r.get_init_centroid(c);
	EXPECT_FLOAT_EQ(c[0], 0.0f);

	r.inform_click_up(finger_event(0, 10, 0, 2.1));
	r.get_curr_centroid(c);
	EXPECT_FLOAT_EQ(c[0], 20.0f);
	EXPECT_FLOAT_EQ(c[1], 10.0f);
	r.get_rel_centroid_vector(c);
	EXPECT_FLOAT_EQ(c[0], 5.0f);
	bool down[2];
	r.get_finger_status(down);
	EXPECT_FALSE(down[0]);
	EXPECT_TRUE(down[1]);

	r.gesture_failing();
	EXPECT_EQ(r.get_state(), gesture_state_ready);
	EXPECT_EQ(r.get_finger_count(), 0);
	EXPECT_FALSE(r.is_tracking());
	r.get_rel_centroid_velocity(v);
	EXPECT_EQ(v[0], 0.0f);
}

TEST_F(GestureCore, MoveOfAFingerThatIsNotDownStillTracksItsPointAndTime)
{
	// The dispatcher filters such moves; a direct move is tracked all the same, and the centroid
	// still counts only the fingers that are down.
	test_recognizer r(&wa, false);
	make_possible(r);
	r.inform_click_drag(finger_event(1, 20, 4, 1.5));
	float p[2], c[2];
	r.get_curr_finger_loc(1, p);
	EXPECT_FLOAT_EQ(p[0], 20.0f);
	EXPECT_FLOAT_EQ(p[1], 4.0f);
	EXPECT_EQ(r.get_curr_finger_loc_timestamp(1), 1.5);
	EXPECT_EQ(r.get_curr_timestamp(), 1.5);
	r.get_curr_centroid(c);
	EXPECT_FLOAT_EQ(c[0], 0.0f);
	EXPECT_EQ(r.get_finger_count(), 1);
}

TEST_F(GestureCore, DestroyedRecognizerLeavesNoPointerBehind)
{
	refusing_arbiter arbiter;
	gui_gesture_recognizer::s_arbiter = &arbiter;
	test_recognizer a(&wa);
	auto b = std::make_unique<test_recognizer>(&wb);
	a.require_recognizer_to_fail(b.get());
	make_possible(a);
	make_possible(*b);
	a.gesture_recognized(at(1));
	gui_gesture_recognizer* const gone = b.get();
	b.reset();
	EXPECT_EQ(arbiter.dying, std::vector<gui_gesture_recognizer*>{gone});
	EXPECT_EQ(gui_gesture_recognizer::s_active_gestures.count(gone), 0u);
	// A no longer waits (its report went with the link) and a failure elsewhere reads no freed
	// memory.
	EXPECT_FALSE(a.has_held_reports());
	EXPECT_TRUE(a.failure_dependencies_are_met());
	gui_gesture_utils::reset_resettable_gestures();
	EXPECT_EQ(a.get_state(), gesture_state_ready);
	EXPECT_TRUE(g_gesture_log.empty());

	// The waiting one destroyed first: its dependency keeps no pointer to it. Waiting on
	// itself or on nothing is no dependency.
	test_recognizer c(&wb);
	{
		test_recognizer waiting(&wa);
		waiting.require_recognizer_to_fail(&c);
		waiting.require_recognizer_to_fail(&waiting);
		waiting.require_recognizer_to_fail(nullptr);
		// Running itself, it would hold itself up if it were its own dependency.
		make_possible(waiting);
		waiting.set_state(gesture_state_began);
		ASSERT_EQ(waiting.get_state(), gesture_state_began);
		EXPECT_FALSE(waiting.failure_dependencies_are_running());
	}
	make_possible(c);
	c.gesture_failing();
	EXPECT_EQ(c.get_state(), gesture_state_ready);
}

TEST_F(GestureCore, LinearWidgetsLetThroughOnlyGesturesAcrossTheirAxis)
{
	struct row
	{
		gesture_type_t type;
		int flags;
		bool horizontal_ok, vertical_ok;
	};
	const row rows[] = {
		{gesture_swipe, 1, false, true},
		{gesture_swipe, 4, true, false},
		{gesture_swipe, 0, true, true},
		{gesture_drag, 1, false, true},
		{gesture_drag, 2, true, false},
		{gesture_rotation, 15, true, true},
		{gesture_pinch, 0, false, false},
		{gesture_tap, 0, false, false},
	};
	gesture_log_widget slider("slider");
	for (const row& r : rows)
	{
		test_recognizer rec(&wa, false, r.type);
		rec.set_direction_flags(r.flags);
		EXPECT_EQ(gui_gesture_utils::is_gesture_safe_for_linear_widget(&slider, false, &rec), r.horizontal_ok)
			<< r.type << " " << r.flags;
		EXPECT_EQ(gui_gesture_utils::is_gesture_safe_for_linear_widget(&slider, true, &rec), r.vertical_ok)
			<< r.type << " " << r.flags;
	}
	// Its own recognizers always pass.
	test_recognizer own(&slider, false, gesture_pinch);
	EXPECT_TRUE(gui_gesture_utils::is_gesture_safe_for_linear_widget(&slider, true, &own));
	EXPECT_TRUE(gui_gesture_utils::is_gesture_safe_for_clickable_widget(&slider, &own));
	EXPECT_FALSE(gui_gesture_utils::is_gesture_safe_for_clickable_widget(&wa, &own));
}
