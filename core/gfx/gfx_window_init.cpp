/*
 * Opens the X connection, then the input method on it, then the input context on that, because
 * each step needs the one before. The event wait works on the same connection and needs it open.
 */
#include "core/gfx/gfx_window_init.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/types/log.h"

XIM g_gfx_xim = nullptr;
XIC g_gfx_xic = nullptr;

void GFX_window_init()
{
	// A failed open leaves the pointer null, so a later call tries again. Once the display is
	// open, a missing input method is not retried.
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

bool GFX_wait_for_matching_event(XEvent* event, int (*match)(Display*, XEvent*, char*), char* arg, int timeout_ms)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	for (;;) {
		// The queue is checked before the deadline, so a timeout of 0 still makes one attempt.
		if (XCheckIfEvent(g_gfx_display, event, match, arg))
			return true;
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			return false;
		pollfd fd{ConnectionNumber(g_gfx_display), POLLIN, 0};
		// Sleeps until the connection has data, but at most 50 ms at a time, so the queue is
		// looked at again even when the socket stays quiet.
		poll(&fd, 1, (int)std::min<long long>(left.count(), 50));
	}
}
