#include "core/ui/wmgr.h"

// No windows exist yet.
skyvane_window* wmgr_get_main_window() { return nullptr; }

void wmgr_window_get_global_bounds(skyvane_window*, int bounds[4])
{
	for (int i = 0; i < 4; ++i)
		bounds[i] = 0;
}

void wmgr_halt_all_capture() {}
