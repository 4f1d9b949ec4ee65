#include "core/ui/pref_class.h"

#include "core/files/FILE_paths.h"

std::string pref_class::get_path_for_current_app_settings()
{
	std::string folder;
	get_OS_abs_path(os_dir_prefs, folder);
	return folder + "Skyvane Installer.prf";
}
