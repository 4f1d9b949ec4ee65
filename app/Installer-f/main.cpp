#include <unistd.h>

#include <cstring>
#include <string>

#include "app/Installer-f/analytics.h"
#include "app/Installer-f/app_update.h"
#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_modal_host.h"
#include "app/Installer-f/ins_start.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_util.h"
#include "app/Installer-f/install_services.h"
#include "app/Installer-f/sim_banner_window.h"
#include "app/Installer-f/wizard.h"
#include "core/CLI/CLI_builtins.h"
#include "core/GUI/gui_callbacks.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_ui_test_hooks.h"
#include "core/OGL/OGL_string.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/gfx_init.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/app_quit.h"
#include "core/ui/app_signals.h"
#include "core/ui/app_shutdown.h"
#include "app/Installer-f/hl_init.h"
#include "core/ui/pref_class.h"
#include "core/ui/scan_class.h"
#include "core/installer/install_registry.h"
#include "core/web/yq_web_server.h"

namespace {

// When the program runs from the installation disc it restarts from a private copy, so the disc
// can be changed while it runs; if that fails it simply goes on from the disc. The copy goes to
// the shared temporary folder, not into this run's own: it runs on after this process has ended.
void restart_from_disc_copy(const std::string& temp, const std::string& exe)
{
	const std::string disc = UTIL_locate_dvd_by_root_file("dvd_version.txt");
	sim_info.dvd_path = disc;
	if (disc.empty())
		return;
	const size_t n = std::min(disc.size(), exe.size());
	if (exe.compare(0, n, disc, 0, n) != 0)
		return;
	// The short shutdown: nothing has been read yet that a normal one would save over.
	ins_run_copy_from_disc(exe, temp, [](const std::string& copy) { return launch_app(copy, "", 0); });
}

} // namespace

int main(int argc, char** argv)
{
	MACIBM_set_locale();
	install_services(APP_update);
	MACIBM_install_quit_signals();
	// Informational options (--version, --help, ...) print and end the process here.
	cmdline.init_unix(argc, argv);

	std::string temp, exe, here;
	get_OS_abs_path(os_dir_temp, temp);
	get_OS_abs_path(os_dir_this_exe, exe);
	restart_from_disc_copy(temp, exe);
	get_OS_abs_path(os_dir_this_app, here);
	if (!here.empty() && chdir(here.c_str()) != 0)
		here.clear();

	MACIBM_init(argc, argv);

	ins_write_os_dirs();
	ins_make_run_temp_folder();
	sim_info.clear();
	ins_apply_start_settings();
	pref_class::IO_set(pref_installer, IO_read, 0);
	ins_read_path_argument(argc, argv);

	const ins_root_choice choice = ins_choose_root_flow();
	// Lives until the process ends, as does everything it makes.
	wizard_collection* root = ins_make_root_flow(choice);

	ins_analytics_start();
	if (!cmdline.has_option("--no_web_server"))
		yq_web_server_start();
	UTL_locate_all_sky_vanes(all_ysystems);
	wizard_func* first = ins_open_first_step(root);

	gui_widget_controller::set_root_controller(g_window_mgr, 0);
	// Lives until the process ends: the quit command keeps a pointer to it.
	static ins_ui_main host(first);
	g_window_mgr->create_window(&host, 2, 1, true);
	g_window_mgr->set_window_positioning_mode(&host, 2, -1);
	g_window_mgr->set_window_visible(&host, 1, 0, 0.0f);
	host.try_take_focus();
	alert_user_of_potential_gpu_problems();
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
