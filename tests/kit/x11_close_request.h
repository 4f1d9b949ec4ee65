#pragma once
// The window system's close button, as a window manager sends it: WM_PROTOCOLS with
// WM_DELETE_WINDOW, flushed.
#include <X11/Xlib.h>

namespace skv_test {

inline void send_close_request(Display* display, Window window)
{
	XEvent e{};
	e.xclient.type = ClientMessage;
	e.xclient.window = window;
	e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	e.xclient.format = 32;
	e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
	e.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, window, False, NoEventMask, &e);
	XFlush(display);
}

} // namespace skv_test
