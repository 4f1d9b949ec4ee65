/*
 * Decides at most once per press whether the pointer has really been dragged, and freezes the
 * direction at that moment. Later moves change nothing until a release or cancel clears the
 * decision.
 */
#include "core/GUI/gui_swipe_drag_gesture_detector.h"

#include <cmath>

#include "core/types/ytim_state.h"

namespace {

// The frame clock's period time: the sim time, which advances by the frame period.
float detector_now() { return (float)ytim_clock().sim_time; }

// a folded into -90..90 by steps of 180, compared with the axis tolerance.
bool near_axis(float a, bool strict)
{
	// Opposite directions fold together: 350 becomes 170, then -10, which passes the strict test.
	while (a > 90.0f)
		a -= 180.0f;
	while (a < -90.0f)
		a += 180.0f;
	return std::fabs(a) <= (strict ? 22.5f : 45.0f);
}

} // namespace

void gui_swipe_drag_gesture_detector::inform_click_down(float x, float y, int, int)
{
	m_decided = false;
	m_start_x = m_curr_x = x;
	m_start_y = m_curr_y = y;
	m_start_time = detector_now();
}

void gui_swipe_drag_gesture_detector::inform_click_drag(float x, float y, int)
{
	if (m_decided)
		return;
	m_curr_x = x;
	m_curr_y = y;
	const float dx = m_curr_x - m_start_x, dy = m_curr_y - m_start_y;
	const float t = detector_now() - m_start_time;
	const float d = std::sqrt(dx * dx + dy * dy);
	// Early on the longer distance is needed: a move of 8 does not count after 0.05 seconds but
	// does after 0.2.
	if ((t < k_quick_time && d > k_quick_distance) || (t > k_quick_time && d > k_slow_distance))
	{
		m_decided = true;
		// With dx as the first argument the angle is measured from the y axis: dx 10, dy 0 gives
		// 90.
		float a = std::atan2(dx, dy) * 57.2957763671875f;
		while (a < 0.0f)
			a += 360.0f;
		while (a > 360.0f)
			a -= 360.0f;
		m_angle = a;
	}
}

void gui_swipe_drag_gesture_detector::inform_click_up(float, float, int) { m_decided = false; }

void gui_swipe_drag_gesture_detector::inform_click_cancel(int) { m_decided = false; }

bool gui_swipe_drag_gesture_detector::is_a_h_swipe(bool strict) const
{
	// A leftward drag at 270 gives -180, which folds to 0 and so counts as horizontal too.
	return m_decided && near_axis(90.0f - m_angle, strict);
}

bool gui_swipe_drag_gesture_detector::is_a_v_swipe(bool strict) const
{
	return m_decided && near_axis(m_angle, strict);
}
