#include "core/ui/app_shutdown.h"

#include "core/types/log.h"
#include "core/ui/app_threads.h"
#include "core/ui/QuorvSocket.h"
#include "core/ui/launch_app.h"
#include "core/gfx/gfx_shader_module.h"

void MACIBM_finishup(int normal)
{
	// The graphics device, captures, preferences, console and networking join this sequence
	// as those layers arrive; the exception queues, threads and the log are handled already.
	(void)normal;
	gfx_shader_module::save_shader_cache();
	QuorvSocket::ShutdownNetworking();
	// Programs we started that have ended by now leave no zombie behind.
	WIN_reap_launched_apps();
	THREAD_kill_exceptions();
	if (THREAD_is_inited())
		THREAD_shutdown();
	skyvane_dump_log_to_disk();
	skyvane_log_stop();
}
