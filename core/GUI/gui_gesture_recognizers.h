#pragma once
// The concrete gesture recognizers over the finger tracker: swipe, drag, pinch, rotation, tap,
// long press and touch. Each watches its fingers, decides when its gesture starts, changes, ends
// or fails, and fills its own fields of the report. The settings are public and may be changed
// before the first finger goes down.
#include <cfloat>
#include <deque>
#include <utility>

#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_scheduled_call.h"

class gui_gesture_swipe_recognizer : public gui_gesture_helper
{
public:
	gui_gesture_swipe_recognizer(int id, gui_widget* widget);
	void finger_move(const opaque_os_time& time) override;
	void finger_up(const click_event_info_t&) override;

	// Bits: 1 +x, 2 -x, 4 +y, 8 -y. Keeps the direction flags the linear-widget test reads.
	void set_directions(int d) { directions = m_direction_flags = d; }
	int directions = 3;
	float max_duration = 0.5f;
	float min_travel = 25.0f;
	float max_travel = FLT_MAX;
	float min_cross_travel = 0.0f;
	float max_cross_travel = 25.0f;
};

class gui_gesture_drag_recognizer : public gui_gesture_helper
{
public:
	gui_gesture_drag_recognizer(int id, gui_widget* widget);
	void finger_down(const click_event_info_t&) override;
	void finger_move(const opaque_os_time& time) override;
	void finger_up(const click_event_info_t&) override;
	void finger_cancel(const click_event_info_t&) override;

	// Bits: 1 horizontal, 2 vertical.
	void set_axes(int a) { axes = m_direction_flags = a; }
	// Zeroes the components along the axes that are not allowed.
	void clean_vector_for_direction(float* v) const;

	int axes = 1;
	int min_fingers = 1;
	int max_fingers = 9999;
	float begin_threshold = 5.0f;
	float velocity_expiry = 1.0f;

private:
	gesture_internal_metadata_t m_last_report;
};

// The (value, time) samples the rate of a pinch or rotation is taken over.
using gui_gesture_samples = std::deque<std::pair<float, opaque_os_time>>;

class gui_gesture_pinch_recognizer : public gui_gesture_helper
{
public:
	gui_gesture_pinch_recognizer(int id, gui_widget* widget);
	bool derived_wants_finger_event(bool down, const click_event_info_t&) override;
	void finger_down(const click_event_info_t&) override;
	void finger_move(const opaque_os_time& time) override;
	void finger_up(const click_event_info_t&) override;
	void finger_cancel(const click_event_info_t&) override;
	void gesture_reset() override;

	float begin_threshold = 5.0f;
	float rate_expiry = 0.1f;

private:
	float finger_distance() const;
	float m_last_distance = 0.0f;
	float m_total = 1.0f;
	gui_gesture_samples m_samples;
	gesture_internal_metadata_t m_last_report;
};

class gui_gesture_rotation_recognizer : public gui_gesture_helper
{
public:
	gui_gesture_rotation_recognizer(int id, gui_widget* widget);
	bool derived_wants_finger_event(bool down, const click_event_info_t&) override;
	void finger_down(const click_event_info_t&) override;
	void finger_move(const opaque_os_time& time) override;
	void finger_up(const click_event_info_t&) override;
	void finger_cancel(const click_event_info_t&) override;
	void gesture_reset() override;

	// The newest angle kept for the smoothing, unwrapped next to the others.
	float get_last_angle() const { return m_ring_count ? m_ring[(m_ring_next + 3) % 4] : 0.0f; }

	float begin_threshold = 5.0f;
	float rate_expiry = 0.1f;

private:
	// Degrees from finger 0 to finger 1.
	float pair_angle() const;
	void ring_push(float angle);
	float ring_mean() const;

	float m_total = 0.0f;
	float m_ring[4] = {};
	int m_ring_count = 0;
	int m_ring_next = 0;
	// Before the start: the change since the second finger went down, unwrapped move by move.
	float m_last_raw_angle = 0.0f;
	float m_unwrapped_change = 0.0f;
	gui_gesture_samples m_samples;
	gesture_internal_metadata_t m_last_report;
};

class gui_gesture_tap_recognizer : public gui_gesture_helper, public gui_timer
{
public:
	gui_gesture_tap_recognizer(int id, gui_widget* widget);
	void finger_down(const click_event_info_t&) override;
	void finger_move(const opaque_os_time& time) override;
	void finger_up(const click_event_info_t&) override;
	void finger_cancel(const click_event_info_t&) override {}
	void gesture_reset() override;
	void timer_fired() override;

	int required_fingers = 1;
	int required_taps = 1;
	float max_movement = 8.0f;

private:
	int m_taps = 0;
	int m_max_fingers_seen = 0;
};

class gui_gesture_long_press_recognizer : public gui_gesture_helper, public gui_timer
{
public:
	gui_gesture_long_press_recognizer(int id, gui_widget* widget);
	void finger_down(const click_event_info_t&) override;
	void finger_move(const opaque_os_time& time) override;
	void finger_up(const click_event_info_t&) override;
	void finger_cancel(const click_event_info_t&) override;
	void gesture_reset() override;
	void timer_fired() override;

	void set_minimum_touch_dur(float seconds)
	{
		min_duration = seconds;
		set_interval(seconds);
	}

	int required_fingers = 1;
	float min_duration = 0.5f;
	float max_movement = 8.0f;
};

class gui_gesture_touch_recognizer : public gui_gesture_helper
{
public:
	gui_gesture_touch_recognizer(int id, gui_widget* widget);
	void finger_down(const click_event_info_t&) override;
	void finger_move(const opaque_os_time& time) override;
	void finger_up(const click_event_info_t&) override;
	void finger_cancel(const click_event_info_t&) override;

	int min_fingers = 1;
	int max_fingers = 1;
	float max_movement = 8.0f;
};
