/*
 * Keeps the list of the program's windows in creation order, the first being the main window, and
 * carries out changes to their mode, place and focus. A window adds itself to the list at the end
 * of a successful construction and takes itself out in its destructor, so the free functions only
 * look windows up or forward to them. The geometry setters store a rectangle and, when the current
 * mode uses it, move the platform window and recalculate the desktop. One installed handler hears
 * of creation, destruction, usage and hint changes; focus changes go out as a notification
 * instead. Several lookups read the first window unchecked and need one to exist.
 */
#include "core/ui/wmgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/files/translate.h"
#include "core/gfx/gfx_error_state.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_storage.h"
#include "core/OGL/OGL_context.h"
#include "core/thread/UTL_message.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"
#include "core/ui/alert.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/monitor_res.h"
#include "core/ui/pref_class.h"
#include "core/ui/wmgr_geometry.h"

namespace {

// Main thread only, like everything here.
std::vector<skyvane_window*> s_windows;
// Counts up from 0 and is never wound back, so a new window cannot be given the pool id of a
// destroyed one.
unsigned s_window_pool = 0;
// The focus window last announced; recalculate_focus compares against it so that a notification
// goes out only on a change.
skyvane_window* s_application_focus_window = nullptr;
// Null means that no window was picked, and MACIBM_get_cur_win then falls back to the main window.
skyvane_window* s_cur_window = nullptr;
std::function<void(wmgr_message, skyvane_window*)> s_handler;
int s_use_vsync = 0;

// Announces the application's focus window (null allowed).
constexpr int k_focus_window_notification = 17;

bool same_rect(const int* a, const int* b) { return std::equal(a, a + 4, b); }

// A rectangle is four ints holding two corners, not a corner and a size: the width is [2] - [0]
// and the height [3] - [1].
void copy_rect(int* to, const int* from) { std::copy(from, from + 4, to); }

void monitor_rect(int monitor, int* out) { copy_rect(out, wmgr_monitor_os_box(monitor).data()); }

} // namespace

// ---- the window ----

skyvane_window::skyvane_window(wmgr_mode mode, wmgr_usage usage, const int* bounds, int monitor, int min_width,
	int min_height, int max_width, int max_height, bool resizable, const std::string& title)
	: m_window_idx(s_windows.empty() ? 0 : -1),
	  m_pool_id(s_window_pool++),
	  m_monitor(monitor),
	  m_mode(mode),
	  m_usage(usage)
{
	// Later windows become children of the main window; the first has no parent.
	gfx_window* parent = s_windows.empty() ? nullptr : s_windows.front()->m_window.get();
	copy_rect(m_os_bounds, bounds);
	// Both rectangles start from the same bounds whatever the mode, so a later switch to window or
	// arbitrary mode has a place to go.
	copy_rect(m_arbitrary_bounds, bounds);
	// The delegate is a member and carries a raw pointer to this object, so the platform window
	// must let go of it before the object dies; the destructor sees to that.
	m_delegate.user = this;
	m_delegate.mouse_down = &skyvane_window::mouse_down;
	m_delegate.mouse_up = &skyvane_window::mouse_up;
	m_delegate.mouse_move = &skyvane_window::mouse_move;
	m_delegate.mouse_wheel = &skyvane_window::mouse_wheel;
	m_delegate.repaint = &skyvane_window::repaint;
	m_delegate.reshaped = &skyvane_window::reshaped;
	m_delegate.got_keyboard_focus = &skyvane_window::got_keyboard_focus;
	m_delegate.lost_keyboard_focus = &skyvane_window::lost_keyboard_focus;
	m_delegate.key_press_down = &skyvane_window::key_press_down;
	m_delegate.key_press_up = &skyvane_window::key_press_up;
	m_delegate.wants_close = &skyvane_window::wants_close;
	m_delegate.wants_full_screen = &skyvane_window::wants_full_screen;
	m_delegate.got_focus = &skyvane_window::got_focus;
	m_delegate.lost_focus = &skyvane_window::lost_focus;

	int rect[4];
	// Stays in force for arbitrary mode too: only window mode has a frame style of its own.
	gfx_window_style style = gfx_window_style_full_screen;
	if (mode == wmgr_mode_window)
	{
		copy_rect(rect, m_os_bounds);
		style = resizable ? gfx_window_style_resizable : gfx_window_style_fixed;
	}
	else if (mode == wmgr_mode_fullscreen)
		monitor_rect(monitor, rect);
	else
		copy_rect(rect, m_arbitrary_bounds);
	m_pixel_width = rect[2] - rect[0];
	m_pixel_height = rect[3] - rect[1];

	// Without a device m_window stays null, so this case ends in the same alert as a failed
	// creation.
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (device)
		m_window = device->create_window(rect[0], rect[1], m_pixel_width, m_pixel_height, min_width, min_height,
			max_width, max_height, style, parent, title.empty() ? std::string("Skyvane System") : title);
	if (!m_window)
	{
		// Ends the program.
		MACIBM_alert(UTL_translate_string("Skyvane could not set up the graphics system. This could be because "
										  "your monitor resolution is not at least 1280x768."),
			UTL_translate_string("Or, it could be that your computer doesn't meet the system requirements, or you "
								 "do not have OpenGL drivers, or you entered a bad resolution in Skyvane."),
			UTL_translate_string(
				"You need at least 1GB of RAM, 256MB of VRAM, and OpenGL drivers for your video card."),
			UTL_translate_string(
				"You can try launching Skyvane again, since it has now been set to default resolution."),
			4);
		return;
	}
	m_window->set_delegate(&m_delegate);
	m_window->set_vsync(1);

	// The platform may not grant the rectangle asked for, so the real one is read back. Full
	// screen stores none, since its bounds are looked up from the monitor each time.
	int real[4];
	m_window->get_position(real);
	if (mode == wmgr_mode_window)
		copy_rect(m_os_bounds, real);
	else if (mode == wmgr_mode_arbitrary)
		copy_rect(m_arbitrary_bounds, real);
	m_pixel_width = real[2] - real[0];
	m_pixel_height = real[3] - real[1];

	// Must come before the push below, as an empty list is what marks the first window.
	if (s_windows.empty())
	{
		// The main thread draws from here on.
		if (!OGL_get_context())
			__g_gl = OGL_setup_ctx_for_thread();
		for (int i = 0, n = UTL_count_monitors(); i < n; ++i)
		{
			int x = 0, y = 0, width = 0, height = 0;
			UTL_get_monitor_res(i, &x, &y, &width, &height, nullptr, nullptr);
			skyvane_log_write(LOG_INFO, "WMG", "Monitor %i: { %i, %i, %i, %i }", i, x, y, width, height);
		}
	}

	device->prep_for_window(m_window.get());
	// Listed before the focus step, because recalculate_focus searches only this list.
	s_windows.push_back(this);

	if (m_window->is_focused())
	{
		// recalculate_focus takes the first flagged window, so an older window still flagged would
		// win over this one.
		for (skyvane_window* w : s_windows)
			w->m_has_focus = false;
		m_has_focus = true;
		recalculate_focus();
	}

	wmgr_recalculate_desktop();
	{
		gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
		update_fbo(false, provider.get());
		provider->commit_now_or_fail();
	}
	GFX_enter_sane_state();
}

skyvane_window::~skyvane_window()
{
	// Null when the creation failed; there is then no pool, delegate or mode to undo.
	if (m_window)
	{
		// The first window's pool id is the device's main pool, which lives as long as the device.
		gfx_memory_controller* controller = m_window->get_device()->get_memory_controller();
		if (controller && m_pool_id != gfx_memory_pool_main)
			controller->destroy_memory_pool(m_pool_id);
		// Detached first, so that events raised by the mode change below no longer reach an object
		// that is being destroyed.
		m_window->set_delegate(nullptr);
		set_fullscreen_mode(wmgr_mode_window, wmgr_mode_repeat_policy_if_changed);
		m_window = nullptr;
	}
	// A window whose creation failed was never listed, hence the check before the erase.
	auto it = std::find(s_windows.begin(), s_windows.end(), this);
	if (it != s_windows.end())
		s_windows.erase(it);
	if (s_cur_window == this)
		s_cur_window = nullptr;
	if (s_application_focus_window == this)
	{
		// This window has already left the list, so the search can only find another one. If none
		// is flagged, null is announced, and nobody is left with a pointer to the dead window as
		// the focus.
		auto focus = std::find_if(s_windows.begin(), s_windows.end(), [](skyvane_window* w) { return w->m_has_focus; });
		s_application_focus_window = focus == s_windows.end() ? nullptr : *focus;
		UTL_notifiable::SendNotification(0, k_focus_window_notification, s_application_focus_window);
	}
	// Runs again now that the window is gone from the list; the earlier mode change may have
	// recalculated with it still there.
	wmgr_recalculate_desktop();
}

void skyvane_window::get_monitor_os_bounds(int* out) const { monitor_rect(m_monitor, out); }

void skyvane_window::get_os_bounds(int* out) const
{
	// The two stored rectangles keep their values during full screen, ready for the way back.
	if (m_mode == wmgr_mode_fullscreen)
		get_monitor_os_bounds(out);
	else if (m_mode == wmgr_mode_arbitrary)
		copy_rect(out, m_arbitrary_bounds);
	else
		copy_rect(out, m_os_bounds);
}

void skyvane_window::get_hint_and_floating(void** hint, int* floating) const
{
	// Either pointer may be null when the caller wants only the other value.
	if (hint)
		*hint = m_hint;
	if (floating)
		*floating = m_floating;
}

// The geometry setters end here, so that no move is left without a recalculated desktop. It needs
// a live platform window.
void skyvane_window::move_os_window(const int* bounds)
{
	m_window->set_position(bounds);
	wmgr_recalculate_desktop();
}

void skyvane_window::set_monitor_for_fullscreen(int monitor)
{
	if (monitor == m_monitor)
		return;
	// -1 keeps the stored monitor, yet a full-screen window is still put back onto that monitor's
	// box below.
	if (monitor != -1)
		m_monitor = monitor;
	if (m_mode == wmgr_mode_fullscreen)
	{
		int rect[4];
		get_monitor_os_bounds(rect);
		move_os_window(rect);
	}
}

void skyvane_window::set_window_position(const int* bounds)
{
	if (same_rect(bounds, m_os_bounds))
		return;
	// Stored in any mode but applied only in window mode; otherwise set_fullscreen_mode picks it
	// up on the next switch.
	copy_rect(m_os_bounds, bounds);
	if (m_mode == wmgr_mode_window)
		move_os_window(m_os_bounds);
}

void skyvane_window::set_arbitrary_bounds(const int* bounds)
{
	if (same_rect(bounds, m_arbitrary_bounds))
		return;
	// The same scheme as for the window rectangle: remembered now, used once the mode is
	// arbitrary.
	copy_rect(m_arbitrary_bounds, bounds);
	if (m_mode == wmgr_mode_arbitrary)
		move_os_window(m_arbitrary_bounds);
}

void skyvane_window::set_fullscreen_mode(wmgr_mode mode, wmgr_mode_repeat_policy policy)
{
	// The "always" policy sets the style and position again even when the mode stays the same.
	if (mode == m_mode && policy != wmgr_mode_repeat_policy_always)
		return;
	// The style changes before m_mode does, so code that runs during the change still sees the old
	// mode.
	set_window_style(mode == wmgr_mode_window ? gfx_window_style_fixed : gfx_window_style_full_screen);
	m_mode = mode;
	int target[4];
	if (mode == wmgr_mode_fullscreen)
		get_monitor_os_bounds(target);
	else if (mode == wmgr_mode_arbitrary)
		copy_rect(target, m_arbitrary_bounds);
	else
	{
		// A window that covered its monitor exactly would come back as a borderless full
		// screen: bring it back with a margin.
		int monitor[4];
		get_monitor_os_bounds(monitor);
		if (same_rect(m_os_bounds, monitor))
		{
			// On a monitor of 0, 0, 1920, 1080 this gives 40, 40, 1880, 1040. The smaller
			// rectangle is stored, so it remains the window's position afterwards.
			m_os_bounds[0] += 40;
			m_os_bounds[1] += 40;
			m_os_bounds[2] -= 40;
			m_os_bounds[3] -= 40;
		}
		copy_rect(target, m_os_bounds);
	}
	move_os_window(target);
}

void skyvane_window::set_window_style(gfx_window_style style)
{
	// The platform may report a reshape while the frame changes; the window-mode rectangle stays.
	int saved[4];
	copy_rect(saved, m_os_bounds);
	m_window->set_style(style);
	copy_rect(m_os_bounds, saved);
}

void skyvane_window::set_resizing_limits(int min_width, int min_height, int max_width, int max_height)
{
	m_window->set_resizing_limits(min_width, min_height, max_width, max_height);
}

void skyvane_window::set_aspect_ratio(float ratio) { m_window->set_aspect_ratio(ratio); }

void skyvane_window::set_hint_and_floating(void* hint, int floating)
{
	m_hint = hint;
	m_floating = floating;
	wmgr_recalculate_desktop();
}

// Lets the main window take the place of another one that is about to be deleted. The pool id,
// focus flag and event thief are not taken over.
void skyvane_window::suck_brains_out_of_window_like_a_vampire_squid_on_the_face_of_humanity(skyvane_window* other)
{
	m_usage = other->m_usage;
	m_hint = other->m_hint;
	m_floating = other->m_floating;
	// The mode comes first because the rectangle setters below move the window only if its mode
	// uses that rectangle. Until they run, the window stands at its own old bounds.
	set_fullscreen_mode(other->m_mode, wmgr_mode_repeat_policy_if_changed);
	set_window_position(other->m_os_bounds);
	// A -1 passed on would not change the monitor but could move a full-screen window once more.
	if (other->m_monitor != -1)
		set_monitor_for_fullscreen(other->m_monitor);
	set_arbitrary_bounds(other->m_arbitrary_bounds);
	m_close_handler = other->m_close_handler;
	m_close_data = other->m_close_data;
}

void skyvane_window::recalculate_focus()
{
	// With several flags set, the earliest created window wins. With none set the focus is null,
	// and that is announced as well.
	skyvane_window* focus = nullptr;
	for (skyvane_window* w : s_windows)
		if (w->m_has_focus)
		{
			focus = w;
			break;
		}
	if (focus == s_application_focus_window)
		return;
	s_application_focus_window = focus;
	UTL_notifiable::SendNotification(0, k_focus_window_notification, focus);
}

// ---- creation and destruction ----

skyvane_window* wmgr_create_new_window(wmgr_mode mode, wmgr_usage usage, const int* bounds, int monitor, void* hint,
	int floating, int min_width, int min_height, int max_width, int max_height, bool resizable,
	const std::string& title)
{
	// The constructor puts the window in the list itself, so it can already be found by lookups
	// here.
	auto* window = new skyvane_window(mode, usage, bounds, monitor, min_width, min_height, max_width, max_height,
		resizable, title);
	// Set before the created message, so that the handler sees the final hint and floating values.
	window->set_hint_and_floating(hint, floating);
	// The index is 0 only for a window created while the list was empty; the others get -1.
	if (window->m_window_idx == 0)
		wmgr_init_render_passes();
	wmgr_send_message(wmgr_message_window_created, window);
	return window;
}

void wmgr_window_destroy(skyvane_window* window)
{
	// Sent while the window is still alive and listed, and before the null check, so the handler
	// must cope with null.
	wmgr_send_message(wmgr_message_window_will_be_destroyed, window);
	if (!window)
		return;
	if (window != wmgr_get_main_window())
	{
		delete window;
		return;
	}
	// The main window object is not deleted here. It takes over the state of the first other
	// window that does not float, and that one is deleted instead, so pointers to the main window
	// stay valid while those to the other do not. With no such window nothing is destroyed,
	// although the message has gone out.
	if (s_windows.size() < 2)
		return;
	// Starts after the main window, which must not replace itself.
	auto it = std::find_if(s_windows.begin() + 1, s_windows.end(), [](skyvane_window* w) { return w->m_floating == 0; });
	if (it == s_windows.end())
		return;
	skyvane_window* other = *it;
	window->suck_brains_out_of_window_like_a_vampire_squid_on_the_face_of_humanity(other);
	delete other;
}

// ---- lookups ----

int wmgr_count_windows() { return static_cast<int>(s_windows.size()); }

// There is no range check: n must lie from 0 to wmgr_count_windows() - 1.
skyvane_window* wmgr_get_nth_window(int n) { return s_windows[n]; }

// Returns a copy, so a caller can create or destroy windows while walking it; wmgr_has_window
// tells whether an entry still exists.
std::vector<skyvane_window*> wmgr_get_windows() { return s_windows; }

bool wmgr_has_window(skyvane_window* window)
{
	// Compares addresses without reading through the pointer, so a pointer to a deleted window may
	// be passed.
	return std::find(s_windows.begin(), s_windows.end(), window) != s_windows.end();
}

skyvane_window* wmgr_get_main_window() { return s_windows.empty() ? nullptr : s_windows.front(); }

skyvane_window* wmgr_find_by_hint(void* hint, int floating)
{
	// When several windows share the pair, the earliest created one is returned.
	for (skyvane_window* w : s_windows)
		if (w->m_floating == floating && w->m_hint == hint)
			return w;
	return nullptr;
}

wmgr_usage wmgr_window_get_usage(skyvane_window* window) { return window->m_usage; }

wmgr_mode wmgr_window_get_fullscreen_mode(skyvane_window* window) { return window->m_mode; }

int wmgr_window_get_monitor(skyvane_window* window) { return window->m_monitor; }

bool wmgr_window_is_visuals_ready(skyvane_window* window) { return window->m_usage == wmgr_usage_normal_visuals; }

bool wmgr_have_2d_panel_window()
{
	return std::any_of(s_windows.begin(), s_windows.end(),
		[](skyvane_window* w) { return w->m_usage == wmgr_usage_panel_only; });
}

void wmgr_window_get_hint_and_floating(skyvane_window* window, void** hint, int* floating)
{
	window->get_hint_and_floating(hint, floating);
}

std::vector<skyvane_window*> wmgr_get_windows_on_monitor(int monitor)
{
	std::vector<skyvane_window*> out;
	for (skyvane_window* w : s_windows)
		if (w->m_monitor == monitor)
			out.push_back(w);
	return out;
}

skyvane_window* wmgr_get_visuals_window_for_monitor(int monitor)
{
	skyvane_window* main = s_windows.front();
	// A main window in window mode stands for monitor 0 whatever its own monitor number, and the
	// other monitors then have no visuals window.
	if (main->m_mode == wmgr_mode_window)
		return monitor == 0 ? main : nullptr;
	for (skyvane_window* w : s_windows)
		if (w->m_monitor == monitor && w->m_usage == wmgr_usage_normal_visuals)
			return w;
	return nullptr;
}

skyvane_window* wmgr_get_active_window() { return s_cur_window; }

// Stores the pointer as given, with no check against the list; the destructor clears it if that
// window dies.
void wmgr_hack_active_window(skyvane_window* window) { s_cur_window = window; }

// Null before the first window exists (the clipboard and pickers may ask that early).
gfx_window* MACIBM_get_main_win() { return s_windows.empty() ? nullptr : s_windows.front()->m_window.get(); }

gfx_window* MACIBM_get_cur_win()
{
	return s_cur_window ? s_cur_window->m_window.get() : MACIBM_get_main_win();
}

void MACIBM_get_window_size(int* width, int* height)
{
	// This is the window-mode rectangle, so in full screen it gives the size the window would
	// return to, not the size on screen.
	const skyvane_window* main = s_windows.front();
	*width = main->m_os_bounds[2] - main->m_os_bounds[0];
	*height = main->m_os_bounds[3] - main->m_os_bounds[1];
}

// Arbitrary mode counts as full screen here too.
bool MACIBM_is_full_screen() { return s_windows.front()->m_mode != wmgr_mode_window; }

// ---- changes ----

void wmgr_window_set_usage(skyvane_window* window, wmgr_usage usage)
{
	// The handler hears only of real changes; setting the same usage again is silent.
	if (window->m_usage == usage)
		return;
	window->m_usage = usage;
	wmgr_send_message(wmgr_message_usage_changed, window);
}

// Only records the number and moves nothing, unlike wmgr_window_set_monitor_for_fullscreen.
void wmgr_window_set_monitor(skyvane_window* window, int monitor) { window->m_monitor = monitor; }

void wmgr_window_set_monitor_for_fullscreen(skyvane_window* window, int monitor)
{
	window->set_monitor_for_fullscreen(monitor);
}

void wmgr_window_set_window_position(skyvane_window* window, const int* bounds)
{
	window->set_window_position(bounds);
}

void wmgr_window_set_arbitrary_bounds(skyvane_window* window, const int* bounds)
{
	window->set_arbitrary_bounds(bounds);
}

void wmgr_window_set_fullscreen_mode(skyvane_window* window, wmgr_mode mode, wmgr_mode_repeat_policy policy)
{
	window->set_fullscreen_mode(mode, policy);
}

void wmgr_window_set_resizing_limits(skyvane_window* window, int min_width, int min_height, int max_width,
	int max_height)
{
	window->set_resizing_limits(min_width, min_height, max_width, max_height);
}

void wmgr_window_set_aspect_ratio(skyvane_window* window, float ratio) { window->set_aspect_ratio(ratio); }

void wmgr_window_set_hint_and_floating(skyvane_window* window, void* hint, int floating)
{
	window->set_hint_and_floating(hint, floating);
	// Sent even when both values are the same as before.
	wmgr_send_message(wmgr_message_hint_changed, window);
}

void wmgr_window_set_close_handler(skyvane_window* window, wmgr_close_handler fn, void* data)
{
	window->m_close_handler = fn;
	window->m_close_data = data;
}

void wmgr_window_set_event_thief(skyvane_window* window, wmgr_event_consumer* thief)
{
	window->m_event_thief = thief;
}

void wmgr_install_message_handler(std::function<void(wmgr_message, skyvane_window*)> handler)
{
	// The swap leaves the old handler in the parameter, so it is destroyed only after the new one
	// is in place. An empty function switches the messages off.
	std::swap(s_handler, handler);
}

void wmgr_send_message(wmgr_message message, skyvane_window* window)
{
	if (s_handler)
		s_handler(message, window);
}

void MACIBM_go_full_screen(int)
{
	// Does nothing unless exactly one window exists.
	if (s_windows.size() != 1)
		return;
	skyvane_window* main = s_windows.front();
	// A toggle: window mode goes to full screen, while full screen and arbitrary mode both go back
	// to a window.
	main->set_fullscreen_mode(main->m_mode == wmgr_mode_window ? wmgr_mode_fullscreen : wmgr_mode_window,
		wmgr_mode_repeat_policy_if_changed);
}

void MACIBM_set_vsync_all(int vsync)
{
	// Remembered for MACIBM_get_vsync_all as well as applied to the windows that exist now.
	s_use_vsync = vsync;
	for (skyvane_window* w : s_windows)
		w->m_window->set_vsync(vsync);
}

int MACIBM_get_vsync_all() { return s_use_vsync; }

void MACIBM_preload_prefs_for_init(const v10_window_config_prefs& prefs)
{
	s_use_vsync = prefs.vsync;
	// The option overrides the preference. "1" or "2" gives 1; "0", a negative number or text
	// without a leading number gives 0, as strtol returns 0 for the last. Windows are not touched
	// here.
	if (cmdline.has_option("--vsync"))
		s_use_vsync = std::strtol(cmdline.get_option("--vsync").c_str(), nullptr, 10) > 0 ? 1 : 0;
}
