#include "app/Installer-f/install_services.h"

#include "app/Installer-f/analytics.h"
#include "app/Installer-f/app_info.h"
#include "app/Installer-f/ins_scenery.h"
#include "app/Installer-f/sim_banner_window.h"
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_framework.h"
#include "core/CLI/CLI_ui_input.h"
#include "core/CLI/CLI_ui_widgets.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_framework_hooks.h"
#include "core/GUI/gui_scheduled_call.h"
#include "core/GUI/gui_ui_test_hooks.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_frame.h"
#include "core/OGL/OGL_graph.h"
#include "core/OGL/OGL_lines.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/OGL/OGL_string.h"
#include "core/OGL/OGL_viewport.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/UTL_art_asset.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/gfx_draw_state.h"
#include "core/gfx/gfx_init.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/download_directory.h"
#include "core/installer/sim_info.h"
#include "core/installer/yq_account_timer.h"
#include "core/thread/UTL_drain.h"
#include "core/thread/app_threads.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/alert.h"
#include "core/types/assert.h"
#include "core/types/ytim_state.h"
#include "core/ui/alert.h"
#include "core/ui/app_shutdown.h"
#include "core/ui/cmnd.h"
#include "core/ui/launch_app.h"
#include "core/ui/pref_class.h"
#include "core/ui/rp_watch.h"
#include "core/ui/ui_cli_input.h"
#include "core/ui/win_standard_alert.h"
#include "core/ui/wins.h"
#include "core/ui/ytim.h"

void install_services(MACIBM_app_frame_fn app_frame)
{
	// Ground layer (core/types): alerts, assertions, the command line, the frame clock.
	MACIBM_set_alert_threads(THREAD_alert_threads());
	// The dialog or the plain box, in place before the earliest alert of the program.
	MACIBM_install_alert_dialog();
	UTL_set_assert_request(UTL_translated_assert_request);
	UTL_set_cmnds_lister(list_cmnds);
	ytim_set_clock(&ytim);

	// Threads (core/thread): graphics threads, drains.
	THREAD_set_graphics_setup(OGL_graphics_thread_setup());
	UTL_set_drain_device(GFX_drain_device_hooks());
	UTL_set_main_thread_timer(gui_schedule_for_drain);

	// Files (core/files): the disc, launching programs, the start-up language, asset dumps.
	FILE_set_disc_folder(&sim_info.dvd_path);
	FILE_set_launch_services({WIN_launch_app, MACIBM_finishup});
	UTL_set_lang_pref_reader(read_lang_pref);
	UTL_art_asset_set_registrar(CLI_register_art_asset_dump);

	// Console (core/CLI).
	CLI_set_framework_services(cmnd_cli_framework_services());
	CLI_set_framework_commands(&CLI_commands_init);
	// The keyboard and screenshot commands act on the real key handler and windows.
	CLI_set_ui_input(&ui_cli_input_instance());
	// Script labels show their banner over the installer's window.
	sim_banner_install_label_display();
	// Test scripts and the telnet console find and press widgets through these.
	gui_install_ui_test_hooks();

	// Graphics devices (core/gfx).
	GFX_set_backend_init(GFX_VK_init);
	GFX_set_backend_devices(GFX_VK_get_devices);
	// A graphics start-up that cannot run shows its reason in this box.
	GFX_set_message_box(WIN_standard_alert);
	// A shader reload rebuilds the pipelines of every registered pass.
	GFX_set_offscreen_rebuild_hook(debug_tickle_all_rps);
	GFX_set_draw_state_lookup(OGL_draw_state_of_thread);

	// Textures, install engine (core/TEX, core/installer).
	tman_set_lines_texture_maker(&OGL_lines_setup_texture);
	tman_set_window_size_source(wins_window_size);
	// A manifest read through the content-delivery network redraws the scenery grids.
	download_directory_set_manifest_hook(&init_directory);
	// The analytics session describes the machine (displays, memory) from here.
	analytics_set_machine_source(ins_analytics_machine);
	// The account session's scheduled refreshes wait on the frame clock's real-time timers.
	yq_account_mgr_set_timer({&ytim_class::s_real_time_cbs, [] { return ytim.frame_real_time; }});

	// Drawing (core/OGL).
	OGL_install_window_metrics(wins.window_metrics());
	// The drawing layer's text helpers draw in the GUI's fonts.
	OGL_set_gui_font_source(font_from_enum);
	OGL_set_offscreen_registrar(
		[](uint32_t category, gfx_render_pass* render_pass, const std::string& name, UTL_continuation_group* group) {
			add_offscreen_rps(category, {render_pass}, name.c_str(), group, false);
		});
	OGL_set_offscreen_subscriber(&subscribe_to_offscreen_category);

	// Framework (core/ui): the GUI, the application's frame and its shutdown.
	MACIBM_set_gui_hooks(GUI_framework_hooks());
	MACIBM_set_app_frame(app_frame);
	// The record lives until the very end of the shutdown.
	MACIBM_set_app_release(&app_info::release_instance);
}
