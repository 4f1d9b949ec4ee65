/*
 * Turns the OS events of a window into mouse and key state and passes them on to the GUI. A
 * window's event thief is asked before the GUI or the key handler, and its answer of 0 ends the
 * event there. Mouse events run through map_and_store first, so mnw already holds the new position
 * when a widget sees them. The programmatic pointer feeds its sub-pixel remainder into that same
 * mapping: small moves change only the remainder, and a real warp follows once it has grown large.
 * Focus and resize events store the window's own state before the shared state is recalculated
 * from it.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/ui/cmnd.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/gui_hooks.h"
#include "core/ui/keys.h"
#include "core/ui/mnw.h"
#include "core/ui/plot_init_lights.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_geometry.h"
#include "core/ui/ytim.h"

// The ytim.real_time of the last press that no event thief took, written before the GUI handles
// that press.
double g_debug_last_click_time = 0.0;

namespace {

// What a programmatic pointer move lost to whole pixels, in UI units.
float s_mouse_fract_x = 0.0f, s_mouse_fract_y = 0.0f;
// Runs just before the widgets get a move, and not at all for a move the thief took. Empty means
// no call.
std::function<void()> s_pre_mouse_move_handler;

skyvane_window* as_window(void* user) { return static_cast<skyvane_window*>(user); }

// The position the event thief sees: window pixels corrected by the sub-pixel offset.
int thief_x(int x) { return static_cast<int>(x + s_mouse_fract_x * wins.pixel_multiplier); }
// Subtracts where thief_x adds, because window rows count down from the top while UI y grows
// upward.
int thief_y(int y) { return static_cast<int>(y - s_mouse_fract_y * wins.pixel_multiplier); }

// Maps a window pixel into the desktop and records it as the mouse position.
void map_and_store(skyvane_window* w, int px, int py, float* x, float* y)
{
	wmgr_map_pixel_to_ui(w->m_global_bounds, w->m_pixel_width, w->m_pixel_height, px, py, s_mouse_fract_x,
		s_mouse_fract_y, x, y);
	// The position loses its fraction while the _px pair keeps it: at x = 100.6 with a multiplier
	// of 2, mx is 100 and mx_px is 201.2.
	mnw.mx = std::trunc(*x);
	mnw.my = std::trunc(*y);
	mnw.mx_px = *x * wins.pixel_multiplier;
	mnw.my_px = *y * wins.pixel_multiplier;
}

// The mouse record keeps two buttons; other buttons reach the GUI but set no flag.
bool has_flag_slot(int button) { return button == 0 || button == 1; }

} // namespace

void skyvane_window::mouse_down(void* user, int x, int y, int button)
{
	skyvane_window* w = as_window(user);
	// Tested before the mapping, so a press the thief takes leaves mnw and the click time as they
	// were.
	if (w->m_event_thief && w->m_event_thief->mouse_down(w, thief_x(x), thief_y(y), button) == 0)
		return;
	float ux, uy;
	map_and_store(w, x, y, &ux, &uy);
	g_debug_last_click_time = ytim.real_time;
	// True: no widget took the press, so it is a click on the desktop itself.
	if (!MACIBM_gui().mouse_down(std::trunc(ux), std::trunc(uy), button, ytim.real_time))
		return;
	if (has_flag_slot(button))
		mnw.clicked[button] = 1;
}

void skyvane_window::mouse_up(void* user, int x, int y, int button)
{
	skyvane_window* w = as_window(user);
	if (w->m_event_thief && w->m_event_thief->mouse_up(w, thief_x(x), thief_y(y), button) == 0)
		return;
	float ux, uy;
	map_and_store(w, x, y, &ux, &uy);
	// True: no widget took the release.
	if (MACIBM_gui().mouse_up(std::trunc(ux), std::trunc(uy), button, ytim.real_time) && has_flag_slot(button))
		mnw.released[button] = 1;
}

void skyvane_window::mouse_move(void* user, int x, int y) { as_window(user)->mouse_move_internal(x, y); }

// Unlike the button handlers, this stores the position before asking the thief, so mnw keeps
// following the pointer even while a thief takes the moves.
void skyvane_window::mouse_move_internal(int x, int y)
{
	if (wmgr_count_windows() == 0)
		return;
	m_last_mouse_x = x;
	m_last_mouse_y = y;
	float ux, uy;
	map_and_store(this, x, y, &ux, &uy);
	if (m_event_thief && m_event_thief->mouse_move(this, thief_x(x), thief_y(y)) == 0)
		return;
	if (s_pre_mouse_move_handler)
		s_pre_mouse_move_handler();
	MACIBM_gui().mouse_move(std::trunc(ux), std::trunc(uy), ytim.real_time);
}

void skyvane_window::mouse_wheel(void* user, int x, int y, int axis, int clicks)
{
	skyvane_window* w = as_window(user);
	if (w->m_event_thief && w->m_event_thief->mouse_wheel(w, thief_x(x), thief_y(y), axis, clicks) == 0)
		return;
	float ux, uy;
	map_and_store(w, x, y, &ux, &uy);
	// The axis reaches only the thief; widgets get the click count alone, whichever axis turned.
	MACIBM_gui().mouse_wheel(std::trunc(ux), std::trunc(uy), clicks);
}

void skyvane_window::repaint(void*) {}

void skyvane_window::key_press_down(void* user, int char_code, int virtual_key, int flags)
{
	skyvane_window* w = as_window(user);
	if (w->m_event_thief && w->m_event_thief->key_down(w, char_code, virtual_key, flags) == 0)
		return;
	keys.handle_key(char_code, virtual_key, flags);
	// Raised for presses only: key_press_up goes through the same handle_key but leaves this flag
	// alone.
	keys.key_pressed = 1;
}

void skyvane_window::key_press_up(void* user, int char_code, int virtual_key, int flags)
{
	skyvane_window* w = as_window(user);
	if (w->m_event_thief && w->m_event_thief->key_up(w, char_code, virtual_key, flags) == 0)
		return;
	keys.handle_key(char_code, virtual_key, flags);
}

void skyvane_window::got_keyboard_focus(void*) {}

// Held keys never stay down while another program has the keyboard.
void skyvane_window::lost_keyboard_focus(void*) { keys.cancel_all_keypresses(); }

void skyvane_window::got_focus(void* user)
{
	as_window(user)->m_has_focus = true;
	recalculate_focus();
}

void skyvane_window::lost_focus(void* user)
{
	as_window(user)->m_has_focus = false;
	recalculate_focus();
}

void skyvane_window::reshaped(void* user, int x, int y, int width, int height)
{
	skyvane_window* w = as_window(user);
	// Kept only in window mode, so a full-screen size does not overwrite the last windowed
	// rectangle.
	if (w->m_mode == wmgr_mode_window)
	{
		w->m_os_bounds[0] = x;
		w->m_os_bounds[1] = y;
		w->m_os_bounds[2] = x + width;
		w->m_os_bounds[3] = y + height;
	}
	// A plain move ends here, with neither a rescale nor a reshaped message.
	if (width == w->m_pixel_width && height == w->m_pixel_height)
		return;
	w->m_pixel_width = width;
	w->m_pixel_height = height;
	// Only window 0 drives the UI scale. A size of zero is skipped so that the scale rule is not
	// asked about an empty window.
	if (w->m_window_idx == 0 && width != 0 && height != 0)
	{
		// The UI scale only ever goes down here: a window made smaller may no longer fit the UI.
		const float allowed = wmgr_window_scale_rule(width, height);
		if (MACIBM_get_pixel_multiplier() > allowed)
			MACIBM_set_pixel_multiplier(allowed);
		// The multiplier may just have dropped, so the desktop is brought up to date before the
		// GUI root is set again for it.
		wmgr_recalculate_desktop();
		if (wins.state != wins_state_modal_alert)
		{
			MACIBM_gui_set_root_for_state(wins.state, 0);
			plot_init_lights = true;
			for (int& cleared : wins.win_cleared)
				cleared = 0;
		}
	}
	wmgr_recalculate_desktop();
	wmgr_send_message(wmgr_message_window_reshaped, w);
}

void skyvane_window::wants_close(void* user)
{
	// A window without a handler has nobody to ask: the request is dropped.
	skyvane_window* w = as_window(user);
	if (w->m_close_handler)
		w->m_close_handler(w, w->m_close_data);
}

void skyvane_window::wants_full_screen(void* user)
{
	skyvane_window* w = as_window(user);
	if (w->m_usage != wmgr_usage_normal_visuals && w->m_usage != wmgr_usage_misc_popout)
		return;
	int os[4];
	// If the bounds cannot be mapped, the window keeps the monitor it already had.
	if (wmgr_map_global_to_os_bounds(w->m_global_bounds, os))
		w->set_monitor_for_fullscreen(wmgr_get_monitor_for_os_bounds(os));
	if (w->m_usage == wmgr_usage_normal_visuals)
	{
		w->set_fullscreen_mode(wmgr_mode_fullscreen, wmgr_mode_repeat_policy_if_changed);
		return;
	}
	// A popped-out window is maximised on its monitor instead.
	int target[4];
	w->get_monitor_os_bounds(target);
	GFX_window_calc_remove_os_chrome(target, gfx_window_style_resizable);
	w->set_window_position(target);
}

// ---- the programmatic pointer ----

void MACIBM_movemouse_once_global_bx(float x, float y)
{
	mnw.mx = x;
	mnw.my = y;
	const float px = x * wins.pixel_multiplier, py = y * wins.pixel_multiplier;
	// With a multiplier of 1, x = 100.4 warps to pixel 100 and leaves 0.4, which map_and_store
	// hands to the mapping when the window reports whole pixels.
	const float rx = std::roundf(px), ry = std::roundf(py);
	s_mouse_fract_x = px - rx;
	s_mouse_fract_y = py - ry;
	skyvane_window* main = wmgr_get_main_window();
	// Flips y into window rows: with a height of 900, a UI pixel row of 300 becomes 600.
	main->m_window->move_mouse(static_cast<int>(rx), main->m_pixel_height - static_cast<int>(ry));
}

// Absorbs moves into the remainder while both parts are below 100. The test comes before the
// addition, so 99 plus a move of 50 is still absorbed as 149, and the next call is the one that
// warps.
void MACIBM_movemouse_global_bx(float x, float y)
{
	if (std::fabs(s_mouse_fract_x) < 100.0f && std::fabs(s_mouse_fract_y) < 100.0f)
	{
		s_mouse_fract_x += x - mnw.mx;
		s_mouse_fract_y += y - mnw.my;
		mnw.mx = x;
		mnw.my = y;
		return;
	}
	MACIBM_movemouse_once_global_bx(x, y);
}

void MACIBM_clear_mousemove()
{
	s_mouse_fract_x = 0.0f;
	s_mouse_fract_y = 0.0f;
}

void MACIBM_handle_click(int) {}

void MACIBM_handle_release(int) {}

bool force_warp() { return false; }

// The previous handler ends up in the parameter and is destroyed on return; passing an empty
// function removes the hook.
void wmgr_install_pre_mousemove_handler(std::function<void()> handler) { std::swap(s_pre_mouse_move_handler, handler); }

void wmgr_get_mouse_fract(float* x, float* y)
{
	*x = s_mouse_fract_x;
	*y = s_mouse_fract_y;
}

// Has the shape of a close handler and ignores both arguments. The three calls give the command a
// complete press, so it is not left held down.
void dispatch_quit(skyvane_window*, void*)
{
	cmnd.send_press(cmnd_quit);
	cmnd.send_hold(cmnd_quit);
	cmnd.send_release(cmnd_quit);
}
