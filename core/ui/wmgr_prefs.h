#pragma once
// Which OS windows open at start-up, where, in which mode and on which monitor, and the
// window-positions file those records are written to and read from. Saved positions are read
// and then dropped: the program always opens its default windows, one centred window on the first
// monitor (or one per monitor with "--full_all"). Main thread only.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/gfx/gfx_object.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wmgr.h"

// One window as the window-positions file keeps it.
struct skyvane_window_prefs
{
	int window_idx = 0;
	int window_bounds[4] = {0, 0, 0, 0};  // OS left, top, right, bottom
	int arbitrary_bounds[4] = {0, 0, 1280, 720};
	int monitor = 0;
	wmgr_mode mode = wmgr_mode_fullscreen;
	wmgr_usage usage = wmgr_usage_normal_visuals;
	void* hint = reinterpret_cast<void*>(~uintptr_t(0));
	int bpp = 0;
	int refresh_rate = 0;
	int x_res_full = 0;	 // the full-screen resolution to switch the monitor to; 0: none
	int y_res_full = 0;
};

// Per-window projection settings kept beside each record; the window manager only carries them.
struct projection_params
{
	std::vector<float> numbers;
	std::vector<std::vector<float>> lists[7];
	gfx_object_handle<gfx_object> objects[2];  // retained
	std::string name;
};

// Both give the one default instance.
const projection_params& get_params_for_window(skyvane_window* window);
struct projection_params_handle
{
	const projection_params& operator()() const;
};
const projection_params* vr_get_projection_params();

typedef std::vector<std::pair<skyvane_window_prefs, projection_params>> wmgr_window_records;

// "Output/preferences/Skyvane Window Positions.prf", relative to the working folder.
std::string window_positions_pref_path();
// Reads the file's records, drops them, and returns the default records.
wmgr_window_records read_window_prefs(const std::string& path);
bool cmdline_overrides_window_prefs();
// Switches monitor to a full-screen record's resolution when the monitor offers it.
void attempt_restore_custom_screen_res(skyvane_window_prefs* prefs, int monitor);
// Pulls a window that would not be visible back onto a monitor, or makes it full screen.
void sanitize_window_size(skyvane_window_prefs* prefs);
// The placeholder for the desktop's own mode, then every offered mode of at least 800 x 720 at
// 32 bits and a common refresh rate, once per name.
std::vector<monitor_res_struct> MACIBM_find_usable_monitor_modes(int monitor);

// Opens the start-up windows and sets the UI scale.
void wmgr_initialize_from_prefs();
void wmgr_write_prefs();
void wmgr_write_prefs_to_path(const std::string& path);
void wmgr_export_monitor_config_file(const std::string& path);
// Rebuilds the window set from a file; false (changing nothing) for a set it cannot show.
bool wmgr_import_monitor_config_file(const std::string& path);

// Where the monitor facts come from: the display and the X server unless a test replaces them.
// Monitor count and rectangles come from UTL_get_monitor_res (synthetic monitors in tests).
struct wmgr_monitor_source
{
	std::function<float()> display_scale;
	std::function<void(int monitor, void (*callback)(int, int, int, int, void*), void* ref)> all_modes;
	std::function<bool(int monitor, int width, int height, int bpp, int refresh)> set_mode;
};
// Empty members use the real source.
void wmgr_set_monitor_source(wmgr_monitor_source source);
