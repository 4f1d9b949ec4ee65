#include "core/ui/app_shutdown.h"

#include <cstdlib>
#include <unistd.h>
#include <utility>

#include <X11/Xlib.h>

#include "core/CLI/CLI_base.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_message.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"
#include "core/thread/app_threads.h"
#include "core/CLI/QuorvSocket.h"
#include "core/gfx/gfx_window_init.h"
#include "core/ui/launch_app.h"
#include "core/ui/monitor_res.h"
#include "core/ui/pref_class.h"
#include "core/ui/scan_class.h"
#include "core/ui/wmgr.h"
#include "core/web/yq_web_server.h"

namespace {

bool s_finished = false;
MACIBM_app_teardown_fn s_app_teardown = nullptr;
MACIBM_app_teardown_fn s_app_release = nullptr;

bool may_save_prefs()
{
	return !cmdline.no_prefs() && !cmdline.has_option("--no_prefs") && !cmdline.has_option("--no_save_prefs");
}

}  // namespace

MACIBM_app_teardown_fn MACIBM_set_app_teardown(MACIBM_app_teardown_fn fn)
{
	return std::exchange(s_app_teardown, fn);
}

MACIBM_app_teardown_fn MACIBM_set_app_release(MACIBM_app_teardown_fn fn) { return std::exchange(s_app_release, fn); }

void MACIBM_finishup(int normal)
{
	// A fatal alert raised while shutting down must not shut down a second time.
	if (s_finished)
		return;
	s_finished = true;

	if (normal)
	{
		if (gfx_logical_device* device = gfx_logical_device::get_tls_device())
			device->prepare_shutdown();
		gfx_shader_module::save_shader_cache();
		THREAD_kill_exceptions();
		wmgr_halt_all_capture();
		if (may_save_prefs())
		{
			UTL_notifiable::SendNotification(2, 12, nullptr);
			pref_class::IO_set(pref_installer, IO_write, 1);
		}
	}
	else
		THREAD_kill_exceptions();

	// Whoever quits, the desktop gets its monitor modes back.
	for (int monitor = 0; monitor < UTL_count_monitors(); ++monitor)
		UTL_restore_monitor_res(monitor);
	if (g_gfx_display)
		XUngrabKeyboard(g_gfx_display, CurrentTime);
	if (CLI_allowed() && normal)
		CLI_kill();
	// The local web server's thread would otherwise outlive the log and the objects it serves.
	yq_web_server_stop();
	QuorvSocket::ShutdownNetworking();
	// Programs we started that have ended by now leave no zombie behind.
	WIN_reap_launched_apps();
	if (s_app_teardown)
		s_app_teardown();
	if (THREAD_is_inited())
		THREAD_shutdown();
	// Whichever way the run ends here, its temporary files go with it.
	FILE_remove_run_temp_folder();
	skyvane_dump_log_to_disk();
	skyvane_log_stop();
	if (s_app_release)
		s_app_release();
}

void MACIBM_write_all_v10_style_prefs_to_disk() { pref_class::save_prefs(); }

void __die_a_fiery_death(type_of_fiery_death type)
{
	if (type == 1)
		std::abort();
	MACIBM_finishup(0);
	// Status 1, not 0: a run ended by a fatal error must not look successful to its starter.
	_exit(1);
}

void IBM_turnoff() {}
