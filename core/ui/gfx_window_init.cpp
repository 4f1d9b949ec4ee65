#include "core/ui/gfx_window_init.h"

#include <X11/Xlib.h>

#include "core/types/log.h"

Display* g_gfx_display = nullptr;

void GFX_window_init()
{
	if (g_gfx_display)
		return;
	g_gfx_display = XOpenDisplay(nullptr);
	if (!g_gfx_display)
		skyvane_log_write(LOG_ERROR, "WIN", "Could not open the X display");
}
