// The swipe-drag detector on a clock of the test's own: when a drag counts as decided, the angle
// it measures and the axis tests that buttons and sliders ask.
#include <gtest/gtest.h>

#include <cmath>

#include "core/GUI/gui_swipe_drag_gesture_detector.h"
#include "core/types/ytim_state.h"

namespace {

class SwipeDragDetector : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_installed = &ytim_clock();
		clock.sim_time = 100.0;
		ytim_set_clock(&clock);
	}
	void TearDown() override { ytim_set_clock(m_installed); }

	// A press at (10, 20), then one drag by (dx, dy) after t seconds.
	void press_and_drag(float t, float dx, float dy)
	{
		det.inform_click_down(10.0f, 20.0f, 0, 1);
		clock.sim_time += t;
		det.inform_click_drag(10.0f + dx, 20.0f + dy, 0);
	}

	ytim_state clock;
	gui_swipe_drag_gesture_detector det;

private:
	ytim_state* m_installed = nullptr;
};

} // namespace

TEST_F(SwipeDragDetector, DecidesOnDistanceWithinAndAfterTheFirstTenthOfASecond)
{
	struct row
	{
		float t, dx, dy;
		bool decided;
	};
	const row rows[] = {
		{0.0f, 20.0f, 0.0f, true},   // quick and far
		{0.05f, 0.0f, 16.0f, true},
		{0.05f, 0.0f, -15.0f, false}, // the quick limit is exclusive
		{0.05f, 10.0f, 0.0f, false},  // jitter of a click
		{0.05f, 6.0f, 6.0f, false},   // 8.5 is far enough only later
		{0.3f, 6.0f, 0.0f, true},     // slow but past the small limit
		{0.3f, 3.0f, -4.0f, false},   // exactly 5 is not past it
		{0.3f, 4.0f, 4.0f, true},
	};
	for (const row& r : rows)
	{
		press_and_drag(r.t, r.dx, r.dy);
		EXPECT_EQ(det.is_decided(), r.decided) << r.t << " s, (" << r.dx << ", " << r.dy << ")";
	}

	// Undecided jitter early, then the same place later: the time counts from the press.
	press_and_drag(0.02f, 8.0f, 0.0f);
	EXPECT_FALSE(det.is_decided());
	clock.sim_time += 0.2;
	det.inform_click_drag(18.0f, 20.0f, 0);
	EXPECT_TRUE(det.is_decided());
}

TEST_F(SwipeDragDetector, AngleRunsClockwiseFromUpAndStaysFixedOnceDecided)
{
	struct row
	{
		float dx, dy, angle;
	};
	const row rows[] = {{0, 30, 0}, {30, 0, 90}, {0, -30, 180}, {-30, 0, 270}, {30, 30, 45}, {-30, 30, 315}};
	for (const row& r : rows)
	{
		press_and_drag(0.0f, r.dx, r.dy);
		ASSERT_TRUE(det.is_decided());
		EXPECT_NEAR(det.get_angle(), r.angle, 1e-3f) << r.dx << ", " << r.dy;
	}

	// A decision lasts until the release: later moves change nothing.
	press_and_drag(0.0f, 0.0f, 30.0f);
	det.inform_click_drag(40.0f, 20.0f, 0);
	EXPECT_NEAR(det.get_angle(), 0.0f, 1e-3f);
	det.inform_click_up(40.0f, 20.0f, 0);
	EXPECT_FALSE(det.is_decided());
	EXPECT_FALSE(det.is_a_v_swipe(false));

	for (int how = 0; how < 2; ++how)
	{
		press_and_drag(0.0f, 0.0f, 30.0f);
		how == 0 ? det.inform_click_cancel(0) : det.cancel_gesture();
		EXPECT_FALSE(det.is_decided());
	}
}

TEST_F(SwipeDragDetector, AxisTestsFoldBothDirectionsOfEachAxis)
{
	struct row
	{
		float angle;
		bool h_strict, h_loose, v_strict, v_loose;
	};
	const row rows[] = {
		{90.0f, true, true, false, false},
		{270.0f, true, true, false, false},
		{90.0f + 22.0f, true, true, false, false},
		{270.0f - 22.0f, true, true, false, false},
		{90.0f - 30.0f, false, true, false, false},
		{0.0f, false, false, true, true},
		{180.0f - 20.0f, false, false, true, true},
		{360.0f - 40.0f, false, false, false, true},
		{50.0f, false, true, false, false},
	};
	for (const row& r : rows)
	{
		const float rad = r.angle / 57.2957795f;
		press_and_drag(0.0f, 100.0f * std::sin(rad), 100.0f * std::cos(rad));
		ASSERT_TRUE(det.is_decided());
		EXPECT_EQ(det.is_a_h_swipe(true), r.h_strict) << r.angle;
		EXPECT_EQ(det.is_a_h_swipe(false), r.h_loose) << r.angle;
		EXPECT_EQ(det.is_a_v_swipe(true), r.v_strict) << r.angle;
		EXPECT_EQ(det.is_a_v_swipe(false), r.v_loose) << r.angle;
	}
	det.inform_click_down(0.0f, 0.0f, 0, 1);
	EXPECT_FALSE(det.is_a_h_swipe(false));
	EXPECT_FALSE(det.is_a_v_swipe(false));
}
