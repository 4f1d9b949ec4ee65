#pragma once
// Routes pointer input, in global UI units, to the root controller's widget tree: presses,
// drags and releases of two buttons, hover, the wheel, the cursor shape, help tips and drag and
// drop between widgets. Per button it keeps the widget that owns the current press (the mouse
// focus), the candidates the press was offered and the drag-and-drop state.
//
// Every entry point answers true when the GUI did not consume the event, so that the caller may
// use it otherwise (the window layer then gives the keyboard focus to the root widget).
#include <set>
#include <string>
#include <vector>

#include "core/GUI/gui_types.h"

class gui_widget;

// One pointer event.
struct click_event_info_t
{
	float x = 0.0f, y = 0.0f; // UI units
	int button = 0;           // 0 or 1; others are never consumed
	// 1 on every event from the window layer; a batch of synthetic drags sets it on its last only.
	int last_of_batch = 1;
	double time = 0.0; // the UI clock when the event was made
};

enum mouse_cursor_type : int
{
	mc_default,
	mc_plugin,
	mc_hidden,
	mc_rot1,
	mc_rot1_lft,
	mc_rot1_rgt,
	mc_rot2,
	mc_rot2_lft,
	mc_rot2_rgt,
	mc_rot3,
	mc_rot3_lft,
	mc_rot3_rgt,
	mc_up_dn,
	mc_dn,
	mc_up,
	mc_lft_rgt,
	mc_lft,
	mc_rgt,
	mc_button,
	mc_handle,
	mc_butn_up,
	mc_butn_dn,
	mc_four_arrows,
	mc_splitter_h,
	mc_splitter_v,
	mc_text,
	mc_handle_dragging,
	mc_avionics,
	mc_count
};

// "mc_default" for values out of range.
const char* mouse_cursor_to_string(mouse_cursor_type type);
// The words of cursor names in scripts ("hand", "arrow" ...); mc_default for any other text.
mouse_cursor_type string_to_mouse_cursor(const std::string& name);
// The hot spot of a cursor image; (0, 0) for types without an image.
void get_mc_offset_xy(mouse_cursor_type type, int* x, int* y);

// The payload of a drag and drop, made by the widget that starts the drag. The dispatcher ends
// its life with destroy() once the drag is over.
class gui_drag_data
{
public:
	virtual ~gui_drag_data() = default;
	virtual void accept() {}
	virtual void reject() {}
	virtual void draw(OGL_draw_context*, float /*x*/, float /*y*/, int /*accepting*/) {}
	virtual void destroy() { delete this; }
};

// Makes the data the drag in flight for the button (0 or 1).
void gui_do_drag(gui_drag_data* data, int button);
// The widget that sees every press first and draws last (a menu, a dropdown list), or null.
gui_widget* gui_get_popup_focus();

class gui_event_dispatcher
{
public:
	// clicks: 1 from the window layer; a quick second press nearby adds one.
	static bool event_mouse_down(const click_event_info_t& info, int clicks);
	static bool event_mouse_drag(const click_event_info_t& info);
	static bool event_mouse_up(const click_event_info_t& info);
	// The press is over without a release (the gesture layer takes it away).
	static bool event_mouse_cancel(const click_event_info_t& info);
	static void event_mouse_move(float x, float y);
	static bool event_mouse_wheel(float x, float y, int clicks);
	// Leaves the cursor as it was when no widget sets one.
	static bool event_cursor_adjust(float x, float y, mouse_cursor_type* cursor);
	// Leaves the text as it was when no widget has a tip.
	static bool event_help_tip(float x, float y, std::string* text);
	// Once per main-loop pass: a drag at the last position for each held button that had none.
	static void send_synthetic_drag_events();
	// One tree into the GUI draw context, bound to the calling thread's drawing state: the root
	// (when there is one) over bounds, then with overlays the popup and the drag images.
	// second plays no part.
	static void draw_loop(gui_widget* root, const int* bounds, const int* second, bool overlays,
		const OGL_hud_mapper* mapper);
	// The widget's tree into the GUI draw context, which the caller is already using, over
	// bounds (the visible and scissor rectangle); no popup or drag images, no scissor after.
	static void draw_loop_no_plugins(gui_widget* widget, const int* bounds);
	static bool any_button_down();

	static void set_mouse_focus(int button, gui_widget* widget);
	// The candidate of the last press that takes a press at the point; nothing else changes.
	static gui_widget* determine_mouse_focus(float x, float y, int button, int clicks);

	// The subtree leaves the mouse focus, candidate, drop-target and popup state. Detaching:
	// a widget holding a press gets click_cancel. Dying (the widget destructor): no calls.
	static void unsubscribe_widget_from_events_recursive(gui_widget* widget, bool detaching);
	static void widget_is_detaching(gui_widget* widget) { unsubscribe_widget_from_events_recursive(widget, true); }
	static void widget_is_dying(gui_widget* widget) { unsubscribe_widget_from_events_recursive(widget, false); }
	// Controllers hear control_mouse_up for widgets no longer involved in any press.
	static void reconsider_widget_mouse_activity();

	// The walks, each from a widget with a clip rectangle (left, bottom, right, top).
	static gui_widget* get_drop_recursive(gui_widget* widget, float x, float y, const int* clip);
	static gui_widget* try_help_tip(gui_widget* widget, float x, float y, const int* clip, std::string* text);
	static gui_widget* try_scroll_recursive(gui_widget* widget, float x, float y, const int* clip, int clicks);
	static void try_hover_recursive(gui_widget* widget, float x, float y, const int* clip);

	// Gesture arbitration: which recognizers follow a press, and when one may take it over.
	// Every widget from the first candidate down to the recognizer's own agrees to the start.
	static bool gesture_can_begin_in_hierarchy(gui_gesture_recognizer* r);
	// Every other running recognizer of the same presses may run alongside (a delegate says so).
	static bool gesture_is_first_or_can_run_simultaneously(gui_gesture_recognizer* r);
	static void get_buttons_for_gesture(gui_gesture_recognizer* r, std::vector<int>& out);
	static void gesture_doesnt_want_click(gui_gesture_recognizer* r, const click_event_info_t& info);
	// The widgets holding the presses the recognizer follows get click_cancel and lose them.
	static void cancel_mouse_events_by_gesture(gui_gesture_recognizer* r);

	// Everything back to idle, without calls; the dispatcher arbitrates the recognizers again
	// (tests).
	static void reset_for_tests();

	// Per button.
	static gui_widget* mouse_focus[2];
	static bool button_down[2];
	static float orig_x[2], orig_y[2];
	static float recent_x[2], recent_y[2];
	static float down_time[2];
	static int had_drags_this_frame[2];
	static std::vector<gui_widget*> click_eligible_widgets[2];
	static std::vector<gui_gesture_recognizer*> click_eligible_gestures[2];
	static gui_drag_data* drag_focus[2];
	static gui_widget* drop_focus[2];
	static int drop_accept[2];

	// The mapper handed to the draw that runs; null outside drawing.
	static const OGL_hud_mapper* s_hud_mapper_for_this_draw;

	// Widgets told control_mouse_down and not yet control_mouse_up, by address.
	static std::set<gui_widget*> mouse_active_widget;

	// The widget that sees every press first and draws its popup over the tree; null for none.
	static void set_popup_focus(gui_widget* widget);
	static gui_widget* get_popup_focus() { return popup_focus; }

private:
	static gui_widget* popup_focus;

	static bool mouse_drag_internal(const click_event_info_t& info, bool synthetic);
	// The press's candidates' recognizers join the button's list and are told of the press; true
	// when one of them took the press over.
	static bool gestures_collect_and_press(const click_event_info_t& info);
	// Told of a drag (0), release (1) or cancel (2); true when one took the press over.
	static bool gestures_inform(const click_event_info_t& info, int what);
	static void hand_click_over(gui_widget* from, float x, float y, int button);
};
