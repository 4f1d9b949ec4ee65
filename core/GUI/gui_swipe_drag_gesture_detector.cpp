#include "core/GUI/gui_swipe_drag_gesture_detector.h"

#include <cmath>
#include <numbers>

#include "core/types/ytim_state.h"

namespace {

float swipe_now()
{
	return (float)ytim_clock().real_time;
}

// a folded into -90..90 by steps of 180.
float fold_half_turn(float a)
{
	while (a > 90.0f)
		a -= 180.0f;
	while (a < -90.0f)
		a += 180.0f;
	return a;
}

} // namespace

void gui_swipe_drag_gesture_detector::inform_click_down(float x, float y, int, int)
{
	m_decided = false;
	m_press_x = m_cur_x = x;
	m_press_y = m_cur_y = y;
	m_press_time = swipe_now();
}

void gui_swipe_drag_gesture_detector::inform_click_drag(float x, float y, int)
{
	if (m_decided)
		return;
	m_cur_x = x;
	m_cur_y = y;
	const float dt = swipe_now() - m_press_time;
	const float dx = m_cur_x - m_press_x, dy = m_cur_y - m_press_y;
	const float d = std::sqrt(dx * dx + dy * dy);
	if (dt < k_quick_time && d > k_quick_distance)
		m_decided = true;
	else if (dt > k_quick_time && d > k_slow_distance)
		m_decided = true;
	if (!m_decided)
		return;
	float a = std::atan2(dx, dy) * 180.0f / std::numbers::pi_v<float>;
	if (a < 0.0f)
		a += 360.0f;
	if (a >= 360.0f)
		a -= 360.0f;
	m_angle = a;
}

void gui_swipe_drag_gesture_detector::inform_click_up(float, float, int)
{
	m_decided = false;
}

void gui_swipe_drag_gesture_detector::inform_click_cancel(int)
{
	m_decided = false;
}

bool gui_swipe_drag_gesture_detector::is_a_h_swipe(bool strict) const
{
	if (!m_decided)
		return false;
	return std::fabs(fold_half_turn(90.0f - m_angle)) <= (strict ? 22.5f : 45.0f);
}

bool gui_swipe_drag_gesture_detector::is_a_v_swipe(bool strict) const
{
	if (!m_decided)
		return false;
	return std::fabs(fold_half_turn(m_angle)) <= (strict ? 22.5f : 45.0f);
}

bool gui_gesture_utils::is_gesture_safe_for_linear_widget(const gui_widget* widget, bool vertical,
	const gui_widget* attached, int kind, int flags)
{
	if (attached == widget || kind > 6)
		return true;
	switch (kind)
	{
	case 0:
		if ((flags & (1 | 2)) && !vertical)
			return false;
		return !(vertical && (flags & (4 | 8)));
	case 1:
		if ((flags & 1) && !vertical)
			return false;
		return !(vertical && (flags & 2));
	case 3:
		return true;
	default:  // 2, 4, 5, 6 and anything below 0 take over any drag
		return false;
	}
}
