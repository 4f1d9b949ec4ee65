#include "app/Installer-f/hl_init.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <unistd.h>

#include <X11/Xlib.h>
#include <curl/curl.h>
#include <gtk/gtk.h>

#include "core/types/program_info.h"
#include "core/CLI/CLI_base.h"
#include "core/OGL/OGL_graph.h"
#include "core/OGL/OGL_init.h"
#include "core/gfx/reno.h"
#include "core/TEX/tman.h"
#include "core/browser/yq_browser_native.h"
#include "core/files/FILE_paths.h"
#include "core/files/UTL_art_asset.h"
#include "core/files/UTL_lang.h"
#include "core/files/UTL_zip_archive.h"
#include "core/files/translate.h"
#include "core/gfx/gfx_init.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/installer/http_download.h"
#include "core/installer/http_req.h"
#include "core/installer/yq_account_timer.h"
#include "core/thread/UTL_drain.h"
#include "core/types/UTL_thread.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/types/profiler.h"
#include "core/types/reserve.h"
#include "core/types/sysinfo.h"
#include "core/CLI/QuorvSocket.h"
#include "core/ui/alert.h"
#include "core/GUI/gui_macibm_dialogs.h"
#include "core/ui/alert_dialogs.h"
#include "core/ui/app_delegate.h"
#include "core/ui/app_events.h"
#include "core/ui/cmnd.h"
#include "core/files/app_path.h"
#include "core/thread/app_threads.h"
#include "core/ui/keys.h"
#include "app/Installer-f/loading_screen.h"
#include "core/ui/monitor_res.h"
#include "core/ui/pref_class.h"
#include "core/ui/rp_watch.h"
#include "core/types/random_ratio.h"
#include "core/ui/scan_class.h"
#include "core/ui/thread_workers.h"
#include "core/ui/ui_cli_input.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/ytim.h"
#include "engine/effects/ogl_blur.h"

float lookup_sin[361];
float lookup_cos[361];
float perlin_frq_mult[8];
float perlin_amp_mult[8];

namespace {

const char* const k_log_file_name = "Skyvane Installer Log.txt";
const char* const k_dashes = "-------------------------------------------------------------------";

// Each monitor as x, y, width, height.
const std::vector<int> k_monitor_presets[9] = {
	{0, 0, 3840, 2160, 3840, 0, 1920, 1080, 5760, 0, 1440, 2560},
	{0, 0, 1920, 1080},
	{0, 0, 3840, 2160, 3840, 0, 1920, 1080, 5760, 500, 320, 256, 6080, 0, 1440, 2560},
	{0, 0, 3840, 2160, 3840, 0, 1920, 1080, 5760, 0, 3840, 2160},
	{0, 0, 1920, 1080, 1920, 0, 1920, 1080, 3840, 0, 1920, 1080, 5760, 0, 1920, 1080, 7680, 0, 1920, 1080, 9600, 0,
		1920, 1080},
	{0, 0, 3840, 2160, 3840, 0, 1024, 720},
	{0, 0, 3840, 2160, 3840, 0, 640, 480, 3840, 480, 640, 480},
	{0, 0, 3840, 2160, 3840, 0, 640, 480, 3840, 480, 640, 480, 0, 2160, 5440, 480},
	{0, 0, 1200, 720, 50, 720, 1024, 720},
};

// Where the start-up alerts say they come from.
const char* const k_init_source = "hl_init";

// The folder the log goes to: the desktop, cut after its last '/'.
std::string log_folder()
{
	std::string desktop;
	get_OS_abs_path(os_dir_desktop, desktop);
	std::string path = desktop + k_log_file_name;
	set_path_to_right_dirchars(path);
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void set_up_monitors()
{
	if (!cmdline.has_option("--monitor_bounds"))
		return;
	std::vector<int> bounds;
	if (!MACIBM_parse_monitor_bounds(cmdline.get_option("--monitor_bounds"), bounds))
	{
		std::fputs("Error: --monitor_bounds needs to define 4 arguments per monitor.\n", stderr);
		std::fflush(stderr);
		std::exit(1);
	}
	UTL_set_synthetic_monitor_environment((int)bounds.size() / 4, bounds.data());
}

}  // namespace

void MACIBM_write_option_block(std::ostream& out, const std::map<std::string, std::string>& options)
{
	if (options.empty())
		return;
	out << k_dashes << "\n";
	out << "Application was launched with the following command line options...\n";
	for (const auto& [name, value] : options)
	{
		out << "\t'" << name;
		if (!value.empty())
			out << "'='" << value;
		out << "'\n";
	}
	out << k_dashes << "\n\n";
}

int MACIBM_tex_res_from_option(const std::string& value)
{
	const long v = std::strtol(value.c_str(), nullptr, 10);
	return v < 0 ? 0 : (v > 5 ? 5 : (int)v);
}

bool MACIBM_parse_monitor_bounds(const std::string& value, std::vector<int>& bounds)
{
	std::vector<std::string> tokens;
	std::string token;
	std::istringstream in(value);
	while (std::getline(in, token, ','))
		tokens.push_back(token);
	bounds.clear();
	if (tokens.size() == 1)
	{
		const long preset = std::strtol(tokens[0].c_str(), nullptr, 10);
		if (preset >= 0 && preset <= 8)
			bounds = k_monitor_presets[preset];
		return true;
	}
	if (tokens.size() % 4 != 0)
		return false;
	for (const std::string& t : tokens)
		bounds.push_back((int)std::strtol(t.c_str(), nullptr, 10));
	return true;
}

void MACIBM_init_rand()
{
	// The ratio table is the same in every run: its own engine seeded with 1.
	randrat();
	std::random_device device("/dev/urandom");
	rand_gen().seed(device());
	for (int i = 0; i <= 360; ++i)
	{
		lookup_sin[i] = sinf((float)i * 0.017453294f);
		lookup_cos[i] = cosf((float)i * 0.017453294f);
	}
	ytim.ini_rand_seed();
	for (int i = 0; i < 8; ++i)
	{
		perlin_frq_mult[i] = std::ldexp(1.0f, i);
		perlin_amp_mult[i] = std::ldexp(1.0f, -i);
	}
}

void MACIBM_init_cwd() {}

std::string MACIBM_get_app_path(int type)
{
	std::string path;
	MACIBM_set_app_path(&path, type == app_path_folder ? app_path_folder : app_path_exe);
	return path;
}

void MACIBM_set_locale()
{
	// Texts follow the user's language; numbers are written and read with a point, as sizes,
	// scripts and preferences expect. The locale is the whole process's: this runs before any
	// other thread could print or read a number under another one.
	std::setlocale(LC_ALL, "");
	std::setlocale(LC_NUMERIC, "C");
}

bool MACIBM_start_gtk()
{
	// GTK would set every category from the environment again, numbers included, while the worker
	// pool and the HTTP threads already run.
	gtk_disable_setlocale();
	return gtk_init_check(nullptr, nullptr);
}

bool is_snap_env() { return std::getenv("SNAP") && std::getenv("SNAP_DATA"); }

bool is_steam_snap()
{
	const char* name = std::getenv("SNAP_NAME");
	return name && std::string(name) == "steam";
}

void check_profiler_presence() {}

void MACIBM_setres(int flag)
{
	if (!flag)
		return;
	set_up_monitors();
	GFX_init(UTL_program_info::prefs_folder);
	// Lives as long as the device: to the end of the process, never destroyed after it.
	static OGL_memory_controller* s_memory_controller = nullptr;
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (!s_memory_controller || s_memory_controller->device() != device)
		s_memory_controller = new OGL_memory_controller(device);
	MACIBM_register_app_delegate();
	wmgr_initialize_from_prefs();
}

void MACIBM_init(int argc, const char* const* argv)
{
	// GTK reads this when it starts; set before any other thread exists, since setenv races
	// every other thread's getenv.
	setenv("GDK_BACKEND", "x11", 1);
	// The web view's DMA-BUF renderer fails on many X servers; a value the user set is kept. Set
	// here, not when a web view is made: by then other threads run, and setenv races their getenv.
	setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

	cmdline.init_unix(argc, argv);
	UTL_init_reserve_fund();
	XInitThreads();
	g_system_info.page_size = (int32_t)sysconf(_SC_PAGESIZE);

	skyvane_log_start(log_folder(), 0);
	skyvane_log_header();
	{
		std::map<std::string, std::string> options;
		cmdline.get_options(options);
		std::ostringstream block;
		MACIBM_write_option_block(block, options);
		if (!block.str().empty())
			xer_locked() << block.str();
	}

	THREAD_init();

	reno.tex_res = 5;
	if (cmdline.has_option("--tex_res"))
		reno.tex_res = MACIBM_tex_res_from_option(cmdline.get_option("--tex_res"));

	g_system_info.language = UTL_get_language_from_prefs();
	pref_class::IO_set(pref_folder, IO_read, 0);

	const bool network_ok = QuorvSocket::StartupNetworking();
	if (CLI_allowed())
		CLI_init();
	pfx_init(8192);

	MACIBM_setres(1);

	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	gfx_object_handle<gfx_command_buffer> init_cb = device->create_command_buffer(gfx_queue_type_graphics, "Init");
	init_cb->begin();
	device->push_command_buffer(init_cb.get());

	g_draw_context.init(1048576, 16384);
	reno.reno_init();
	UTL_thread_set_name("Main Thread");
	THREAD_make_workers();

	{
		// The pipeline builds run on the pool while this thread loads textures and archives.
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		OGL_legacy_shader_init(group.get());
		OGL_blit_shader_init(group.get());
		OGL_font::init_once(group.get());
		OGL_minify_init(group.get());
		ogl_blur_init(group.get());
		tman.TEX_init();
		UTL_art_asset_base<UTL_zip_archive, true>::init();
		UTL_drain_until_group_done_and_release(std::move(group));
	}

	MACIBM_init_rand();
	OGL_ubo_init();
	init_cb->end();
	init_cb->submit();
	device->pop_command_buffer();
	device->prep_first_frame();
	// No root yet, loading lines on, every window not yet cleared.
	wins_class::start_win(wins_state_before_first_frame, 0);
	// From here on interactive alerts and the language picker use the GUI's own dialogs.
	prep_gui_macibm_alerts();

	if (g_system_info.language < 0)
	{
		g_system_info.language = 0;
		MACIBM_lang_alert();
	}
	if (!network_ok)
		__MACIBM_alert(UTL_translate_string("Skyvane could not initialize network services, probably because you are not "
						   "connected to any network."),
			UTL_translate_string("You can still fly, but you will not be able to use multiplayer or other network "
								 "features."),
			"", "", 3, k_init_source, 1499);

	curl_global_init(CURL_GLOBAL_ALL);
	UTL_http_init();
	UTL_http_download_init();

	if (!MACIBM_start_gtk())
		__MACIBM_alert(UTL_translate_string("gtk_init_check failed to initialize GTK+"), "", "", "", 4, k_init_source,
			1559);

	if (!yq_browser_native_load_webkit() && !cmdline.has_option("--ignore_webkit_error"))
	{
		const std::string see_log =
			UTL_string_sub(UTL_translate_string("Please see the \"%1:file name%\" file for more information."),
				k_log_file_name);
		__MACIBM_alert(UTL_translate_string("Failed to load webkit"),
			UTL_translate_string("This could be because one of the required system libraries is missing."), see_log,
			UTL_translate_string("Skyvane Identity Login will be disabled."), 2, k_init_source, 1566);
		skyvane_log_write(LOG_WARN, "SYS",
			"Failed to initialize webkit, Skyvane Identity Login will be disabled. Pass --ignore_webkit_error to "
			"disable this warning");
	}

	UTL_translate_setup_for_lang();
	MACIBM_show_init(UTL_translate_string("Will initialize plugins."), nullptr);
	keys.keys_io(IO_read, "");
	MACIBM_show_init(UTL_translate_string("Starting application."), nullptr);

	init_cb.reset();

	UTL_stat::init_stats();
	UTL_remote_cmd::init_remote_cmds();
	UTL_profiler_init();
}
