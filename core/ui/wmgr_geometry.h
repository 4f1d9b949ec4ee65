#pragma once
// The desktop's arithmetic, free of any window: layout, mappings between UI units and OS
// pixels, monitor and virtual-monitor searches, and the UI scale rules.
#include <array>
#include <utility>
#include <vector>

#include "core/ui/wmgr.h"

typedef std::array<int, 4> wmgr_box;

// What the layout needs of one window.
struct wmgr_layout_window
{
	wmgr_mode mode = wmgr_mode_window;
	wmgr_box os_bounds{};		 // left, top, right, bottom
	wmgr_box arbitrary_bounds{}; // used as stored in arbitrary mode
	wmgr_box reported{};		 // the OS window's real rectangle, used in full screen
	bool floating = false;
};

// Lays the windows out side by side from x = 0 (an overlapping one moves to the running right
// edge; a floating window starts 100000 pixels out so that it never meets the others), then
// the VR surfaces (width, height) after all of them, and divides everything by the multiplier.
// Returns the windows' global bounds followed by the surfaces'.
std::vector<wmgr_box> wmgr_layout_desktop(const std::vector<wmgr_layout_window>& windows,
	const std::vector<std::pair<int, int>>& vr_sizes, float multiplier);

// A window as a mapping target: its global bounds and the OS rectangle of its mode.
struct wmgr_map_target
{
	wmgr_box global{};
	wmgr_box os{};
};

// Maps a global box through the target it overlaps most (the first on ties), clamped to that
// target's OS rectangle. False, with os untouched, when it overlaps none.
bool wmgr_map_box_to_os(const int box[4], const std::vector<wmgr_map_target>& targets, int os[4]);

// The monitor's rectangle as an OS rectangle.
wmgr_box wmgr_monitor_os_box(int monitor);

// The monitor (OS rectangles) that intersects the rectangle most, else the one whose centre is
// nearest; -1 without monitors.
int wmgr_monitor_for_os_rect(const int os[4], const std::vector<wmgr_box>& monitors);

// Index of the window (first) or else the VR surface (second) holding the point; -1 for none.
std::pair<int, int> wmgr_find_point(float x, float y, const std::vector<wmgr_box>& windows,
	const std::vector<wmgr_box>& surfaces);
// The box's centre first, then the largest overlap, a surface replacing a window only when it
// overlaps strictly more. At most one of the pair is not -1.
std::pair<int, int> wmgr_find_box(const int box[4], const std::vector<wmgr_box>& windows,
	const std::vector<wmgr_box>& surfaces);

// Window pixel (px, py), y down, to UI units, y up, plus the sub-pixel offset. A zero pixel
// size gives the middle of that axis.
void wmgr_map_pixel_to_ui(const int global[4], int pixel_width, int pixel_height, int px, int py, float fract_x,
	float fract_y, float* x, float* y);

// The UI scale a display scale factor allows on a monitor: only 1.5 and 2.0 are honoured, and
// only on a monitor larger than 5 % over 800 x 700 UI units at that scale.
float wmgr_display_scale_rule(float display_scale, int monitor_width, int monitor_height);
// The largest UI scale a window of that many pixels allows.
float wmgr_window_scale_rule(int width, int height);
