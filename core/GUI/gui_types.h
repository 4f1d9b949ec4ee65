#pragma once
// Small types shared by the widget tree, its event handlers and its drawing.

// An axis-aligned box: left, bottom, right, top.
struct Bbox2
{
	double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;
	bool operator==(const Bbox2&) const = default;
};

// What a mouse, wheel, cursor or help-tip handler did with the event. Only a result equal to
// gui_ate_it counts as taken.
struct gui_event_result
{
	int a = 0, b = 0;
	bool operator==(const gui_event_result&) const = default;
};
inline constexpr gui_event_result gui_ate_it{1, 1};
inline constexpr gui_event_result gui_pass_it_up{0, 0};

// The mouse cursor shapes; defined with the cursor images.
enum mouse_cursor_type : int;
// Gesture events and their data; defined with the gesture recognizers.
enum gesture_event_t : int;
struct gesture_metadata_t;
class gui_gesture_recognizer;
class gui_drag_data;
class OGL_draw_context;
// Handed to the draw loop; opaque here.
class OGL_hud_mapper;

// v as an int within lo..hi, NaN as lo: provider values are clamped before the conversion, which
// is undefined outside the int range.
inline int gui_clamped_int(double v, int lo, int hi)
{
	if (!(v >= lo))
		return lo;
	if (v >= hi)
		return hi;
	return int(v);
}
