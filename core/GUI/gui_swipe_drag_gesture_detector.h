#pragma once
// Decides from the first movements of a press whether it is a swipe and in which direction.
// Buttons feed one on every press so that sliders built on them can ask for its verdict.
class gui_widget;

class gui_swipe_drag_gesture_detector
{
public:
	virtual ~gui_swipe_drag_gesture_detector() = default;
	virtual void inform_click_down(float x, float y, int button, int clicks);
	virtual void inform_click_drag(float x, float y, int button);
	virtual void inform_click_up(float x, float y, int button);
	virtual void inform_click_cancel(int button);

	void cancel_gesture() { m_decided = false; }
	bool is_decided() const { return m_decided; }
	// Degrees, 0 up and 90 right, in 0..360; meaningful once decided.
	float get_angle() const { return m_angle; }
	// Within 22.5 degrees of the axis when strict, else 45.
	bool is_a_h_swipe(bool strict) const;
	bool is_a_v_swipe(bool strict) const;

	// A quick flick decides after a longer move than a slow drag: both within the first tenth of
	// a second of the press and after it.
	static constexpr float k_quick_time = 0.1f;
	static constexpr float k_quick_distance = 15.0f;
	static constexpr float k_slow_distance = 5.0f;

private:
	float m_press_x = 0, m_press_y = 0;
	float m_cur_x = 0, m_cur_y = 0;
	float m_press_time = 0;
	float m_angle = 0;
	bool m_decided = false;
};

namespace gui_gesture_utils {

// Whether a recognizer of that kind and direction flags, attached to `attached`, may start over a
// widget that moves along one axis (vertical when the flag says so) without stealing its drags.
bool is_gesture_safe_for_linear_widget(const gui_widget* widget, bool vertical, const gui_widget* attached, int kind,
	int flags);
// Only the widget's own recognizers may start over a clickable widget.
inline bool is_gesture_safe_for_clickable_widget(const gui_widget* widget, const gui_widget* attached)
{
	return widget == attached;
}

} // namespace gui_gesture_utils
