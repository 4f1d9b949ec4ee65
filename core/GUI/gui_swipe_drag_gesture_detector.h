#pragma once
// Tells a real drag from a click with a little jitter, and measures the drag's direction. Buttons
// and sliders hold one by value and feed it every press, drag, release and cancel; the decision
// lasts one press. Times come from the frame clock (ytim_clock), so tests drive it by setting
// the clock.

class gui_swipe_drag_gesture_detector
{
public:
	// A move farther than this within the first k_quick_time decides...
	static constexpr float k_quick_time = 0.1f;
	static constexpr float k_quick_distance = 15.0f;
	// ...and after them one farther than this.
	static constexpr float k_slow_distance = 5.0f;

	virtual ~gui_swipe_drag_gesture_detector() = default;

	virtual void inform_click_down(float x, float y, int button, int clicks);
	virtual void inform_click_drag(float x, float y, int button);
	virtual void inform_click_up(float x, float y, int button);
	virtual void inform_click_cancel(int button);
	void cancel_gesture() { m_decided = false; }

	// Within 22.5 degrees of the axis (strict) or 45; false until decided.
	bool is_a_h_swipe(bool strict) const;
	bool is_a_v_swipe(bool strict) const;

	bool is_decided() const { return m_decided; }
	// Degrees from up (0) towards right (90), 0 to 360; valid once decided.
	float get_angle() const { return m_angle; }

private:
	float m_start_x = 0.0f, m_start_y = 0.0f;
	float m_curr_x = 0.0f, m_curr_y = 0.0f;
	float m_start_time = 0.0f; // frame clock seconds
	float m_angle = 0.0f;
	bool m_decided = false;
};
