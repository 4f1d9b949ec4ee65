#include "core/GUI/gui_gesture_recognizers.h"

#include <cmath>

#include "core/ui/ytim.h"

namespace {

bool is_running_state(const gui_gesture_recognizer& r)
{
	return r.get_state() == gesture_state_began || r.get_state() == gesture_state_changed;
}

// A finger that is down and more than max_movement from where it went down.
bool finger_strayed(const gui_gesture_helper& h, float max_movement)
{
	bool down[2];
	h.get_finger_status(down);
	for (int f = 0; f < 2; ++f)
	{
		if (!down[f])
			continue;
		float c[2], i[2];
		h.get_curr_finger_loc(f, c);
		h.get_init_finger_loc(f, i);
		if (std::hypot(c[0] - i[0], c[1] - i[1]) > max_movement)
			return true;
	}
	return false;
}

gesture_internal_metadata_t at_centroid(const gui_gesture_helper& h, opaque_os_time time)
{
	gesture_internal_metadata_t m;
	h.get_curr_centroid(m.location);
	m.finger_count = h.get_finger_count();
	m.time = time;
	return m;
}

void add_sample(gui_gesture_samples& samples, float value, opaque_os_time time)
{
	samples.emplace_back(value, time);
	if (samples.size() >= 5)
		samples.pop_front();
}

float sample_rate(const gui_gesture_samples& samples)
{
	if (samples.size() < 2 || samples.back().second == samples.front().second)
		return 0.0f;
	return (float)((samples.back().first - samples.front().first) / (samples.back().second - samples.front().second));
}

} // namespace

// ---- swipe ----

gui_gesture_swipe_recognizer::gui_gesture_swipe_recognizer(int id, gui_widget* widget)
	: gui_gesture_helper(id, gesture_swipe, true, widget, "Swipe Recognizer")
{
	m_direction_flags = directions;
}

void gui_gesture_swipe_recognizer::finger_move(const opaque_os_time& time)
{
	if (get_state() != gesture_state_possible)
		return;
	if (time - get_init_timestamp() > (double)max_duration)
		return;
	float d[2];
	get_abs_centroid_vector(d);
	const float ax = std::fabs(d[0]), ay = std::fabs(d[1]);
	bool hit = false;
	if ((directions & 3) && ax >= min_travel && ax <= max_travel)
		hit = ay >= min_cross_travel && ay <= max_cross_travel &&
			  (((directions & 2) && d[0] <= 0.0f) || ((directions & 1) && d[0] >= 0.0f));
	else if ((directions & 12) && ay >= min_travel && ay <= max_travel)
		hit = ax >= min_cross_travel && ax <= max_cross_travel &&
			  (((directions & 8) && d[1] <= 0.0f) || ((directions & 4) && d[1] >= 0.0f));
	if (!hit)
		return;
	gesture_internal_metadata_t m;
	get_init_centroid(m.swipe_start);
	const double dt = time - get_init_timestamp();
	m.swipe_speed = dt > 0.0 ? (float)(std::hypot(d[0], d[1]) / dt) : 0.0f;
	m.finger_count = get_finger_count();
	m.time = time;
	gesture_recognized(m);
}

void gui_gesture_swipe_recognizer::finger_up(const click_event_info_t&)
{
	if (get_finger_count() == 0)
		gesture_failing();
}

// ---- drag ----

gui_gesture_drag_recognizer::gui_gesture_drag_recognizer(int id, gui_widget* widget)
	: gui_gesture_helper(id, gesture_drag, false, widget, "Drag Recognizer")
{
	m_direction_flags = axes;
}

void gui_gesture_drag_recognizer::clean_vector_for_direction(float* v) const
{
	if (!(axes & 1))
		v[0] = 0.0f;
	if (!(axes & 2))
		v[1] = 0.0f;
}

void gui_gesture_drag_recognizer::finger_down(const click_event_info_t&)
{
	if (get_finger_count() > max_fingers)
		gesture_failing();
}

void gui_gesture_drag_recognizer::finger_cancel(const click_event_info_t&)
{
	if (get_finger_count() < min_fingers)
		gesture_failing();
}

void gui_gesture_drag_recognizer::finger_move(const opaque_os_time& time)
{
	const int n = get_finger_count();
	if (n < min_fingers || n > max_fingers)
		return;
	if (get_state() == gesture_state_possible)
	{
		float d[2];
		get_abs_centroid_vector(d);
		const float ax = std::fabs(d[0]), ay = std::fabs(d[1]);
		const bool h = (axes & 1) != 0, v = (axes & 2) != 0;
		if (!((h && ax >= begin_threshold) || (v && ay >= begin_threshold)))
			return;
		if ((!h && ax > ay) || (!v && ay > ax))
		{
			gesture_failing();
			return;
		}
		restart_centroids_here();
		gesture_internal_metadata_t m;
		get_init_centroid(m.drag_start);
		m.drag_axis = ax >= begin_threshold ? 1 : 2;
		m.finger_count = n;
		m.time = time;
		m_last_report = m;
		gesture_beginning(m);
		return;
	}
	if (!is_running_state(*this))
		return;
	// The axis belongs to the begin report; a change carries only the start with its vectors.
	gesture_internal_metadata_t m;
	m.drag_start[0] = m_last_report.drag_start[0];
	m.drag_start[1] = m_last_report.drag_start[1];
	get_rel_centroid_vector(m.drag_delta);
	get_abs_centroid_vector(m.drag_translation);
	get_rel_centroid_velocity(m.drag_velocity);
	get_abs_centroid_velocity(m.drag_average_velocity);
	clean_vector_for_direction(m.drag_delta);
	clean_vector_for_direction(m.drag_translation);
	clean_vector_for_direction(m.drag_velocity);
	clean_vector_for_direction(m.drag_average_velocity);
	m.finger_count = n;
	m.time = time;
	m_last_report = m;
	gesture_changing(m);
}

void gui_gesture_drag_recognizer::finger_up(const click_event_info_t& e)
{
	if (get_finger_count() >= min_fingers)
		return;
	if (!is_running_state(*this))
	{
		gesture_failing();
		return;
	}
	gesture_internal_metadata_t m = m_last_report;
	m.drag_delta[0] = m.drag_delta[1] = 0.0f;
	if (e.time - m_last_report.time > (double)velocity_expiry)
		m.drag_velocity[0] = m.drag_velocity[1] = 0.0f;
	m.time = e.time;
	gesture_ending(m);
}

// ---- pinch ----

gui_gesture_pinch_recognizer::gui_gesture_pinch_recognizer(int id, gui_widget* widget)
	: gui_gesture_helper(id, gesture_pinch, false, widget, "Pinch Recognizer")
{
}

bool gui_gesture_pinch_recognizer::derived_wants_finger_event(bool down, const click_event_info_t& e)
{
	if (down && get_finger_count() >= 2)
		return false;
	return gui_gesture_helper::derived_wants_finger_event(down, e);
}

float gui_gesture_pinch_recognizer::finger_distance() const
{
	float a[2], b[2];
	get_curr_finger_loc(0, a);
	get_curr_finger_loc(1, b);
	return std::hypot(b[0] - a[0], b[1] - a[1]);
}

void gui_gesture_pinch_recognizer::finger_down(const click_event_info_t&)
{
	if (get_finger_count() == 2)
		m_last_distance = finger_distance();
}

void gui_gesture_pinch_recognizer::finger_move(const opaque_os_time& time)
{
	if (get_finger_count() != 2)
		return;
	const float d = finger_distance();
	if (get_state() == gesture_state_possible)
	{
		if (std::fabs(d - m_last_distance) > begin_threshold)
		{
			m_last_distance = d;
			gesture_internal_metadata_t m;
			get_curr_centroid(m.pinch_center);
			m.finger_count = 2;
			m.time = time;
			m_last_report = m;
			gesture_beginning(m);
		}
		return;
	}
	if (!is_running_state(*this) || get_curr_timestamp() == get_prev_timestamp())
		return;
	const float step = m_last_distance > 0.0f ? std::log2(d / m_last_distance) : 0.0f;
	m_total += step;
	add_sample(m_samples, step, time);
	gesture_internal_metadata_t m;
	m.pinch_step = step;
	m.pinch_total = m_total;
	m.pinch_velocity = sample_rate(m_samples);
	const double dt = time - get_init_timestamp();
	m.pinch_average_velocity = dt > 0.0 ? (float)(m_total / dt) : 0.0f;
	get_curr_centroid(m.pinch_center);
	m.finger_count = 2;
	m.time = time;
	m_last_report = m;
	gesture_changing(m);
	m_last_distance = d;
}

void gui_gesture_pinch_recognizer::finger_up(const click_event_info_t& e)
{
	if (get_finger_count() > 0)
		return;
	if (!is_running_state(*this))
	{
		gesture_failing();
		return;
	}
	gesture_internal_metadata_t m = m_last_report;
	m.pinch_step = 0.0f;
	if (e.time - m_last_report.time > (double)rate_expiry)
		m.pinch_velocity = 0.0f;
	m.time = e.time;
	gesture_ending(m);
}

void gui_gesture_pinch_recognizer::finger_cancel(const click_event_info_t&)
{
	if (get_finger_count() == 0)
		gesture_failing();
}

void gui_gesture_pinch_recognizer::gesture_reset()
{
	m_last_distance = 0.0f;
	m_total = 1.0f;
	m_samples.clear();
}

// ---- rotation ----

gui_gesture_rotation_recognizer::gui_gesture_rotation_recognizer(int id, gui_widget* widget)
	: gui_gesture_helper(id, gesture_rotation, false, widget, "Rotation Recognizer")
{
}

bool gui_gesture_rotation_recognizer::derived_wants_finger_event(bool down, const click_event_info_t& e)
{
	if (down && get_finger_count() >= 2)
		return false;
	return gui_gesture_helper::derived_wants_finger_event(down, e);
}

float gui_gesture_rotation_recognizer::pair_angle() const
{
	float a[2], b[2];
	get_curr_finger_loc(0, a);
	get_curr_finger_loc(1, b);
	return (float)(std::atan2((double)(b[1] - a[1]), (double)(b[0] - a[0])) * 180.0 / M_PI);
}

void gui_gesture_rotation_recognizer::ring_push(float angle)
{
	m_ring[m_ring_next] = angle;
	m_ring_next = (m_ring_next + 1) % 4;
	if (m_ring_count < 4)
		++m_ring_count;
}

float gui_gesture_rotation_recognizer::ring_mean() const
{
	if (m_ring_count == 0)
		return 0.0f;
	float sum = 0.0f;
	for (int i = 0; i < m_ring_count; ++i)
		sum += m_ring[(m_ring_next + 4 - 1 - i) % 4];
	return sum / (float)m_ring_count;
}

void gui_gesture_rotation_recognizer::finger_down(const click_event_info_t&)
{
	if (get_finger_count() != 2)
		return;
	const float a = pair_angle();
	ring_push(a);
	m_last_raw_angle = a;
	m_unwrapped_change = 0.0f;
}

void gui_gesture_rotation_recognizer::finger_move(const opaque_os_time& time)
{
	if (get_finger_count() != 2)
		return;
	const float raw = pair_angle();
	if (get_state() == gesture_state_possible)
	{
		// Each step is taken the short way round, so crossing ±180 does not look like a turn.
		float step = raw - m_last_raw_angle;
		while (step > 180.0f)
			step -= 360.0f;
		while (step < -180.0f)
			step += 360.0f;
		m_unwrapped_change += step;
		m_last_raw_angle = raw;
		if (std::fabs(m_unwrapped_change) <= begin_threshold)
			return;
		m_ring_count = m_ring_next = 0;
		ring_push(raw);
		m_total = 0.0f;
		gesture_internal_metadata_t m;
		get_curr_centroid(m.rotation_center);
		m.finger_count = 2;
		m.time = time;
		m_last_report = m;
		gesture_beginning(m);
		return;
	}
	if (!is_running_state(*this) || get_curr_timestamp() == get_prev_timestamp())
		return;
	const float m0 = ring_mean();
	float angle = raw;
	while (angle < m0 - 180.0f)
		angle += 360.0f;
	while (angle > m0 + 180.0f)
		angle -= 360.0f;
	ring_push(angle);
	const float m1 = ring_mean();
	const float delta = m1 - m0;
	m_total += delta;
	add_sample(m_samples, angle, time);
	gesture_internal_metadata_t m;
	m.rotation_delta = delta;
	m.rotation_total = m_total;
	m.rotation_velocity = sample_rate(m_samples);
	const double dt = time - get_init_timestamp();
	m.rotation_average_velocity = dt > 0.0 ? (float)(m_total / dt) : 0.0f;
	get_curr_centroid(m.rotation_center);
	m.finger_count = 2;
	m.time = time;
	m_last_report = m;
	gesture_changing(m);
}

void gui_gesture_rotation_recognizer::finger_up(const click_event_info_t& e)
{
	if (get_finger_count() > 0)
		return;
	if (!is_running_state(*this))
	{
		gesture_failing();
		return;
	}
	gesture_internal_metadata_t m = m_last_report;
	m.rotation_delta = 0.0f;
	if (e.time - m_last_report.time > (double)rate_expiry)
		m.rotation_velocity = 0.0f;
	m.time = e.time;
	gesture_ending(m);
}

void gui_gesture_rotation_recognizer::finger_cancel(const click_event_info_t&)
{
	if (get_finger_count() == 0)
		gesture_failing();
}

void gui_gesture_rotation_recognizer::gesture_reset()
{
	m_total = 0.0f;
	m_ring_count = m_ring_next = 0;
	m_unwrapped_change = 0.0f;
	m_samples.clear();
}

// ---- tap ----

gui_gesture_tap_recognizer::gui_gesture_tap_recognizer(int id, gui_widget* widget)
	: gui_gesture_helper(id, gesture_tap, true, widget, "Tap Recognizer"), gui_timer(0.35f)
{
}

void gui_gesture_tap_recognizer::finger_down(const click_event_info_t&)
{
	timer_stop();
	m_max_fingers_seen = std::max(m_max_fingers_seen, get_finger_count());
	if (m_max_fingers_seen > required_fingers)
		gesture_failing();
}

void gui_gesture_tap_recognizer::finger_move(const opaque_os_time&)
{
	timer_stop();
	if (finger_strayed(*this, max_movement))
		gesture_failing();
}

void gui_gesture_tap_recognizer::finger_up(const click_event_info_t& e)
{
	if (get_finger_count() == 0 && m_max_fingers_seen == required_fingers)
	{
		++m_taps;
		if (m_taps >= required_taps)
		{
			timer_stop();
			gesture_internal_metadata_t m = at_centroid(*this, e.time);
			m.finger_count = m_max_fingers_seen;
			m_max_fingers_seen = 0;
			gesture_recognized(m);
			return;
		}
	}
	timer_stop();
	timer_start();
}

void gui_gesture_tap_recognizer::timer_fired()
{
	timer_stop();
	gesture_failing();
}

void gui_gesture_tap_recognizer::gesture_reset()
{
	m_taps = 0;
	m_max_fingers_seen = 0;
}

// ---- long press ----

gui_gesture_long_press_recognizer::gui_gesture_long_press_recognizer(int id, gui_widget* widget)
	: gui_gesture_helper(id, gesture_long_press, false, widget, "Long Press Recognizer"), gui_timer(0.5f)
{
}

void gui_gesture_long_press_recognizer::finger_down(const click_event_info_t&)
{
	if (get_finger_count() == required_fingers)
	{
		timer_stop();
		timer_start();
	}
}

void gui_gesture_long_press_recognizer::finger_move(const opaque_os_time& time)
{
	if (get_state() == gesture_state_possible)
	{
		if (finger_strayed(*this, max_movement))
		{
			timer_stop();
			gesture_failing();
		}
	}
	else if (is_running_state(*this))
		gesture_changing(at_centroid(*this, time));
}

void gui_gesture_long_press_recognizer::timer_fired()
{
	timer_stop();
	gesture_beginning(at_centroid(*this, ytim.real_time));
}

void gui_gesture_long_press_recognizer::finger_up(const click_event_info_t& e)
{
	if (get_finger_count() >= required_fingers)
		return;
	timer_stop();
	if (is_running_state(*this))
		gesture_ending(at_centroid(*this, e.time));
	else
		gesture_failing();
}

void gui_gesture_long_press_recognizer::finger_cancel(const click_event_info_t&)
{
	if (get_finger_count() < required_fingers)
	{
		timer_stop();
		gesture_failing();
	}
}

void gui_gesture_long_press_recognizer::gesture_reset() { timer_stop(); }

// ---- touch ----

gui_gesture_touch_recognizer::gui_gesture_touch_recognizer(int id, gui_widget* widget)
	: gui_gesture_helper(id, gesture_touch, false, widget, "Touch Recognizer")
{
}

void gui_gesture_touch_recognizer::finger_down(const click_event_info_t& e)
{
	const int n = get_finger_count();
	if (n > max_fingers)
		gesture_failing();
	else if (get_state() == gesture_state_possible && n >= min_fingers)
		gesture_beginning(at_centroid(*this, e.time));
}

void gui_gesture_touch_recognizer::finger_move(const opaque_os_time& time)
{
	if (finger_strayed(*this, max_movement))
	{
		gesture_failing();
		return;
	}
	if (!is_running_state(*this))
		return;
	gesture_internal_metadata_t m = at_centroid(*this, time);
	get_init_centroid(m.location);
	gesture_changing(m);
}

void gui_gesture_touch_recognizer::finger_up(const click_event_info_t& e)
{
	if (get_finger_count() >= min_fingers)
		return;
	if (!is_running_state(*this))
	{
		gesture_failing();
		return;
	}
	gesture_internal_metadata_t m = at_centroid(*this, e.time);
	get_init_centroid(m.location);
	gesture_ending(m);
}

void gui_gesture_touch_recognizer::finger_cancel(const click_event_info_t&)
{
	if (get_finger_count() < min_fingers)
		gesture_failing();
}
