#pragma once
// Value controls along one axis: the slider (a handle on a track, with an optional fill, detent
// ticks and custom markings, set by clicking or dragging), the switch (a two-position slider over
// an outer value: a tap toggles it, a drag snaps to the nearer end) and the graph slider (a
// read-only bar, the progress bar of the screens). Values, limits and the enabled state live in
// a controls provider and are read on every draw and event.
#include <string>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_swipe_drag_gesture_detector.h"
#include "core/GUI/gui_widget.h"

// Truncates v after clamping it into lo..hi; NaN gives lo. Screen positions computed from
// provider values pass through here, as an out-of-range float-to-int cast is undefined.
int gui_slider_clamped_int(double v, double lo, double hi);

class gui_slider : public gui_widget
{
public:
	// The handle image has one column and two rows: row 0 normal, row 1 while dragged. The active
	// images replace the track and fill while the slider is hovered, dragged or focused (empty:
	// no change). The overhang is the share of the handle's length that may pass each end of the
	// track (0.5 lets its centre reach both ends).
	gui_slider(int id, gui_controls_provider* provider, const std::string& handle_image, const std::string& track_image,
		const std::string& active_track_image, const std::string& fill_image, const std::string& active_fill_image,
		const std::string& focus_res, bool vertical, float min_track_length, float handle_overhang,
		bool swipe_detection, gui_widget* parent, bool owns_provider);
	~gui_slider() override;

	// Holds the keyboard focus for the length of a press only.
	bool can_take_focus() override { return m_dragging; }
	bool handle_controller_input(controller_button, int) override { return false; }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	bool gesture_can_begin(const gui_gesture_recognizer* r) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// Left, bottom, right, top.
	void get_track_bounds(int* out);
	void get_thumb_bounds(int* out);
	// The value whose handle edge lies under the point less the grab offset, sent to the provider.
	void set_value_by_mouse(float x, float y);

	void draw_detents(OGL_draw_context* ctx, const int* track);
	void draw_custom_markings(OGL_draw_context* ctx, const int* track);
	void draw_track(OGL_draw_context* ctx, const int* track, const int* thumb);
	void draw_handle(OGL_draw_context* ctx, const int* rect);
	void draw_focus_ring(OGL_draw_context* ctx, const int* rect);

	bool is_dragging() const { return m_dragging; }
	bool is_vertical() const { return m_vertical; }
	float get_grab_offset() const { return m_grab_offset; }
	gui_controls_provider* get_provider() const { return m_provider; }

	// Handle length (along a horizontal track), handle height (one row) and track thickness, in
	// points; 0 for a missing image.
	float handle_length() const;
	float handle_height() const;
	float track_thickness() const;

protected:
	// The release steps shared by click_up, click_cancel and a swipe that gives the press up: the
	// open edit ends once and the focus goes back to where it was before the press.
	void finish_press();

private:
	bool in_closed(const int* r, float x, float y) const;
	bool is_enabled() { return m_provider->is_control_enabled(get_id()); }

	std::string m_handle_image;
	std::string m_track_image;
	std::string m_active_fill_image;
	std::string m_active_track_image;
	std::string m_fill_image;
	bool m_vertical;
	bool m_dragging = false;
	bool m_swipe_detection;
	gui_controls_provider* m_provider;
	float m_min_track_length;
	bool m_owns_provider;
	float m_grab_offset = 0.0f;
	float m_handle_overhang;
	gui_commander* m_focus_before_press = nullptr;
	gui_swipe_drag_gesture_detector m_swipe;
	std::vector<float> m_custom_markings;
	// A begin_control_edit awaits its end.
};

// Its own provider: limits 0 and 1, the live value while a press lasts, else the outer value.
class gui_switch : public gui_slider, public gui_controls_provider
{
public:
	// A press shorter than this toggles; a longer one snaps to the nearer end.
	static constexpr double k_tap_seconds = 0.5;

	gui_switch(int id, const std::string& handle_image, const std::string& track_image, const std::string& fill_image,
		gui_controls_provider* outer, float min_track_length, gui_widget* parent, gui_font_style style);

	gui_event_result click_down(float x, float y, int button, int clicks) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;

	void get_control_limits(int id, float& min, float& max) override;
	float get_control_value(int id) override;
	void set_control_value(int id, float value) override;
	bool is_control_enabled(int id) override;
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0.0f; }
	void get_custom_markings(int, std::vector<float>&) override {}
	void control_subscribe(int, UTL_listener*, long, long) override {}

	bool is_tracking() const { return m_tracking; }
	float get_live_value() const { return m_live_value; }

private:
	gui_controls_provider* m_outer;
	float m_live_value = 0.0f;
	bool m_tracking = false;
	double m_press_time = 0.0;
};

// A bar that fills from the start, or from the centre in both directions while the centre
// provider's value for the id is non-zero, in proportion to the control value. Never clicked.
class gui_graph_slider : public gui_widget
{
public:
	gui_graph_slider(int id, gui_controls_provider* provider, const std::string& track_image,
		const std::string& fill_image, gui_widget* parent, gui_controls_provider* center_provider);

	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// The fill's left and right edges as draw places them.
	void get_fill_span(int* left, int* right);

private:
	gui_controls_provider* m_provider;
	gui_controls_provider* m_center_provider;
	std::string m_track_image;
	std::string m_fill_image;
};
