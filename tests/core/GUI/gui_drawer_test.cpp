// The physics spring stepped by hand, and the drawer over a control value: its initial placement,
// flings after a drag, the handle's press thresholds and the clicks its content takes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/GUI/gui_drawer.h"
#include "core/GUI/gui_physics_spring.h"
#include "core/GUI/gui_providers.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {

constexpr float k_drawer_dt = 1.0f / 60.0f;

TEST(GuiPhysicsSpring, GlidesToItsRestingPointAndStopsAtTheBounds)
{
	struct row
	{
		float velocity;
		float rest;
	};
	for (const row r : {row{300.0f, 300.0f / 3.0775976f}, row{400.0f, 100.0f}})
	{
		gui_physics_spring s("s", false, false);
		s.set_velocity(r.velocity, 0.0f);
		EXPECT_NEAR(s.get_predicted_resting_value(), r.velocity / 3.0775976f, 1e-3f);
		float highest = 0.0f;
		for (int i = 0; i < 1200; ++i)
		{
			s.do_physics_per_frame(0.0f, 100.0f, k_drawer_dt);
			highest = std::max(highest, s.get_value_now());
		}
		EXPECT_LE(highest, 100.0f) << r.velocity;
		EXPECT_NEAR(s.get_value_now(), r.rest, 0.05f) << r.velocity;
		if (r.velocity == 400.0f)
		{
			EXPECT_EQ(s.get_velocity(), 0.0f);
		}
	}
	EXPECT_NEAR(300.0f / 3.0775976f, 97.48f, 0.01f);
}

TEST(GuiPhysicsSpring, ElasticSnapsWithinAQuarterAndPullsBackFromFurther)
{
	gui_physics_spring near("near", true, false);
	near.jump_to_value_and_stop(-0.2f);
	near.do_physics_per_frame(0.0f, 100.0f, k_drawer_dt);
	EXPECT_EQ(near.get_value_now(), 0.0f);

	gui_physics_spring far("far", true, false);
	far.jump_to_value_and_stop(-10.0f);
	far.do_physics_per_frame(0.0f, 100.0f, k_drawer_dt);
	EXPECT_LT(far.get_value_now(), -9.0f) << "not at once";
	EXPECT_GT(far.get_velocity(), 0.0f);
	for (int i = 0; i < 600; ++i)
		far.do_physics_per_frame(0.0f, 100.0f, k_drawer_dt);
	EXPECT_NEAR(far.get_value_now(), 0.0f, 0.3f);

	// The same above the range, pulled back downwards.
	gui_physics_spring above("above", true, false);
	above.jump_to_value_and_stop(110.0f);
	above.do_physics_per_frame(0.0f, 100.0f, k_drawer_dt);
	EXPECT_GT(above.get_value_now(), 109.0f) << "not at once";
	EXPECT_LT(above.get_velocity(), 0.0f);
	for (int i = 0; i < 600; ++i)
		above.do_physics_per_frame(0.0f, 100.0f, k_drawer_dt);
	EXPECT_NEAR(above.get_value_now(), 100.0f, 0.3f);
}

TEST(GuiPhysicsSpring, JumpsSlipAFifthOfTheWayOutsideTheRange)
{
	gui_physics_spring s("slip", false, false);
	s.jump_to_value_and_stop(50.0f);
	s.set_velocity(30.0f, 0.0f);
	EXPECT_TRUE(s.jump_to_value_and_stop_with_slippage(80.0f, 0.0f, 100.0f));
	EXPECT_EQ(s.get_value_now(), 80.0f) << "inside the range the jump is whole";
	EXPECT_EQ(s.get_velocity(), 0.0f);
	EXPECT_TRUE(s.jump_to_value_and_stop_with_slippage(130.0f, 0.0f, 100.0f));
	EXPECT_FLOAT_EQ(s.get_value_now(), 90.0f);
	EXPECT_TRUE(s.jump_to_value_and_stop_with_slippage(-10.0f, 0.0f, 100.0f));
	EXPECT_FLOAT_EQ(s.get_value_now(), 70.0f);
	EXPECT_FALSE(s.jump_to_value_and_stop_with_slippage(70.0f, 0.0f, 100.0f));
}

TEST(GuiPhysicsSpring, GridSnapAndWrapping)
{
	gui_physics_spring s("grid", false, false);
	s.set_spring_constants(2.0f, 4.0f, 6.0f);
	s.jump_to_value_and_stop(20.0f);
	s.set_velocity(100.0f, 50.0f); // rests at 70 unsnapped
	EXPECT_FLOAT_EQ(s.get_predicted_resting_value(), 50.0f);
	s.set_velocity(120.0f, 50.0f); // 80
	EXPECT_FLOAT_EQ(s.get_predicted_resting_value(), 100.0f);

	gui_physics_spring w("wrap", false, true);
	w.jump_to_value_and_stop(725.0f);
	w.do_physics_per_frame(0.0f, 360.0f, k_drawer_dt);
	EXPECT_FLOAT_EQ(w.get_value_now(), 5.0f);
	w.jump_to_value_and_stop(1e30f);
	w.do_physics_per_frame(0.0f, 360.0f, k_drawer_dt);
	EXPECT_TRUE(w.get_value_now() >= 0.0f && w.get_value_now() <= 360.0f) << "one step, not 1e27 turns";
	// An empty, reversed or endless span does not wrap; each call returns.
	w.jump_to_value_and_stop(5.0f);
	w.do_physics_per_frame(10.0f, 10.0f, k_drawer_dt);
	EXPECT_EQ(w.get_value_now(), 10.0f);
	w.do_physics_per_frame(10.0f, 0.0f, k_drawer_dt);
	w.do_physics_per_frame(0.0f, INFINITY, k_drawer_dt);
	w.do_physics_per_frame(NAN, 1.0f, k_drawer_dt);
	w.animate_to_value_wrap(50.0f, 180.0f, -180.0f);
	gui_physics_spring turn("turn", false, true);
	turn.jump_to_value_and_stop(170.0f);
	turn.animate_to_value_wrap(-170.0f, -180.0f, 180.0f);
	EXPECT_GT(turn.get_velocity(), 0.0f) << "the short way round";
}

TEST(GuiPhysicsSpring, WrapsOneTurnAtATime)
{
	// A value a whole number of turns past the top lands on the top, and an aim more than a turn away
	// keeps the way it leans after the turns come off.
	gui_physics_spring w("wrap", false, true);
	w.jump_to_value_and_stop(720.0f);
	w.do_physics_per_frame(0.0f, 360.0f, k_drawer_dt);
	EXPECT_FLOAT_EQ(w.get_value_now(), 360.0f);
	w.jump_to_value_and_stop(-360.0f);
	w.do_physics_per_frame(0.0f, 360.0f, k_drawer_dt);
	EXPECT_FLOAT_EQ(w.get_value_now(), 0.0f);

	struct aim
	{
		float value, target, velocity_over_rate;
	};
	for (const aim& a : {aim{0.0f, 540.0f, 180.0f}, aim{0.0f, -540.0f, -180.0f}, aim{10.0f, 30.0f, 20.0f},
			 aim{0.0f, 900.0f, 180.0f}})
	{
		gui_physics_spring turn("turn", false, true);
		turn.jump_to_value_and_stop(a.value);
		turn.animate_to_value_wrap(a.target, -180.0f, 180.0f);
		EXPECT_FLOAT_EQ(turn.get_velocity() / turn.get_decay_rate(), a.velocity_over_rate) << a.target;
	}
}

struct drawer_provider : gui_controls_provider
{
	float value = 0;
	std::vector<float> written;
	void get_control_limits(int, float& lo, float& hi) override { lo = 0, hi = 1; }
	float get_control_value(int) override { return value; }
	void set_control_value(int, float v) override { written.push_back(v); }
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int, UTL_listener*, long, long) override {}
};

struct drawer_content : gui_widget
{
	drawer_content(gui_widget* parent) : gui_widget(parent, 0) {}
	gui_event_result click_down(float, float, int, int) override { return gui_ate_it; }
};

// A drawer rising from the bottom of (0, 0, 200, 100), without a handle image: its content is
// 200 x 100 and travels 100 units.
class GuiDrawer : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		skv_test::gui_test::SetUp();
		drawer = new gui_drawer(4, &provider, &root, gui_drawer_bottom, "", UTL_postcard([this] { ++begins; }),
			UTL_postcard([this] { ++ends; }));
		content = new drawer_content(drawer);
		drawer->set_bounds(0, 0, 200, 100);
	}
	void layout()
	{
		drawer->reval_repack(gui_repack_all);
		drawer->repack();
	}
	void frames(int n)
	{
		for (int i = 0; i < n; ++i)
		{
			drawer->step_physics(k_drawer_dt);
			layout();
		}
	}
	void hold_at(float spring_value)
	{
		drawer->get_spring().jump_to_value_and_stop(spring_value);
		layout();
	}
	int content_top() const
	{
		int b[4];
		content->get_bounds(b);
		return b[3];
	}

	drawer_provider provider;
	gui_widget root{nullptr, 0};
	gui_drawer* drawer = nullptr;
	drawer_content* content = nullptr;
	int begins = 0, ends = 0;
};

TEST_F(GuiDrawer, OpenBeforeTheFirstRepackShowsOpenAtOnceThenAnimatesClosed)
{
	provider.value = 1.0f;
	layout();
	frames(1);
	EXPECT_EQ(content_top(), 100);
	EXPECT_FLOAT_EQ(drawer->get_open_rat(), 1.0f);
	ASSERT_FALSE(provider.written.empty());
	EXPECT_FLOAT_EQ(provider.written.back(), 1.0f);

	provider.value = 0.0f;
	drawer->ReceiveMessage(0, 0);
	frames(1);
	EXPECT_GT(content_top(), 0) << "animates";
	EXPECT_LT(content_top(), 100);
	frames(300);
	EXPECT_EQ(content_top(), 0);
	EXPECT_FLOAT_EQ(provider.written.back(), 0.0f);
}

TEST_F(GuiDrawer, AStillReleaseFlingsTwentyTowardOpen)
{
	layout();
	struct row
	{
		float from;
		int top;
	};
	// Open exactly when from + 40 / 3.0776 reaches half of 106.
	for (const row r : {row{45.0f, 100}, row{30.0f, 0}})
	{
		hold_at(r.from);
		gesture_metadata_t m;
		drawer->on_gesture_event(0, gesture_event_began, m);
		EXPECT_TRUE(drawer->is_dragging());
		drawer->on_gesture_event(0, gesture_event_ended, m);
		EXPECT_FALSE(drawer->is_dragging());
		frames(300);
		EXPECT_EQ(content_top(), r.top) << r.from;
	}
	EXPECT_EQ(begins, 2);
	EXPECT_EQ(ends, 2);
	// A drag moves the content by its delta, stopping at the ends.
	gesture_metadata_t m;
	drawer->on_gesture_event(0, gesture_event_began, m);
	m.drag_delta[1] = 30.0f;
	drawer->on_gesture_event(0, gesture_event_changed, m);
	layout();
	EXPECT_EQ(content_top(), 30);
	m.drag_delta[1] = 500.0f;
	drawer->on_gesture_event(0, gesture_event_changed, m);
	layout();
	EXPECT_EQ(content_top(), 100);
}

TEST_F(GuiDrawer, AResizeKeepsTheOldTravelUntilTheNextStep)
{
	layout();
	hold_at(100.0f);
	EXPECT_EQ(content_top(), 100);
	drawer->set_bounds(0, 0, 200, 50);
	layout();
	int b[4];
	content->get_bounds(b);
	EXPECT_EQ(b[1], 50) << "placed from the old depth, at the new height";
	EXPECT_EQ(b[3], 100);
	frames(1);
	EXPECT_EQ(content_top(), 50) << "the spring is clamped to the new depth";

	// Squeezed to no height there is no travel: half open, and the control hears that, not a NaN.
	drawer->set_bounds(0, 0, 200, 0);
	frames(2);
	EXPECT_FLOAT_EQ(drawer->get_open_rat(), 0.5f);
	EXPECT_FLOAT_EQ(provider.written.back(), 0.5f);
}

TEST_F(GuiDrawer, HandleAndContentClickThresholds)
{
	layout();
	struct row
	{
		float open;             // spring value out of 100
		gui_event_result press; // on the handle
		bool content_clickable;
	};
	const row rows[] = {
		{90.0f, gui_pass_it_up, false},
		{95.0f, gui_ate_it, false},
		{100.0f, gui_ate_it, true},
	};
	for (const row& r : rows)
	{
		hold_at(r.open);
		int h[4];
		drawer->get_handle_pos(h);
		EXPECT_EQ(h[1], (int)r.open);
		EXPECT_EQ(drawer->click_down((float)h[0], (float)h[1], 0, 1), r.press) << r.open;
		std::vector<gui_widget*> hits;
		drawer->get_all_click_eligible_widgets_recursive(100, (float)h[1] - 10.0f, 0, 1, hits);
		EXPECT_EQ(hits.front() == content, r.content_clickable) << r.open;
		if (r.press == gui_ate_it)
		{
			drawer->click_up((float)h[0], (float)h[1], 0);
			EXPECT_LT(drawer->get_spring().get_velocity(), 0.0f) << "a handle click closes it";
		}
	}
}

TEST_F(GuiDrawer, CancelsAimClosedAndForeignEventsChangeNothing)
{
	layout();
	hold_at(100.0f);
	EXPECT_EQ(drawer->debug_name(), "drawer widget");
	// Other gesture ids are not the drawer's.
	gesture_metadata_t m;
	drawer->on_gesture_event(1, gesture_event_began, m);
	drawer->on_gesture_cancelled(1);
	EXPECT_FALSE(drawer->is_dragging());
	EXPECT_EQ(begins + ends, 0);
	// While a drag runs the spring stays where the finger put it; a cancel aims at closed and tells
	// the drag's end.
	drawer->on_gesture_event(0, gesture_event_began, m);
	drawer->get_spring().set_velocity(-500.0f, 0.0f);
	drawer->step_physics(k_drawer_dt);
	EXPECT_EQ(drawer->get_spring().get_value_now(), 100.0f);
	drawer->on_gesture_cancelled(0);
	EXPECT_FALSE(drawer->is_dragging());
	EXPECT_EQ(ends, 1);
	EXPECT_LT(drawer->get_spring().get_velocity(), 0.0f);
	frames(300);
	EXPECT_EQ(content_top(), 0);

	// A press on the handle with one button: a second press is passed up, a release of the other
	// button ends nothing, a cancel aims at closed.
	hold_at(100.0f);
	int h[4];
	drawer->get_handle_pos(h);
	ASSERT_EQ(drawer->click_down((float)h[0], (float)h[1], 0, 1), gui_ate_it);
	EXPECT_EQ(drawer->click_down((float)h[0], (float)h[1], 1, 1), gui_pass_it_up);
	drawer->click_cancel(0);
	EXPECT_LT(drawer->get_spring().get_velocity(), 0.0f);
	// Nothing is clickable outside its bounds, the handle's edge included as inside.
	std::vector<gui_widget*> hits;
	EXPECT_EQ(drawer->get_all_click_eligible_widgets_recursive(100, 101, 0, 1, hits), 0);
	EXPECT_EQ(drawer->get_all_click_eligible_widgets_recursive(201, 50, 0, 1, hits), 0);
	EXPECT_TRUE(hits.empty());
	EXPECT_TRUE(drawer->delegate_says_gesture_can_begin(nullptr));

	// Without a provider the control's change notice has nothing to read.
	gui_drawer lone(5, nullptr, nullptr, gui_drawer_top, "", UTL_postcard(), UTL_postcard());
	lone.ReceiveMessage(0, 0);
	EXPECT_EQ(lone.get_spring().get_velocity(), 0.0f);
}

// The four sides with a 16 x 32 handle image, in a drawer of (0, 0, 200, 100).
class GuiDrawerSides : public skv_test::gui_recorded<>
{
};

TEST_F(GuiDrawerSides, GeometryHandleSizesFingersFlingsAndFrames)
{
	struct side_case
	{
		gui_drawer_pos_t pos;
		float closed, open;
		int content_open[4], handle_open[4];
		int min_w, min_h;
		float finger_in, finger_out; // along the axis
		bool horizontal;
	};
	// Top and bottom: handle 16 wide and 32 / 4 = 8 deep; left and right: 8 wide and 16 deep.
	const side_case cases[] = {
		{gui_drawer_top, 100, 8, {0, 8, 200, 100}, {92, 0, 108, 8}, 16, 8, 20, 30, false},
		{gui_drawer_bottom, 0, 92, {0, 0, 200, 92}, {92, 92, 108, 100}, 16, 8, 80, 60, false},
		{gui_drawer_left, 0, 192, {0, 0, 192, 100}, {192, 42, 200, 58}, 8, 16, 180, 170, true},
		{gui_drawer_right, 200, 8, {8, 0, 200, 100}, {0, 42, 8, 58}, 8, 16, 20, 30, true},
	};
	for (const side_case& c : cases)
	{
		SCOPED_TRACE(c.pos);
		drawer_provider provider;
		gui_drawer drawer(4, &provider, nullptr, c.pos, "slider_handle_tight.png", UTL_postcard(), UTL_postcard());
		auto* content = new drawer_content(&drawer);
		drawer.set_bounds(0, 0, 200, 100);
		auto layout = [&] {
			drawer.reval_repack(gui_repack_all);
			drawer.repack();
		};
		layout();
		layout();  // the content's size is known from the second placement on
		EXPECT_EQ(drawer.get_closed_pos_bx(), c.closed);
		EXPECT_EQ(drawer.get_open_pos_bx(), c.open);
		const float depth = std::fabs(c.open - c.closed);
		drawer.get_spring().jump_to_value_and_stop(depth);
		layout();
		EXPECT_EQ(content->get_bounds(), (Bbox2{(double)c.content_open[0], (double)c.content_open[1],
											  (double)c.content_open[2], (double)c.content_open[3]}));
		EXPECT_FLOAT_EQ(drawer.get_open_rat(), 1.0f);
		int h[4];
		drawer.get_handle_pos(h);
		EXPECT_EQ(std::vector<int>(h, h + 4), std::vector<int>(c.handle_open, c.handle_open + 4));
		int w = -1, mh = -1;
		drawer.minimum_width(w);
		drawer.minimum_height(200, mh);
		EXPECT_EQ(w, c.min_w);
		EXPECT_EQ(mh, c.min_h);

		// Fingers only near the content's leading edge.
		click_event_info_t e;
		(c.horizontal ? e.x : e.y) = c.finger_in;
		EXPECT_TRUE(drawer.delegate_says_gesture_should_receive_finger(nullptr, e));
		(c.horizontal ? e.x : e.y) = c.finger_out;
		EXPECT_FALSE(drawer.delegate_says_gesture_should_receive_finger(nullptr, e));

		// The handle's frame: closed and open show the other cell of the sheet.
		auto cell_corner = [&](float spring) {
			drawer.get_spring().jump_to_value_and_stop(spring);
			layout();
			float s = 1e9f, t = 1e9f;
			for (const skv_test::drawn_vertex& v : draw_vertices(drawer))
				s = std::min(s, v.s), t = std::min(t, v.t);
			return std::make_pair(s, t);
		};
		const auto open_cell = cell_corner(depth);
		const auto closed_cell = cell_corner(0.0f);
		switch (c.pos)
		{
		case gui_drawer_top: EXPECT_NEAR(closed_cell.second - open_cell.second, 0.25f, 0.02f); break;
		case gui_drawer_bottom: EXPECT_NEAR(open_cell.second - closed_cell.second, 0.25f, 0.02f); break;
		case gui_drawer_left: EXPECT_NEAR(open_cell.first - closed_cell.first, 0.5f, 0.02f); break;
		case gui_drawer_right: EXPECT_NEAR(closed_cell.first - open_cell.first, 0.5f, 0.02f); break;
		}

		// A fling toward the open side opens it, one the other way keeps it closed.
		for (const float sign : {1.0f, -1.0f})
		{
			drawer.get_spring().jump_to_value_and_stop(0.0f);
			layout();
			gesture_metadata_t m;
			drawer.on_gesture_event(0, gesture_event_began, m);
			const float toward_open = c.pos == gui_drawer_top || c.pos == gui_drawer_right ? -300.0f : 300.0f;
			m.drag_velocity[c.horizontal ? 0 : 1] = sign * toward_open;
			drawer.on_gesture_event(0, gesture_event_ended, m);
			for (int i = 0; i < 300; ++i)
			{
				drawer.step_physics(k_drawer_dt);
				layout();
			}
			EXPECT_FLOAT_EQ(drawer.get_open_rat(), sign > 0 ? 1.0f : 0.0f) << sign;
		}

		// The far edge moved in shortens the travel by as much.
		drawer.set_far_edge_inset(10);
		layout();
		layout();
		EXPECT_EQ(std::fabs(drawer.get_open_pos_bx() - drawer.get_closed_pos_bx()), depth - 10) << "inset";
		EXPECT_EQ(drawer.get_closed_pos_bx(), c.closed) << "the near edge stays";
	}
}

} // namespace
