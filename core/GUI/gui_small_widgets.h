#pragma once
// Small widgets for layouts and odd jobs: a fixed spacer, a spacer sized by a control value, a
// mouse catcher that hands raw mouse input to a provider, a page indicator, a wind-direction dial
// and a growl message (a rounded notice box near the bottom of the screen).
#include <string>

#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

class abstract_2_way_binding_provider;

// Which way a wind direction points: 0 where the wind comes from (the needle turned by 180),
// 1 where it blows to.
typedef int gui_direction_convention;
enum : gui_direction_convention
{
	gui_direction_from = 0,
	gui_direction_to = 1,
};

// (0, 0, GUI screen width, GUI screen height) in UI units.
void gui_get_screen_bounds(int* ltrb);

class gui_spacer : public gui_widget
{
public:
	gui_spacer(int width, int height, gui_widget* parent);
	~gui_spacer() override = default;
	void draw(OGL_draw_context*, const int*, const int*) override {}
	void minimum_width(int& out) override { out = m_width; }
	void minimum_height(int, int& out) override { out = m_height; }

private:
	int m_width, m_height;
};

// As long along its orientation as the control's value; follows the value through a subscription.
class gui_dynamic_spacer : public gui_widget, public UTL_listener
{
public:
	gui_dynamic_spacer(int id, gui_orientation_t orientation, gui_widget* parent, gui_controls_provider* provider);
	~gui_dynamic_spacer() override = default;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	void ReceiveMessage(long msg, long param) override;

private:
	int length() const;

	gui_controls_provider* m_provider;
	gui_orientation_t m_orientation;
};

// A one-child container whose mouse input goes to its provider; without one it takes nothing.
class gui_mouse_catcher : public gui_widget
{
public:
	gui_mouse_catcher(gui_mouse_catcher_provider* provider, gui_widget* parent);
	~gui_mouse_catcher() override = default;
	void draw(OGL_draw_context*, const int*, const int*) override {}
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	gui_event_result scroll_wheel(float x, float y, int clicks) override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	void repack() override;
	bool gesture_can_begin(const gui_gesture_recognizer* r) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

private:
	gui_mouse_catcher_provider* m_provider;
};

// Dots for a few pages (the dot image holds a normal and a current row), a track with a position
// marker from eight pages on.
class gui_page_control : public gui_widget
{
public:
	gui_page_control(int id, gui_controls_provider* provider, gui_widget* parent, const std::string& dot,
		const std::string& track, const std::string& position);
	~gui_page_control() override = default;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	static constexpr int k_switch_over = 8;

private:
	// The page count (0 when the limits are reversed or NaN) and the current page.
	int pages() const;
	int current() const;

	gui_controls_provider* m_provider;
	std::string m_dot, m_track, m_position;
};

// A dial whose needle shows the control's direction in degrees; a drag points it at the pointer.
class gui_wind_dial : public gui_widget
{
public:
	gui_wind_dial(int id, const std::string& face, const std::string& needle, const std::string& focus,
		gui_controls_provider* provider, gui_widget* parent, gui_direction_convention convention);
	// Id -1; the binding provider serves as the controls provider.
	gui_wind_dial(abstract_2_way_binding_provider* binding, const std::string& face, const std::string& needle,
		const std::string& focus, gui_widget* parent, gui_direction_convention convention);
	~gui_wind_dial() override = default;
	bool handle_controller_input(controller_button, int) override { return false; }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	bool is_dragging() const { return m_dragging; }
	// The degrees a drag to (dx, dy) from the centre sets: 1 to 360, straight up 359.
	static float angle_for(float dx, float dy);
	// The needle's rotation for a value: counter-clockwise degrees in 0..360.
	static float needle_angle(float value, gui_direction_convention convention);

private:
	std::string m_face, m_needle;
	gui_controls_provider* m_provider;
	bool m_dragging = false;
	gui_direction_convention m_convention;
};

// A widget that places itself, and its first child, by its own rule instead of taking the bounds
// its parent's layout gives it.
class gui_overlay : public gui_widget
{
public:
	using gui_widget::gui_widget;
	// Its own bounds and, when it has a child, the first child's from calculate_my_bounds.
	void repack() override;
	// Left, bottom, right, top of the overlay and of its first child.
	virtual void calculate_my_bounds(int* my_bounds, int* child_bounds) = 0;
};

// A rounded notice box centred across the screen, 500 above its bottom, its child inside a
// 20 px margin.
class gui_growl_message : public gui_overlay
{
public:
	explicit gui_growl_message(gui_widget* parent);
	~gui_growl_message() override = default;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	// Places the box and the first child from the screen's size.
	void calculate_my_bounds(int* mine, int* child) override;

	static constexpr int k_margin = 20;
	static constexpr int k_bottom = 500;
};
