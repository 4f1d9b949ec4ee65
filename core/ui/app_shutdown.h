#pragma once
// Orderly shutdown. A non-zero mode is the normal quit: the device is prepared, pipeline caches
// saved, captures finished and the installer preferences written (unless preferences are off or
// the run is scripted). 0 is the path after a fatal alert, which writes nothing. Both restore
// switched monitor modes, stop the console, networking and threads, remove the run's temporary
// folder (FILE_make_run_temp_folder) and stop the log. Runs once;
// returns to the caller, which then ends the process.
void MACIBM_finishup(int normal);

// The application's own teardown (its analytics and its singleton), run by the shutdown before
// the threads stop. Null runs none. Returns the hook it replaces.
typedef void (*MACIBM_app_teardown_fn)();
MACIBM_app_teardown_fn MACIBM_set_app_teardown(MACIBM_app_teardown_fn fn);
// The application's last release (its own record), run after the log has stopped. Null runs
// none. Returns the hook it replaces.
MACIBM_app_teardown_fn MACIBM_set_app_release(MACIBM_app_teardown_fn fn);

// Saves the installer preferences unless "--no_prefs" or "--no_save_prefs" is given.
void MACIBM_write_all_v10_style_prefs_to_disk();

// Type 1 aborts; any other type shuts down without saving and ends the process with status 1.
typedef int type_of_fiery_death;
[[noreturn]] void __die_a_fiery_death(type_of_fiery_death type);

// Nothing to turn off on this platform.
void IBM_turnoff();
