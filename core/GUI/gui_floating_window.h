#pragma once
// One floating window: a controller whose root widget is the frame and whose only child
// controller is the client. It keeps the window's geometry and behaviour (bounds, size limits,
// aspect, gravity, position mode, OS window or VR surface, title, flags, close handler); the frame
// draws the chrome, finds the part of the window under the pointer and moves, resizes, closes
// and pops out the window.
#include <functional>
#include <optional>
#include <string>

#include "core/GUI/gui_floating_window_mgr.h"

class gui_floating_window_frame : public gui_widget
{
public:
	// -3 none, -2 the whole frame, -1 the content, 0 close, 1 pop-out, 2 to 9 the edges and corners
	// anticlockwise from the left edge, 10 drag.
	enum hit_t : int
	{
		hit_none = -3,
		hit_frame = -2,
		hit_content = -1,
		hit_close = 0,
		hit_pop_out = 1,
		hit_left = 2,
		hit_top_left = 3,
		hit_top = 4,
		hit_top_right = 5,
		hit_right = 6,
		hit_bottom_right = 7,
		hit_bottom = 8,
		hit_bottom_left = 9,
		hit_drag = 10,
	};

	gui_floating_window_frame(gui_floating_window_controller* window, gui_window_style style);

	std::string get_text() override;
	int get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
		std::vector<gui_widget*>& out) override;
	gui_widget* try_cursor_recursive(float x, float y, mouse_cursor_type* cursor) override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int) override { m_hit = hit_none; }
	gui_event_result scroll_wheel(float x, float y, int clicks) override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	gui_event_result get_help_tip(float x, float y, std::string* tip) override;
	void repack() override;

	// False when the zone does not exist for the window; else its rectangle from window bounds.
	bool calc_hit_rect_from_content(hit_t hit, const int* bounds, int* out) const;
	bool has_hit_type(hit_t hit) const;
	hit_t find_hit_point(int x, int y, const int* bounds) const;
	bool is_content_hit(int x, int y) const;
	// Only a layer-1 window that is the first layer-1 window of the list.
	bool is_topmost_floating_window() const;
	void get_bounds_including_drop_shadow(int* out) const;
	void draw_border_controls(OGL_draw_context* ctx, const int* bounds, const int* visible);
	void queue_resize();
	gui_window_style get_style() const;

	hit_t get_hit() const { return m_hit; }
	bool pointer_inside() const { return m_pointer_inside; }
	gui_floating_window_controller* get_window() const { return m_window; }

	// The frame rectangle of window bounds for a style, with or without an OS window.
	static void frame_rect(gui_window_style style, bool has_os_window, const int* window_bounds, int* out);

private:
	gui_floating_window_controller* m_window;
	hit_t m_hit = hit_none;
	bool m_pointer_inside = false;
	float m_last_x = 0.0f, m_last_y = 0.0f;
};

class gui_floating_window_controller : public gui_widget_controller
{
public:
	gui_floating_window_controller(gui_floating_window_mgr* mgr, gui_desktop_widget* desktop,
		gui_widget_controller* client, gui_window_layer layer, gui_window_style style);
	// Releases the OS window and the VR surface.
	~gui_floating_window_controller() override;

	std::string command_debug_name() override { return "Floating window controller (" + m_title + ")"; }
	bool is_navigation_root() override { return true; }
	void remove_dying_child_widget_controller(gui_widget_controller* child) override;

	void set_window_position_mode(gui_window_position_mode mode, int monitor);
	void ensure_bounds_fit_within_monitor(gui_window_bounds_checking_policy policy);
	void do_close();
	void bring_to_front();
	void finalize_hide();
	void move_focus_to_front_window();
	void give_up_child_wc();
	bool is_visible_with_bounds(const int* rect);
	gfx_bindable_image* get_vr_texture();
	vr_surface* get_vr_surface() const { return m_vr_surface; }

	void set_resizing_limits(const int* limits);
	void set_aspect_ratio(std::optional<float> ratio);
	void set_pop_out_os_bounds(int* ltrb);
	void set_vr_size(int width, int height);

	// Fields the desktop and the frame share.
	gui_floating_window_mgr* m_mgr;
	gui_desktop_widget* m_desktop;
	gui_widget_controller* m_client = nullptr;
	gui_floating_window_frame* m_frame = nullptr;
	std::string m_title;
	gui_window_flags m_flags = 0;
	gui_window_style m_style;
	gui_window_layer m_layer;
	int m_bounds[4] = {};
	float m_gravity[4] = {0.0f, 1.0f, 0.0f, 1.0f};
	int m_min_width = -1, m_min_height = -1, m_max_width = 32767, m_max_height = 32767;
	std::optional<float> m_aspect;
	gui_window_position_mode m_mode = 0;
	int m_monitor = 0;
	skyvane_window* m_os_window = nullptr;
	vr_surface* m_vr_surface = nullptr;
	std::function<void()> m_close_handler;
	bool m_client_dying = false;
	int m_restore[2] = {10, 10};

private:
	// Leaves modes 4 and 5: the OS window goes and the window returns to its restore position.
	void leave_os_window();
	// True when the OS window was made.
	bool enter_pop_out();
};

// The visible part of widget within root's subtree: false when hidden or empty.
bool get_visible_bounds_for_root(gui_widget* root, gui_widget* widget, int* out);
// Close handler of the OS windows of modes 4 and 5.
void popup_was_closed(skyvane_window* os_window, void* window);
