#pragma once
// The window manager: every OS window of the program, its mode (windowed, full screen or an
// arbitrary rectangle), its place in the global UI desktop and the input it reports. The first
// window is the main window, into which the GUI draws. Main thread only.
//
// OS rectangles are left, top, right, bottom in screen pixels (y down); global bounds are left,
// bottom, right, top in UI units (y up); UI units are pixels divided by the pixel multiplier.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_texture_mip_tree.h"
#include "core/gfx/gfx_window.h"
#include "core/thread/UTL_continuation.h"
#include "core/ui/gfx_window_delegate.h"
#include "core/ui/wmgr_capture.h"

class gfx_storage_provider;
class skyvane_window;
struct skyvane_window_prefs;
struct v10_window_config_prefs;

enum wmgr_mode : int
{
	wmgr_mode_window = 0,
	wmgr_mode_fullscreen = 1,
	wmgr_mode_arbitrary = 2,
};

enum wmgr_usage : int
{
	wmgr_usage_normal_visuals = 0,
	wmgr_usage_panel_only = 1,
	wmgr_usage_ios = 2,
	wmgr_usage_misc_popout = 3,
	wmgr_usage_avionics = 4,
};

enum wmgr_message : int
{
	wmgr_message_window_created = 0,
	wmgr_message_window_will_be_destroyed = 1,
	wmgr_message_usage_changed = 2,
	wmgr_message_window_reshaped = 3,
	wmgr_message_hint_changed = 4,
};

enum wmgr_mode_repeat_policy : int
{
	wmgr_mode_repeat_policy_if_changed = 0, // asking for the current mode does nothing
	wmgr_mode_repeat_policy_always = 1,
};

// Sees a window's input before the GUI. Each operation returns 0 when it consumed the event.
// Pointer positions are window pixels.
class wmgr_event_consumer
{
public:
	virtual ~wmgr_event_consumer() = default;
	virtual int mouse_down(skyvane_window* window, int x, int y, int button) = 0;
	virtual int mouse_up(skyvane_window* window, int x, int y, int button) = 0;
	virtual int mouse_move(skyvane_window* window, int x, int y) = 0;
	virtual int mouse_wheel(skyvane_window* window, int x, int y, int axis, int clicks) = 0;
	virtual int key_down(skyvane_window* window, int char_code, int virtual_key, int flags) = 0;
	virtual int key_up(skyvane_window* window, int char_code, int virtual_key, int flags) = 0;
};

typedef void (*wmgr_close_handler)(skyvane_window* window, void* data);

class skyvane_window
{
public:
	// Creates the OS window; shows the fatal start-up alert when the device cannot. `bounds`
	// becomes both the OS and the arbitrary rectangle; a maximum of 0 means none.
	skyvane_window(wmgr_mode mode, wmgr_usage usage, const int* bounds, int monitor, int min_width, int min_height,
		int max_width, int max_height, bool resizable, const std::string& title);
	virtual ~skyvane_window();
	skyvane_window(const skyvane_window&) = delete;
	skyvane_window& operator=(const skyvane_window&) = delete;

	// The OS rectangle the window occupies in its mode.
	void get_os_bounds(int* out) const;
	void get_hint_and_floating(void** hint, int* floating) const;

	void set_monitor_for_fullscreen(int monitor);
	void set_window_position(const int* bounds);
	void set_arbitrary_bounds(const int* bounds);
	void set_fullscreen_mode(wmgr_mode mode, wmgr_mode_repeat_policy policy);
	// Changes the frame style and keeps the OS bounds as they were.
	void set_window_style(gfx_window_style style);
	void set_resizing_limits(int min_width, int min_height, int max_width, int max_height);
	void set_aspect_ratio(float ratio);
	// Without the hint-changed message.
	void set_hint_and_floating(void* hint, int floating);
	// The main window takes over another window's role: usage, hint, mode, rectangles, monitor
	// and close handler. The other window is left to be deleted by the caller.
	void suck_brains_out_of_window_like_a_vampire_squid_on_the_face_of_humanity(skyvane_window* other);
	// Rebuilds the swapchain framebuffer when forced (or a forced rebuild is pending) or when the
	// swapchain image or its size changed. A rebuild ends the pending captures.
	void update_fbo(bool force, gfx_storage_provider* provider);
	// The window as a window-positions record; full screen with the monitor's current mode.
	skyvane_window_prefs get_prefs() const;

	// Announces the first window in list order that has focus when it changed.
	static void recalculate_focus();

	// The delegate callbacks; user is the window.
	static void mouse_down(void* user, int x, int y, int button);
	static void mouse_up(void* user, int x, int y, int button);
	static void mouse_move(void* user, int x, int y);
	static void mouse_wheel(void* user, int x, int y, int axis, int clicks);
	static void repaint(void* user);
	static void reshaped(void* user, int x, int y, int width, int height);
	static void got_keyboard_focus(void* user);
	static void lost_keyboard_focus(void* user);
	static void key_press_down(void* user, int char_code, int virtual_key, int flags);
	static void key_press_up(void* user, int char_code, int virtual_key, int flags);
	static void wants_close(void* user);
	static void wants_full_screen(void* user);
	static void got_focus(void* user);
	static void lost_focus(void* user);

	void mouse_move_internal(int x, int y);
	// The window's monitor rectangle as an OS rectangle.
	void get_monitor_os_bounds(int* out) const;
	// Moves the OS window and lays the desktop out again.
	void move_os_window(const int* bounds);

	GFX_window_delegate m_delegate;
	int m_window_idx;
	unsigned m_pool_id;
	int m_os_bounds[4];
	int m_monitor;
	int m_arbitrary_bounds[4];
	wmgr_mode m_mode;
	wmgr_usage m_usage;
	bool m_has_focus = false;
	int m_pixel_width = 0, m_pixel_height = 0;
	int m_global_bounds[4] = {};
	void* m_hint = nullptr;
	int m_floating = 0;
	wmgr_close_handler m_close_handler = nullptr;
	void* m_close_data = nullptr;
	wmgr_event_consumer* m_event_thief = nullptr;
	wmgr_capture_list m_capture_list;  // screenshots and movies of this window
	gfx_object_handle<gfx_framebuffer> m_swapchain_fbo;
	int m_last_color_width = 0, m_last_color_height = 0;
	int m_force_rebuild = 0;
	gfx_object_handle<gfx_window> m_window;
	int m_last_mouse_x = 0, m_last_mouse_y = 0;
};

// ---- creation and destruction ----

skyvane_window* wmgr_create_new_window(wmgr_mode mode, wmgr_usage usage, const int* bounds, int monitor, void* hint,
	int floating, int min_width, int min_height, int max_width, int max_height, bool resizable,
	const std::string& title);
// The main window is never deleted: it takes over the first later non-floating window instead.
void wmgr_window_destroy(skyvane_window* window);
// Builds the window render passes (once more, replacing the old ones) and registers them with
// the offscreen registry; waits for the work the watchers start for them.
void wmgr_init_render_passes();

// ---- lookups ----

int wmgr_count_windows();
skyvane_window* wmgr_get_nth_window(int n);
// Every window in list order, the main window first.
std::vector<skyvane_window*> wmgr_get_windows();
bool wmgr_has_window(skyvane_window* window);
// The main window, or null before it exists.
skyvane_window* wmgr_get_main_window();
skyvane_window* wmgr_find_by_hint(void* hint, int floating);
wmgr_usage wmgr_window_get_usage(skyvane_window* window);
wmgr_mode wmgr_window_get_fullscreen_mode(skyvane_window* window);
int wmgr_window_get_monitor(skyvane_window* window);
bool wmgr_window_is_visuals_ready(skyvane_window* window);
bool wmgr_have_2d_panel_window();
// Either output may be null.
void wmgr_window_get_hint_and_floating(skyvane_window* window, void** hint, int* floating);
std::vector<skyvane_window*> wmgr_get_windows_on_monitor(int monitor);
skyvane_window* wmgr_get_visuals_window_for_monitor(int monitor);
skyvane_window* wmgr_get_active_window();
void wmgr_hack_active_window(skyvane_window* window);

gfx_window* MACIBM_get_main_win();
// The window being rendered, else the main window.
gfx_window* MACIBM_get_cur_win();
void MACIBM_get_window_size(int* width, int* height);
bool MACIBM_is_full_screen();

// ---- changes ----

void wmgr_window_set_usage(skyvane_window* window, wmgr_usage usage);
void wmgr_window_set_monitor(skyvane_window* window, int monitor);
void wmgr_window_set_monitor_for_fullscreen(skyvane_window* window, int monitor);
void wmgr_window_set_window_position(skyvane_window* window, const int* bounds);
void wmgr_window_set_arbitrary_bounds(skyvane_window* window, const int* bounds);
void wmgr_window_set_fullscreen_mode(skyvane_window* window, wmgr_mode mode, wmgr_mode_repeat_policy policy);
void wmgr_window_set_resizing_limits(skyvane_window* window, int min_width, int min_height, int max_width,
	int max_height);
void wmgr_window_set_aspect_ratio(skyvane_window* window, float ratio);
void wmgr_window_set_hint_and_floating(skyvane_window* window, void* hint, int floating);
void wmgr_window_set_close_handler(skyvane_window* window, wmgr_close_handler fn, void* data);
void wmgr_window_set_event_thief(skyvane_window* window, wmgr_event_consumer* thief);
void wmgr_install_message_handler(std::function<void(wmgr_message, skyvane_window*)> handler);
// Calls the installed message handler, if any.
void wmgr_send_message(wmgr_message message, skyvane_window* window);

// Only with exactly one window: toggles the main window between window mode and full screen.
void MACIBM_go_full_screen(int unused);
void MACIBM_set_vsync_all(int vsync);
int MACIBM_get_vsync_all();
void MACIBM_preload_prefs_for_init(const v10_window_config_prefs& prefs);

// Access markers; nothing to guard in this program.
inline void WIN_START_ANY() {}
inline void WIN_STOP_ANY() {}
inline void WIN_START_PANEL_ACCESS() {}
inline void WIN_STOP_PANEL_ACCESS() {}
inline void WIN_START_OK_UI_ACCESS() {}
inline void WIN_STOP_OK_UI_ACCESS() {}

// Two of the window slots of the application state: slots 3 and 4. Nothing makes one here.
struct lose_class
{
	void* slot3;
	void* slot4;
};

// ---- input (window pixels in, UI units out) ----

// Puts the pointer at a UI position; the part lost to whole pixels shifts later events.
void MACIBM_movemouse_once_global_bx(float x, float y);
// A relative virtual pointer that warps the OS pointer only once it has run 100 pixels off.
void MACIBM_movemouse_global_bx(float x, float y);
void MACIBM_clear_mousemove();
void MACIBM_handle_click(int);
void MACIBM_handle_release(int);
bool force_warp();
void wmgr_install_pre_mousemove_handler(std::function<void()> handler);
// The sub-pixel pointer offset left by the last programmatic move.
void wmgr_get_mouse_fract(float* x, float* y);
// The close handler of the start-up windows: press, hold and release of the quit command.
void dispatch_quit(skyvane_window* window, void* data);

extern double g_debug_last_click_time;

// ---- desktop geometry and UI scale ----

// An offscreen window for a floating GUI window shown in a head-mounted display (wmgr_vr.h). The
// desktop places it to the right of every OS window.
struct vr_surface
{
	gfx_object_handle<gfx_framebuffer> framebuffer;
	gfx_object_handle<gfx_render_pass> render_pass;	 // shared by every surface
	gfx_object_handle<gfx_texture_mip_tree> mip_tree; // of the colour layer
	gfx_object_handle<gfx_texture_view> views[2];	 // the top level; the whole chain, which is sampled
	int global_bounds[4] = {};
	int width = 0, height = 0;
	bool has_pointer = false;
	float pointer_x = 0.0f, pointer_y = 0.0f;
	std::string name;
};
int wmgr_count_vr_surfaces();
vr_surface* wmgr_get_nth_vr_surface(int n);
// The list the desktop lays out, in creation order.
std::vector<vr_surface*>& wmgr_vr_surface_list();

void wmgr_recalculate_desktop();
float MACIBM_get_pixel_multiplier();
void MACIBM_set_pixel_multiplier(float multiplier);
// The smallest window rule over all windows; there must be a window.
float MACIBM_get_max_pixel_multiplier();
// The window's bounds in desktop coordinates: left, bottom, right, top. All 0 for no window.
void wmgr_window_get_global_bounds(skyvane_window* window, int bounds[4]);
void wmgr_get_global_desktop_no_popouts(int out[4]);
void wmgr_get_global_desktop_with_popouts(int out[4]);
bool wmgr_get_global_bounds_of_monitor(int monitor, int out[4]);
// At most one of the pair is non-null; out gets its global bounds and is untouched otherwise.
std::pair<skyvane_window*, vr_surface*> wmgr_get_virtual_monitor_for_point(float x, float y, int out[4]);
std::pair<skyvane_window*, vr_surface*> wmgr_get_virtual_monitor_for_center_of_box(const int box[4], int out[4]);
std::pair<skyvane_window*, vr_surface*> wmgr_get_virtual_monitor_for_box(const int box[4], int out[4]);
// False, with os untouched, when the box overlaps no window.
bool wmgr_map_global_to_os_bounds(const int global[4], int os[4]);
// -1 when there are no monitors.
int wmgr_get_monitor_for_os_bounds(const int os[4]);
void wmgr_get_maximum_render_size(int& width, int& height, int& layers);
void wmgr_get_maximum_ui_size(int& width, int& height);
void wmgr_window_get_pixel_dimensions(skyvane_window* window, int& width, int& height);
