#include "app/Installer-f/ins_globals.h"

#include "core/types/program_info.h"

std::string cmd_line_path;
int go_scenery = 0;
int update_scenery = 0;
int foce_update_after_scenery = 0;
std::string launch_app_name = default_launch_app_name();
std::vector<std::string> all_ysystems;
int want_file_disk = 0;

std::string default_launch_app_name()
{
	// From the build's own pointer size rather than the machine description's 64-bit flag: the
	// flag is only set once the log starts, and it reports exactly this (always 64 here).
	return std::string(UTL_program_info::product_name) + (sizeof(void*) == 8 ? "-x86_64" : "-i386");
}

void ins_globals_reset()
{
	cmd_line_path.clear();
	go_scenery = 0;
	update_scenery = 0;
	foce_update_after_scenery = 0;
	launch_app_name = default_launch_app_name();
	all_ysystems.clear();
	want_file_disk = 0;
	current_disk = k_disc_not_chosen;
}
