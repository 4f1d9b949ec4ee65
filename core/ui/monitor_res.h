#pragma once
// Monitors as the window manager sees them: count, place, size and video modes, and switching a
// mode and back. X11 shows one monitor; "--monitor_bounds" replaces the real ones by synthetic
// monitors, which never touch the X server and refuse mode switches.
#include <string>

struct monitor_res_struct
{
	int width = -1;
	int height = -1;
	int bpp = -1;
	int refresh = -1; // Hz; 0 when unknown
	std::string name;

	bool is_valid() const { return width >= 0 && height >= 0 && bpp >= 0 && refresh >= 0; }
	// Stands for the desktop's own mode in mode lists.
	bool is_placeholder_for_default() const { return width == 0 && height == 0 && bpp == 0 && refresh == 0; }
	// The name is for display only.
	bool operator==(const monitor_res_struct& o) const
	{
		return width == o.width && height == o.height && bpp == o.bpp && refresh == o.refresh;
	}
	bool operator!=(const monitor_res_struct& o) const { return !(*this == o); }
};

// count monitors of four ints each (x, y, width, height in desktop pixels, y down); 0 returns to
// the real monitors.
void UTL_set_synthetic_monitor_environment(int count, const int* bounds);
int UTL_count_monitors();
// Every out argument may be null.
void UTL_get_monitor_res(int monitor, int* x, int* y, int* width, int* height, int* bpp, int* refresh);
monitor_res_struct UTL_get_monitor_res(int monitor, int* x, int* y);
// The mode the monitor had when it was first asked about.
monitor_res_struct UTL_get_monitor_default_res(int monitor);
bool UTL_monitor_is_at_default_res(int monitor);
// Switches the default X screen; bpp is not used. False when the mode is not offered.
bool UTL_set_monitor_res(int monitor, int width, int height, int bpp, int refresh);
// Puts back the mode from before the first switch; nothing when none was made.
void UTL_restore_monitor_res(int monitor);
void UTL_get_all_monitor_modes(int monitor, void (*callback)(int width, int height, int bpp, int refresh, void* ref),
	void* ref);
