#pragma once
// The pieces of the installer's start-up that main runs in order: the restart from a private
// copy when the program runs from the installation disc, the folders written to the log, the
// run's temporary folder, the "--os" and "-path" arguments, and the choice of the flow the
// installer starts with. Main thread only.
#include <functional>
#include <string>

class wizard_collection;
class wizard_func;

// ---- running from the disc ----

// Starts the program at `path` with no arguments and ends this process; returns only when it
// could not (-1).
using ins_launch_copy_fn = std::function<int(const std::string& path)>;

// Copies `exe` into a new private folder (mode 0700) under `temp_folder`, as a new file that
// no link can redirect, mode 0700, checks its size and digest against what was read and only
// then starts it. Returns false, leaving nothing behind, when any of that fails (start-up then
// goes on from the disc); returns true only if `launch` returned without failing.
bool ins_run_copy_from_disc(const std::string& exe, const std::string& temp_folder, const ins_launch_copy_fn& launch);

// ---- the run's temporary folder ----

// Makes the run's own temporary folder (ins_temp_folder), removed when the program ends. Where it
// cannot be made nothing stands in for it, the shared folder least of all: under fixed names there
// another user's file could stand in for ours. The first download then tries again, and fails
// naming the folder and the cause if that fails too.
void ins_make_run_temp_folder();

// ---- the log and the arguments ----

// The program's folders, one line each ("os_dir_this_app       =" and the others), then an empty
// line, straight into the main log's stream.
void ins_write_os_dirs();

// The platform whose files are downloaded for a "--os" value: "ALL" 0, "APL" 1, "IBM" 2, "LIN" 3
// (exactly these upper-case letters); anything else 3.
int ins_os_choice(const std::string& value);
// Start-up's settings: clears the disk totals and the server index, sets the platform from
// "--os" (Linux without it) and launch_app_name to the simulator's program.
void ins_apply_start_settings();

// "-path" as the first argument with the path as the second: sets cmd_line_path without its
// prefixes ("SCN", "SCU", "UPG", "BTA"), the flags they stand for and the beta flag (a scripted
// start overrides the saved preference); a path not ending in '/' names the simulator's program,
// which becomes launch_app_name.
void ins_read_path_argument(int argc, const char* const* argv);

// ---- the root flow ----

// Entries an installation's orbit-texture folder holds when its scenery is complete.
constexpr int k_orbit_textures_complete = 50;
// Fewer than that many entries in the folder's "Resources/bitmaps/Planet Orbit Textures/" (a
// missing or unreadable folder included).
bool ins_installation_incomplete(const std::string& folder);

enum class ins_root_kind
{
	scenery_update,		  // scripted "SCU"
	scenery_change,		  // scripted "SCN" or "UPG"
	sim_update,			  // scripted, no prefix
	disc_full_install,	  // product disc, nothing installed
	disc_upgrade,		  // product disc, the one installation incomplete
	disc_menu,			  // product disc otherwise
	brand_new_menu,		  // no disc, nothing installed
	existing_menu,		  // no disc, installed
	upgrade,			  // no disc, the one installation incomplete
};

struct ins_root_choice
{
	ins_root_kind kind = ins_root_kind::brand_new_menu;
	std::string folder; // the installation the flow works on, if any
};

// Locates the known installations and chooses (an unscripted choice scans for a disc first);
// logs the choice. A scripted path that holds no installation is logged and set aside.
ins_root_choice ins_choose_root_flow();
// The flow for the choice; it lives until the process ends.
wizard_collection* ins_make_root_flow(const ins_root_choice& choice);
// Opens the flow's first step and logs it.
wizard_func* ins_open_first_step(wizard_collection* flow);
