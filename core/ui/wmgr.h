#pragma once
// The window manager's queries that code outside the window layer uses.
class skyvane_window;

// The main window, or null before it exists.
skyvane_window* wmgr_get_main_window();
// The window's bounds in desktop coordinates: left, bottom, right, top. All 0 for no window.
void wmgr_window_get_global_bounds(skyvane_window* window, int bounds[4]);
// Stops every window's screenshot and movie captures and waits for the pending ones.
void wmgr_halt_all_capture();
