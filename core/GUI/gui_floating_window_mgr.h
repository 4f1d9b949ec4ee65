#pragma once
// The floating-window manager: the GUI's root controller for the whole run. It wraps every hosted
// controller (the client) in a window controller with a frame, keeps the windows in one list
// sorted by layer (front first), shows and hides them, gives the keyboard focus to the front one
// and dims and blocks everything behind the front visible modal window. Its root widget, the
// desktop, covers the main window and holds the frames of the visible windows. Main thread only.
#include <array>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/thread/UTL_message.h"

class gui_floating_window_controller;
class gui_desktop_widget;
class skyvane_window;
struct vr_surface;
class gfx_bindable_image;

// Only the order matters, higher in front: 0 banners, 1 ordinary windows, 2 modal windows (the one
// layer with a barrier), 4 transparent modal popups, 5 help tips, 6 developer overlays.
typedef int gui_window_layer;
// 0 bare, 1 and 2 inset frame, 3 framed with title bar and shadow, 4 framed without chrome.
typedef int gui_window_style;
typedef int gui_window_flags;
enum : int
{
	gui_window_close_box = 1,
	gui_window_close_deletes = 2,
	gui_window_draggable = 4,
	gui_window_os_resizable = 8,
	gui_window_resizable = 16,
	gui_window_fit_content = 32,
	gui_window_pop_out_box = 64,
	gui_window_free_of_monitor = 128,
};
// Accepted by show and hide; showing and hiding are immediate.
typedef int gui_window_effect;
// 0 the client stays alive for its owner, 1 it is scheduled for deletion.
typedef int gui_window_destruction_policy;
// 0 free, 1 centred on a monitor, 2 fills a monitor, 3 the whole desktop with pop-outs, 4 popped
// out into an OS window, 5 full screen in an OS window, 6 on a VR surface.
typedef int gui_window_position_mode;
// 0 only shrinks a resizable window; 1 also keeps part of it on its monitor.
typedef int gui_window_bounds_checking_policy;

// Hears the modal windows come and go. Observers link themselves in; every event walks the list.
class gui_floating_window_mgr_observer : public internal_dlist<gui_floating_window_mgr_observer>
{
public:
	~gui_floating_window_mgr_observer() override = default;
	virtual void modal_window_shown(gui_widget_controller* client) = 0;
	virtual void modal_window_hidden(gui_widget_controller* client) = 0;
	virtual void modal_barrier_added() = 0;
	virtual void modal_barrier_removed() = 0;
};

// Dims what lies behind the front modal window and takes every press, key and wheel turn there.
class gui_barrier_widget : public gui_widget
{
public:
	gui_barrier_widget(gui_desktop_widget* desktop, float opacity);
	bool handle_keyboard_input(int, int, int) override { return true; }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float, float, int, int) override { return gui_ate_it; }
	gui_event_result scroll_wheel(float, float, int) override { return gui_ate_it; }
	gui_event_result cursor_adjust(float, float, mouse_cursor_type* cursor) override;
	gui_event_result get_help_tip(float, float, std::string* tip) override;

	float get_barrier_opacity() const { return m_barrier_opacity; }
	void set_barrier_opacity(float opacity) { m_barrier_opacity = opacity; }

private:
	gui_desktop_widget* m_desktop;
	float m_barrier_opacity;
};

class gui_floating_window_mgr;

class gui_desktop_widget : public gui_widget, public UTL_notifiable
{
public:
	explicit gui_desktop_widget(gui_floating_window_mgr* mgr);
	// Removes every remaining window, front first.
	~gui_desktop_widget() override;

	bool can_take_focus() override { return true; }
	bool want_composite_child(int index, gui_widget* child, const int* bounds) override;
	void repack() override;
	void ReceiveNotification(int, int, void*) override {}

	gui_floating_window_controller* add(gui_widget_controller* client, gui_window_layer layer, gui_window_style style,
		bool show);
	void remove(gui_widget_controller* client);
	void show(gui_widget_controller* client);
	void hide(gui_widget_controller* client);
	void finalize_hide(gui_widget_controller* client);
	// The window controller of the client, or null.
	gui_floating_window_controller* get_frame(gui_widget_controller* client) const;
	bool has_window(gui_widget_controller* client) const { return get_frame(client) != nullptr; }
	std::vector<gui_floating_window_controller*> get_windows_in_layer(gui_window_layer layer) const;
	void bring_to_front_or_back(gui_widget_controller* client, bool front);
	bool is_in_front(gui_widget_controller* client) const;
	void insert_into_list(gui_floating_window_controller* window, bool front);
	void remove_from_list(gui_widget_controller* client);
	void sync_child_order();
	// The first visible layer-2 window, or null.
	gui_floating_window_controller* get_top_modal() const;
	float get_modal_ratio() const;
	// The widget when it is the frame of a listed window, else null.
	gui_widget* recover_frame(gui_widget* widget) const;
	void frame_is_dead(gui_floating_window_controller* window);
	bool window_is_mapped_now(gui_floating_window_controller* window) const;
	bool focus_overlaps_global_rect(const int* rect) const;
	gui_floating_window_controller* find_controller_for_vr_surface(vr_surface* surface) const;
	void set_modal_barrier_opacity(float opacity);
	std::vector<std::pair<std::string, gui_widget_controller*>> debug_get_all_windows() const;
	// The recorded OS window the box overlaps most (the earlier on ties); -1 for none.
	int get_last_sim_window_that_overlaps_bounds(const int* box) const;

	gui_barrier_widget* get_barrier() const { return m_barrier; }
	const std::list<gui_floating_window_controller*>& get_window_list() const { return m_windows; }
	gui_floating_window_mgr* get_manager() const { return m_mgr; }

private:
	gui_floating_window_mgr* m_mgr;
	int m_previous_bounds[4] = {0, 0, -1, -1};
	std::vector<std::array<int, 4>> m_os_window_bounds;
	std::list<gui_floating_window_controller*> m_windows;
	gui_barrier_widget* m_barrier = nullptr;
};

class gui_floating_window_mgr : public gui_widget_controller
{
public:
	gui_floating_window_mgr();
	~gui_floating_window_mgr() override = default;
	void remove_dying_child_widget_controller(gui_widget_controller* child) override;

	void create_window(gui_widget_controller* client, gui_window_layer layer, gui_window_style style, bool show);
	void destroy_window(gui_widget_controller* client, gui_window_destruction_policy policy);
	void set_window_visible(gui_widget_controller* client, int visible, gui_window_effect effect = 0,
		float seconds = 0.0f);
	void toggle_window_visible(gui_widget_controller* client, gui_window_effect effect = 0, float seconds = 0.0f);
	bool window_is_visible(gui_widget_controller* client);
	bool has_window(gui_widget_controller* client);
	void set_window_position(gui_widget_controller* client, const int* ltrb);
	// Zeros without a window.
	void get_window_position(gui_widget_controller* client, int* ltrb);
	void set_window_positioning_mode(gui_widget_controller* client, gui_window_position_mode mode, int monitor);
	void ensure_bounds_fit_within_monitor(gui_widget_controller* client);
	void set_window_resizing_limits(gui_widget_controller* client, const int* limits);
	void set_window_aspect_ratio(gui_widget_controller* client, std::optional<float> ratio);
	void set_window_gravity(gui_widget_controller* client, float l, float b, float r, float t);
	void set_window_title(gui_widget_controller* client, const char* title);
	std::string get_window_title(gui_widget_controller* client);
	void set_window_flags(gui_widget_controller* client, gui_window_flags flags);
	gui_window_flags get_window_flags(gui_widget_controller* client);
	void set_window_close_handler(gui_widget_controller* client, std::function<void()> handler);
	void bring_window_to_front(gui_widget_controller* client);
	void send_window_to_back(gui_widget_controller* client);
	// The first window of the highest non-empty layer, hidden or not.
	gui_widget_controller* get_frontmost_window();
	gui_widget_controller* get_frontmost_window_in_layer(gui_window_layer layer);
	bool window_is_in_front_of_its_layer(gui_widget_controller* client);
	// The visible windows of the layer, front to back.
	std::vector<gui_widget_controller*> get_windows_for_layer(gui_window_layer layer);
	std::vector<gui_floating_window_controller*> get_window_controllers();
	bool has_visible_modal();
	gui_widget* get_modal_widget();
	void set_modal_barrier_opacity(float opacity);
	void reset_modal_barrier_opacity();
	bool window_overlaps_focus_parent(gui_widget_controller* client);
	bool window_is_popped_out(gui_widget_controller* client);
	bool window_is_vr_mapped(gui_widget_controller* client);
	int get_monitor_for_popped_out_window(gui_widget_controller* client);
	void get_pop_out_window_os_bounds(gui_widget_controller* client, int* ltrb);
	void set_pop_out_window_os_bounds(gui_widget_controller* client, int* ltrb);
	void set_vr_mapped_window_size(gui_widget_controller* client, int width, int height);
	gfx_bindable_image* get_vr_texture(gui_widget_controller* client);
	vr_surface* get_vr_surface(gui_widget_controller* client);
	void finalize_hide(gui_floating_window_controller* window);
	std::vector<std::pair<std::string, gui_widget_controller*>> debug_get_all_windows();
	gui_widget_controller* debug_top_window_for_location(int x, int y);
	// The next click anywhere picks the window under it; the callback gets its client or null.
	void select_window_by_mouse(std::function<void(gui_widget_controller*)>&& callback);

	gui_desktop_widget* get_desktop() const { return m_desktop; }

	// Every window destroyed at once (the window controllers deleted now, the clients kept) and a
	// fresh desktop (tests).
	void reset_for_tests();

private:
	gui_floating_window_controller* window_for(gui_widget_controller* client) const;

	gui_desktop_widget* m_desktop = nullptr;
};

// The one floating-window manager, made at start and never destroyed.
extern gui_floating_window_mgr* g_window_mgr;
