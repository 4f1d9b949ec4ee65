#include "core/ui/win_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gfx/gfx_window.h"
#include "core/ui/app_delegate.h"
#include "core/gfx/gfx_window_init.h"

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

// The clipboard while we own it: the text other clients get, and the window that owns it.
struct clipboard_state
{
	Display* display = nullptr;
	Window owner = 0;
	bool owned = false;
	std::string text;
};
clipboard_state s_clipboard;

// Ownership lost or given up: the copy goes with it.
void forget_clipboard()
{
	s_clipboard.owned = false;
	s_clipboard.text.clear();
}

Window owner_window(Display* display)
{
	// A window of its own: the program's windows come and go, and the server drops a selection
	// silently when its owner window is destroyed.
	if (s_clipboard.display != display)
	{
		s_clipboard = clipboard_state{};
		s_clipboard.display = display;
		s_clipboard.owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
	}
	return s_clipboard.owner;
}

// True while the server still names our window as the clipboard's owner; drops a stale copy.
bool still_own_clipboard(Display* display, Atom clipboard)
{
	if (!s_clipboard.owned || s_clipboard.display != display)
		return false;
	if (XGetSelectionOwner(display, clipboard) == s_clipboard.owner)
		return true;
	forget_clipboard();
	return false;
}

// STRING is Latin-1: characters beyond it, and bytes that are not UTF-8, become '?'.
std::string to_latin1(const std::string& utf8)
{
	std::string out;
	for (size_t i = 0; i < utf8.size();)
	{
		const auto c = (unsigned char)utf8[i];
		const auto next = i + 1 < utf8.size() ? (unsigned char)utf8[i + 1] : 0;
		if (c < 0x80)
		{
			out += (char)c;
			++i;
		}
		else if ((c == 0xc2 || c == 0xc3) && (next & 0xc0) == 0x80)
		{
			out += (char)(((c & 0x03) << 6) | (next & 0x3f));
			i += 2;
		}
		else
		{
			out += '?';
			// Skip the continuation bytes of the character.
			for (++i; i < utf8.size() && ((unsigned char)utf8[i] & 0xc0) == 0x80; ++i)
			{
			}
		}
	}
	return out;
}

int s_x_error = 0;
int record_x_error(Display*, XErrorEvent* e)
{
	s_x_error = e->error_code;
	return 0;
}

// Answers one request for the clipboard we own. A requestor that went away in between gives
// an X error, which must not end the program.
void answer_request(const XSelectionRequestEvent& r)
{
	Display* display = r.display;
	const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
	const Atom targets = XInternAtom(display, "TARGETS", False);
	const Atom property = r.property == None ? r.target : r.property; // obsolete requestors
	const long max_bytes = std::max(XExtendedMaxRequestSize(display), XMaxRequestSize(display)) * 4 - 256;

	XSync(display, False);
	s_x_error = 0;
	const auto old_handler = XSetErrorHandler(record_x_error);
	bool answered = false;
	if (s_clipboard.owned && r.owner == s_clipboard.owner &&
		r.selection == XInternAtom(display, "CLIPBOARD", False))
	{
		if (r.target == targets)
		{
			const Atom offered[] = {targets, utf8, XA_STRING};
			XChangeProperty(display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
				reinterpret_cast<const unsigned char*>(offered), 3);
			answered = true;
		}
		else if (r.target == utf8 || r.target == XA_STRING)
		{
			const std::string data = r.target == utf8 ? s_clipboard.text : to_latin1(s_clipboard.text);
			// Too long for one request: refused, as we offer no incremental transfer.
			if ((long)data.size() <= max_bytes)
			{
				XChangeProperty(display, r.requestor, property, r.target, 8, PropModeReplace,
					reinterpret_cast<const unsigned char*>(data.data()), (int)data.size());
				answered = true;
			}
		}
	}
	XEvent n{};
	n.xselection.type = SelectionNotify;
	n.xselection.display = display;
	n.xselection.requestor = r.requestor;
	n.xselection.selection = r.selection;
	n.xselection.target = r.target;
	n.xselection.property = answered ? property : None;
	n.xselection.time = r.time;
	XSendEvent(display, r.requestor, False, NoEventMask, &n);
	XSync(display, False);
	XSetErrorHandler(old_handler);
}

void assign_text(const char* text, void* context) { *static_cast<std::string*>(context) = text; }

// The log function while no delegate is registered: fprintf onto the stream passed as self (the
// standard error stream, WIN_get_log_self). fprintf itself takes a FILE* first, and a call through
// a pointer of the delegate's type would be undefined, so it is forwarded from here.
int stderr_log(void* self, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const int n = std::vfprintf(static_cast<FILE*>(self), format, args);
	va_end(args);
	return n;
}

} // namespace

// The program owns the clipboard and answers for it: a cut deletes the selected text once it is
// handed over here, so a clipboard that stored nothing would lose that text for good.
bool WIN_clipboard_put_text(const char* text)
{
	Display* display = g_gfx_display;
	if (!display || !text)
		return false;
	const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
	const Window owner = owner_window(display);
	XSetSelectionOwner(display, clipboard, owner, CurrentTime);
	if (XGetSelectionOwner(display, clipboard) != owner)
	{
		forget_clipboard();
		return false;
	}
	s_clipboard.owned = true;
	s_clipboard.text = text;
	return true;
}

bool WIN_clipboard_handle_event(XEvent* event)
{
	if (event->type == SelectionRequest)
	{
		if (event->xselectionrequest.owner != s_clipboard.owner || event->xselectionrequest.display != s_clipboard.display)
			return false;
		answer_request(event->xselectionrequest);
		return true;
	}
	if (event->type == SelectionClear)
	{
		const XSelectionClearEvent& c = event->xselectionclear;
		if (c.window != s_clipboard.owner || c.display != s_clipboard.display)
			return false;
		if (c.selection == XInternAtom(c.display, "CLIPBOARD", False))
		{
			forget_clipboard();
		}
		return true;
	}
	return false;
}

void WIN_clipboard_reset()
{
	if (s_clipboard.display && s_clipboard.owned)
	{
		const Atom clipboard = XInternAtom(s_clipboard.display, "CLIPBOARD", False);
		if (XGetSelectionOwner(s_clipboard.display, clipboard) == s_clipboard.owner)
			XSetSelectionOwner(s_clipboard.display, clipboard, None, CurrentTime);
	}
	forget_clipboard();
}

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
	// Asking ourselves through the server would wait for an answer only the event pass gives.
	if (still_own_clipboard(g_gfx_display, clipboard))
	{
		callback(s_clipboard.text.c_str(), context);
		return true;
	}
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
