#include "core/ui/win_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gfx/gfx_window.h"
#include "core/ui/app_delegate.h"
#include "core/ui/gfx_window_init.h"

int g_clipboard_timeout_ms = 2000;

namespace {

// A window of our own to receive selections before any program window exists.
Window requestor_window(Display* display)
{
	if (gfx_window* w = MACIBM_get_cur_win())
		if (void* handle = w->__get_native_handle())
			return reinterpret_cast<Window>(handle);
	static Display* s_display = nullptr;
	static Window s_window = 0;
	if (s_display != display)
	{
		s_display = display;
		s_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
	}
	return s_window;
}

struct notify_match
{
	Window window;
	Atom selection;
};

Bool is_our_notify(Display*, XEvent* event, XPointer arg)
{
	const auto* m = reinterpret_cast<const notify_match*>(arg);
	return event->type == SelectionNotify && event->xselection.requestor == m->window &&
		event->xselection.selection == m->selection;
}

void assign_text(const char* text, void* context) { *static_cast<std::string*>(context) = text; }

int stderr_log(void* self, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const int n = std::vfprintf(static_cast<FILE*>(self), format, args);
	va_end(args);
	return n;
}

} // namespace

void WIN_clipboard_put_text(const char*) {}

Atom get_atom(const char* name)
{
	const Atom a = g_gfx_display ? XInternAtom(g_gfx_display, name, True) : 0;
	if (a == None)
		std::fprintf(stderr, "Atom \"%s\" doesn't exist.\n", name);
	return a;
}

bool get_atom_text(Atom selection, void (*callback)(const char* text, void* context), void* context)
{
	Display* display = g_gfx_display;
	if (!display)
		return false;
	const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
	const Atom xsel_data = XInternAtom(display, "XSEL_DATA", False);
	const Atom incr = XInternAtom(display, "INCR", False);
	const Window window = requestor_window(display);
	notify_match match{window, selection};

	// An answer that came after an earlier request gave up must not pass for this one's.
	XEvent event;
	while (XCheckIfEvent(display, &event, is_our_notify, reinterpret_cast<XPointer>(&match)))
	{
	}
	XConvertSelection(display, selection, utf8, xsel_data, window, CurrentTime);
	XFlush(display);

	// Only the answer is taken from the queue; everything else stays for the event pass.
	if (!GFX_wait_for_matching_event(&event, is_our_notify, reinterpret_cast<XPointer>(&match), g_clipboard_timeout_ms))
		return false;
	if (event.xselection.property == None)
		return false;

	Atom type = None;
	int format = 0;
	unsigned long count = 0, after = 0;
	unsigned char* data = nullptr;
	if (XGetWindowProperty(display, window, xsel_data, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format, &count,
			&after, &data) != Success)
		return false;
	const bool ok = type != None && type != incr && data;
	if (ok)
		callback(reinterpret_cast<const char*>(data), context);
	if (data)
		XFree(data);
	return ok;
}

bool WIN_clipboard_get_text(void (*callback)(const char* text, void* context), void* context)
{
	const Atom clipboard = get_atom("CLIPBOARD");
	if (clipboard == None)
		return false;
	return get_atom_text(clipboard, callback, context);
}

bool WIN_clipboard_get_text(std::string& out) { return WIN_clipboard_get_text(assign_text, &out); }

char* ini_WIN_get_computer_name()
{
	char name[65] = {};
	if (gethostname(name, sizeof(name) - 1) != 0)
		return nullptr;
	return strdup(name);
}

WIN_log_func_t WIN_get_log_func()
{
	skyvane_app_delegate* d = WIN_get_app_deleate();
	return d && d->log_func ? d->log_func : stderr_log;
}

void* WIN_get_log_self()
{
	skyvane_app_delegate* d = WIN_get_app_deleate();
	return d && d->log_func ? d->context : static_cast<void*>(stderr);
}
