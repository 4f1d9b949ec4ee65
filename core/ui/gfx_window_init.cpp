#include "core/ui/gfx_window_init.h"

#include <X11/Xlib.h>

#include <cstdio>

#include "core/types/log.h"

Display* g_gfx_display = nullptr;
XIM g_gfx_xim = nullptr;
XIC g_gfx_xic = nullptr;

void GFX_window_init()
{
	if (g_gfx_display)
		return;
	g_gfx_display = XOpenDisplay(nullptr);
	if (!g_gfx_display) {
		// Nothing below may touch a null connection.
		fprintf(stderr, "Could not open the X display.\n");
		skyvane_log_write(LOG_ERROR, "WIN", "Could not open the X display");
		return;
	}

	g_gfx_xim = XOpenIM(g_gfx_display, nullptr, nullptr, nullptr);
	if (!g_gfx_xim) {
		printf("Could not open IM.\n");
		if (!g_gfx_xic)
			printf("Could not open IC.\n");
		return;
	}
	// Pre-edit nothing, status nothing: the program draws its own text.
	g_gfx_xic = XCreateIC(g_gfx_xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, nullptr);
	if (!g_gfx_xic)
		printf("Could not open IC.\n");
}
