#include "app/Installer-f/analytics.h"
#include "app/Installer-f/app_update.h"
#include "app/Installer-f/ins_modal_host.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/sim_banner_window.h"
#include "core/CLI/CLI_builtins.h"
#include "core/GUI/gui_callbacks.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_ui_test_hooks.h"
#include "core/OGL/OGL_string.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/gfx_init.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/app_quit.h"
#include "core/ui/app_shutdown.h"
#include "core/ui/hl_init.h"
#include "core/ui/pref_class.h"
#include "core/ui/scan_class.h"

namespace {

ins_ui_main* s_host = nullptr;

// The host's window is made in the first frame that runs with the run loop up (its window posts
// work there); a quit during start-up never makes it.
void main_app_frame()
{
	static bool shown = false;
	if (!shown && s_host && g_window_mgr && UTL_runloop_is_inited() && !WIN_is_app_done())
	{
		shown = true;
		g_window_mgr->create_window(s_host, 2, 1, false);
		g_window_mgr->set_window_positioning_mode(s_host, 2, 0);
		g_window_mgr->set_window_visible(s_host, 1);
	}
	APP_update();
}

} // namespace

int main(int argc, char** argv)
{
	// Informational options (--version, --help, ...) print and end the process here.
	cmdline.init_unix(argc, argv);

	GFX_set_backend_init(GFX_VK_init);
	GFX_set_backend_devices(GFX_VK_get_devices);
	// The drawing layer's text helpers draw in the GUI's fonts.
	OGL_set_gui_font_source(font_from_enum);
	// Script labels show their banner over the installer's window.
	sim_banner_install_label_display();
	MACIBM_init(argc, argv);
	pref_class::IO_set(pref_installer, IO_read, 0);
	ins_analytics_start();
	// Test scripts and the telnet console find and press widgets through these.
	gui_install_ui_test_hooks();

	// Lives until the process ends: the quit command keeps a pointer to it. It shows no step
	// until a flow is given to it.
	static ins_ui_main host(nullptr);
	s_host = &host;
	MACIBM_set_app_frame(main_app_frame);
	// The install engine's questions run on the real window from now on.
	set_modal_loop_host(&ins_window_modal_loop());
	if (cmdline.has_option("--ui_script"))
	{
		const std::string scripts = cmdline.get_option("--ui_script");
		gui_deferred_call::defer_call([scripts] { CLI_run_automated_tests(scripts); });
	}
	WIN_run_app(MACIBM_pre_event_proc, MACIBM_post_event_proc);
	MACIBM_finishup(1);
	return 0;
}
