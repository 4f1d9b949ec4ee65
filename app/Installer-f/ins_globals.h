#pragma once
// Process-wide installer state that main sets at start-up and the flows, steps and screens
// read; the install engine's own globals (dest_dir_path, temp_path, current_disk, sim_info,
// server_list, stg, g_analytics) come with it.
#include <string>
#include <vector>

#include "app/Installer-f/analytics.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/installer/download_directory.h"
#include "core/installer/server_list.h"
#include "core/installer/sim_info.h"

// The path given with "-path", its prefixes removed; empty for an unscripted start.
extern std::string cmd_line_path;
// Prefix "SCN" or "UPG": the scripted start changes scenery.
extern int go_scenery;
// Prefix "SCU": the scripted start updates scenery.
extern int update_scenery;
// Prefix "UPG": the scenery change is followed by an update.
extern int foce_update_after_scenery;
// File name of the simulator's program started at the end; "-path" may replace it.
extern std::string launch_app_name;
// Folders of the known installations, each ending in "/".
extern std::vector<std::string> all_ysystems;
// Manifest index of the file whose package is wanted next.
extern int want_file_disk;

// "Skyvane-x86_64" (or "-i386" on a 32-bit build).
std::string default_launch_app_name();
// Puts the globals above back to their start-up values (tests).
void ins_globals_reset();
