/*
 * Saves and restores preferences by running the same sequence of scan_class calls in either
 * direction. IO_set picks the file from the type, opens it in the given mode and passes it to the
 * matching io function, which moves values between the file and program state such as
 * g_system_info and stg. Types without an io function open their path but transfer nothing.
 */
#include "core/ui/pref_class.h"

#include <algorithm>

#include "core/installer/stg.h"
#include "core/files/FILE_paths.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/installer/http_req.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/sysinfo.h"
#include "core/ui/scan_class.h"

pref_class pref;

// Only fills the caller's integer; the program's language is not switched here.
void read_lang_pref(int* value)
{
	scan_class prefs(pref_class::get_path_for_current_app_settings(), IO_read);
	prefs.int_io(value, "_lang");
}
int g_wmgr_vsync = 1;

namespace {
const char* const k_prefs_folder = "Output/preferences/";

std::string path_for(pref_type_t type)
{
	switch (type)
	{
	case pref_screen_res:
		return std::string(k_prefs_folder) + "Skyvane Screen Res.prf";
	case pref_installer:
		return pref_class::get_path_for_current_app_settings();
	case pref_calibration:
		return std::string(k_prefs_folder) + "Skyvane Calibration.prf";
	default:
		return k_prefs_folder;
	}
}

void io_screen_res(scan_class& s, int mode)
{
	int vsync = 0;
	if (mode == IO_write)
	{
		// Saving marks the preferences as found, and the mark itself is written below.
		g_system_info.prefs_found = 1;
		vsync = g_wmgr_vsync;
	}
	s.int_io(&vsync, "_use_vsync1"); // kept in the file, not applied on reading
	int found = g_system_info.prefs_found;
	if (s.int_io(&found, "_prefs_found"))
		g_system_info.prefs_found = found;
	int dump = UTL_translate_get_dump_untran_strings() ? 1 : 0;
	s.int_io(&dump, "_dump_untran_strings");
	UTL_translate_set_dump_untran_strings(dump != 0);
}

void io_installer(scan_class& s, int mode)
{
	// On reading, "--lang" wins over the file; writing still records the current language.
	if (!cmdline.has_option("--lang") || mode == IO_write)
	{
		int lang = g_system_info.language;
		s.int_io(&lang, "_lang");
		if (lang != g_system_info.language)
		{
			// A stored 14 becomes 10, and the translations are set up again only when the language
			// differs.
			g_system_info.language = std::clamp(lang, 0, 10);
			UTL_translate_setup_for_lang();
		}
	}
	s.int_io(&stg.get_beta, "_get_beta");
	std::string proxy;
	UTL_get_proxy_host(proxy);
	// An empty proxy is not written.
	if (mode == IO_read || !proxy.empty())
		s.fetch_or_get(proxy, proxy, "_proxy_host");
	UTL_set_proxy_host(proxy);
}
} // namespace

void pref_class::IO_set(pref_type_t type, int mode, int flag)
{
	const bool unsafe = type == pref_screen_res && (mode == IO_read || flag) && !cmdline.no_prefs();
	scan_class s(path_for(type), mode, unsafe);
	if (type == pref_screen_res)
		io_screen_res(s, mode);
	else if (type == pref_installer)
		io_installer(s, mode);
}

void pref_class::save_prefs()
{
	if (cmdline.has_option("--no_prefs") || cmdline.has_option("--no_save_prefs"))
		return;
	IO_set(pref_installer, IO_write, 1);
}

std::string pref_class::get_path_for_current_app_settings()
{
	std::string folder;
	get_OS_abs_path(os_dir_prefs, folder);
	return folder + "Skyvane Installer.prf";
}

std::string pref_class::get_path_for_skyvane_settings() { return "Output/preferences/Skyvane.prf"; }

// Returns the caller's own record, not a copy.
v10_window_config_prefs& MACIBM_get_prefs_for_current_config(v10_window_config_prefs& record)
{
	record.vsync = g_wmgr_vsync;
	return record;
}
