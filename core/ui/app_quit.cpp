#include "core/ui/app_quit.h"

#include <atomic>
#include <utility>

#include <gtk/gtk.h>

#include "core/CLI/CLI_base.h"
#include "core/ui/gui_hacked_mode.h"
#include "core/ui/gui_hooks.h"
#include "core/OGL/OGL_frame.h"
#include "core/gfx/gfx_init.h"
#include "core/ui/app_events.h"
#include "core/ui/keys.h"
#include "core/ui/launch_app.h"
#include "core/ui/plot_init_lights.h"
#include "core/ui/thread_workers.h"
#include "core/ui/wins.h"
#include "core/ui/ytim.h"

namespace {

// Written by any thread that asks to quit; the loop itself runs on the main thread only.
std::atomic<bool> are_we_done{false};
// Read by the quit signals' handler, which may run on any thread.
std::atomic<bool> s_in_main_loop{false};
MACIBM_app_frame_fn s_app_frame = nullptr;

bool in_no_update_state() { return wins.state >= wins_state_no_update_first && wins.state <= wins_state_no_update_last; }

}  // namespace

void WIN_quit_app() { are_we_done.store(true); }
bool WIN_is_app_done() { return are_we_done.load(); }
void WIN_reset_app_done_for_test() { are_we_done.store(false); }

void WIN_event_loop_once(void (*pre)(), void (*post)())
{
	pre();
	WIN_event_loop(0);
	post();
}

void WIN_run_app(void (*pre)(), void (*post)())
{
	s_in_main_loop.store(true);
	while (!are_we_done.load())
		WIN_event_loop_once(pre, post);
	s_in_main_loop.store(false);
}

bool WIN_is_main_loop_running() { return s_in_main_loop.load(); }

void MACIBM_event_proc_once() { WIN_event_loop_once(MACIBM_pre_event_proc, MACIBM_post_event_proc); }

MACIBM_app_frame_fn MACIBM_set_app_frame(MACIBM_app_frame_fn fn)
{
	return std::exchange(s_app_frame, fn);
}

double WIN_get_double_click_time() { return 0.25; }

void MACIBM_pre_event_proc()
{
	keys.key_pressed = 0;
	if (wins.state == wins_state_before_first_frame)
	{
		MACIBM_gui_set_root_for_state(wins_state_normal, 0);
		plot_init_lights = true;
		wins.state = wins_state_normal;
		for (int& slot : wins.win_cleared)
			slot = 0;
	}
}

void MACIBM_post_event_proc()
{
	MACIBM_gui().send_synthetic_drags();
	// GTK's pickers and any GLib source queued on the default context, display open or not.
	if (gtk_events_pending())
		gtk_main_iteration();
	if (CLI_allowed() && !running_gui_in_hacked_mode)
		CLI_per_frame();
	ytim.ytim_update(0.0);
	// A held command may change the bindings: the bounds are read again after every call.
	for (size_t i = 0; i < keys.bindings.size(); ++i)
		if (keys.bindings[i].down)
			cmnd.send_hold(keys.bindings[i].cmnd, 0);
	if (!in_no_update_state() && !running_gui_in_hacked_mode)
	{
		if (s_app_frame)
			s_app_frame();
		GFX_mark_stabilized();
	}
	// Programs started earlier that have ended leave no zombie behind.
	WIN_reap_launched_apps();
	OGL_sbuff();
	if (wins.state != wins_state_modal_alert)
		THREAD_run_runloop_for_frame();
}
