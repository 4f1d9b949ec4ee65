/*
 * Configures an existing X window through finish_setup(): properties and hints go on first, then
 * the window is mapped, its style requested, and its pointer entered in s_window_mapping. Full
 * screen is a request to the window manager, so set_style() keeps it as pending while the window
 * is not viewable and apply_style() sends it again. The remaining methods pass geometry, focus and
 * pointer calls to Xlib on the shared g_gfx_display. The free functions work out the desktop's UI
 * scale and a fixed frame estimate.
 */
#include "core/gfx/gfx_window_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gfx/gfx_assert.h"
#include "core/types/UTL_cmdline.h"
#include "core/gfx/gfx_window_init.h"

std::map<unsigned long, gfx_window_x11*> s_window_mapping;

namespace {

const char* const k_default_title = "Skyvane System";
// How long set-up waits for the window to be mapped.
const int k_map_wait_ms = 2000;

Atom atom(const char* name) { return XInternAtom(g_gfx_display, name, False); }

// Format 8 makes the length a byte count, so strlen fits UTF-8 text; the terminating zero is not
// stored.
void set_utf8_property(Window window, const char* property, const char* text)
{
	XChangeProperty(g_gfx_display, window, atom(property), atom("UTF8_STRING"), 8, PropModeReplace,
		reinterpret_cast<const unsigned char*>(text), (int)strlen(text));
}

void set_atom_property(Window window, const char* property, const char* const* names, int count)
{
	// Room for 8 names, which count must not exceed; the callers here pass 1 and 6. Xlib takes
	// format 32 data as an array of C longs, the size of an Atom, even where a long has 64 bits.
	Atom atoms[8];
	for (int i = 0; i < count; ++i)
		atoms[i] = atom(names[i]);
	XChangeProperty(g_gfx_display, window, atom(property), XA_ATOM, 32, PropModeReplace,
		reinterpret_cast<const unsigned char*>(atoms), count);
}

// Xlib runs this while it searches the queue, so it must not call Xlib functions itself.
Bool is_map_notify_of(Display*, XEvent* event, XPointer arg)
{
	return event->type == MapNotify && event->xmap.window == *reinterpret_cast<Window*>(arg);
}

// Takes this window's MapNotify off the queue and leaves every other event where it is.
bool wait_for_map_notify(Window window)
{
	XEvent event;
	return GFX_wait_for_matching_event(&event, is_map_notify_of, reinterpret_cast<XPointer>(&window), k_map_wait_ms);
}

}  // namespace

gfx_window_x11::gfx_window_x11(gfx_logical_device* device, int, int, int, int, int min_width, int min_height,
	int max_width, int max_height, gfx_window_style style)
	: gfx_window(device, min_width, min_height, max_width, max_height, style),
	  m_handle((unsigned long)-1),
	  m_blank_cursor(0),
	  m_pending_style(0),
	  m_style_pending(false)
{
}

gfx_window_x11::~gfx_window_x11()
{
	// A window that never finished its setup has no entry. Comparing the pointer keeps this from
	// removing another object's entry under the same id. The X window itself is not destroyed
	// here.
	auto it = s_window_mapping.find(m_handle);
	if (it != s_window_mapping.end() && it->second == this)
		s_window_mapping.erase(it);
	if (m_blank_cursor && g_gfx_display)
		XFreeCursor(g_gfx_display, m_blank_cursor);
}

void gfx_window_x11::finish_setup(int, int, int, int, int min_width, int min_height, int max_width,
	int max_height, gfx_window_style style, const char* title)
{
	// -1 is what the constructor left: no window was made either.
	if (m_handle == 0 || m_handle == (unsigned long)-1) [[unlikely]]
		__gfx_assert_handler("m_handle", __FILE__, __LINE__);
	Display* display = g_gfx_display;
	GFX_ASSERT_MSG(display, "no X display");
	const Window window = m_handle;

	XTextProperty name;
	char* name_list[] = {const_cast<char*>(k_default_title)};
	// A nonzero result means success. The call allocates name.value, which has to be released with
	// XFree once the property is set.
	if (XStringListToTextProperty(name_list, 1, &name)) {
		XSetWMName(display, window, &name);
		XFree(name.value);
	}

	XClassHint class_hint;
	class_hint.res_name = const_cast<char*>("main_window");
	class_hint.res_class = const_cast<char*>("Skyvane");
	XSetClassHint(display, window, &class_hint);
	class_hint.res_name = const_cast<char*>("WM_CLASS");
	class_hint.res_class = const_cast<char*>("Unknown");
	XSetClassHint(display, window, &class_hint);

	XSizeHints hints;
	long supplied = 0;
	if (!XGetWMNormalHints(display, window, &hints, &supplied))
		memset(&hints, 0, sizeof(hints));
	// Assigning the flags drops those just read, so only the gravity and the limits flagged below
	// are marked as set.
	hints.flags = PWinGravity;
	hints.win_gravity = CenterGravity;
	if (!cmdline.has_option("--monitor_bounds")) {
		hints.flags |= PMinSize;
		hints.min_width = min_width;
		hints.min_height = min_height;
	}
	// A maximum counts only when both sides are positive. Otherwise a fixed window takes its
	// minimum as its maximum: 1280x720 with maximum 0x0 is held to 1280x720. Other styles then get
	// no upper limit.
	if (max_width > 0 && max_height > 0) {
		hints.flags |= PMaxSize;
		hints.max_width = max_width;
		hints.max_height = max_height;
	} else if (style == gfx_window_style_fixed) {
		hints.flags |= PMaxSize;
		hints.max_width = min_width;
		hints.max_height = min_height;
	}
	XSetWMNormalHints(display, window, &hints);

	if (const char* startup_id = getenv("DESKTOP_STARTUP_ID"))
		set_utf8_property(window, "_NET_STARTUP_ID", startup_id);
	set_utf8_property(window, "_NET_WM_NAME", title && *title ? title : k_default_title);

	const char* const window_type[] = {"_NET_WM_WINDOW_TYPE_NORMAL"};
	set_atom_property(window, "_NET_WM_WINDOW_TYPE", window_type, 1);
	const char* const actions[] = {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_FULLSCREEN",
		"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_MAXIMIZE_HORZ"};
	set_atom_property(window, "_NET_WM_ALLOWED_ACTIONS", actions, 6);

	// Announcing this protocol makes the window manager send a client message when the user closes
	// the window, instead of cutting the connection.
	Atom delete_window = atom("WM_DELETE_WINDOW");
	XSetWMProtocols(display, window, &delete_window, 1);

	// The map is awaited through the window's own MapNotify, which needs structure events.
	XWindowAttributes attributes;
	// XSelectInput replaces this client's whole mask, so the bits already selected must be passed
	// along with the new one.
	if (XGetWindowAttributes(display, window, &attributes) && !(attributes.your_event_mask & StructureNotifyMask))
		XSelectInput(display, window, attributes.your_event_mask | StructureNotifyMask);

	XMapWindow(display, window);
	// Sent right after the map request, this usually finds the window not yet viewable and is
	// kept. Once MapNotify arrives, apply_style() repeats it. If the wait times out, the style
	// stays pending for a later apply_style().
	set_style(style);
	if (wait_for_map_notify(window))
		apply_style();

	// Builds an invisible cursor. A new pixmap has undefined contents, so its single pixel is
	// cleared first; used as the mask too, that 0 bit means nothing is drawn. The cursor does not
	// need the pixmap after creation, so it is freed at once.
	Pixmap pixmap = XCreatePixmap(display, window, 1, 1, 1);
	XGCValues gc_values;
	gc_values.function = GXclear;
	GC gc = XCreateGC(display, pixmap, GCFunction, &gc_values);
	XFillRectangle(display, pixmap, gc, 0, 0, 1, 1);
	XColor black;
	memset(&black, 0, sizeof(black));
	m_blank_cursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
	XFreeGC(display, gc);
	XFreePixmap(display, pixmap);

	s_window_mapping[m_handle] = this;
}

void gfx_window_x11::set_style(gfx_window_style style)
{
	Display* display = g_gfx_display;
	m_style = style;
	XEvent event;
	memset(&event, 0, sizeof(event));
	event.xclient.type = ClientMessage;
	event.xclient.window = m_handle;
	event.xclient.message_type = atom("_NET_WM_STATE");
	event.xclient.format = 32;
	// In this message 1 adds the state named in the next slot and 0 removes it, so both
	// non-full-screen styles send 0. It goes to the root window with the substructure masks, which
	// is where a window manager listens.
	event.xclient.data.l[0] = style == gfx_window_style_full_screen ? 1 : 0;
	event.xclient.data.l[1] = (long)atom("_NET_WM_STATE_FULLSCREEN");
	XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);

	// A window manager ignores the request for a window it does not manage yet.
	XWindowAttributes attributes;
	// Unreadable attributes count as not viewable. A newer request overwrites the one already
	// kept.
	if (!XGetWindowAttributes(display, m_handle, &attributes) || attributes.map_state != IsViewable) {
		m_pending_style = style;
		m_style_pending = true;
	}
}

void gfx_window_x11::apply_style()
{
	if (!m_style_pending)
		return;
	// Cleared before the call, because set_style() sets the flag again if the window is still not
	// viewable; clearing it afterwards would lose that request.
	m_style_pending = false;
	set_style(m_pending_style);
}

void gfx_window_x11::set_position(const int* bounds)
{
	if (m_style_pending && m_pending_style == gfx_window_style_full_screen)
		return;
	// X refuses empty windows with an error that ends the process.
	XMoveResizeWindow(g_gfx_display, m_handle, bounds[0], bounds[1], (unsigned)std::max(1, bounds[2] - bounds[0]),
		(unsigned)std::max(1, bounds[3] - bounds[1]));
}

// The origin is relative to the parent window, which may be a window manager's frame. If the query
// fails, all four bounds are 0.
void gfx_window_x11::get_position(int* bounds)
{
	XWindowAttributes attributes;
	if (!XGetWindowAttributes(g_gfx_display, m_handle, &attributes)) {
		bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
		return;
	}
	bounds[0] = attributes.x;
	bounds[1] = attributes.y;
	bounds[2] = attributes.x + attributes.width;
	bounds[3] = attributes.y + attributes.height;
}

void gfx_window_x11::set_size(int width, int height)
{
	XResizeWindow(g_gfx_display, m_handle, (unsigned)std::max(1, width), (unsigned)std::max(1, height));
}

void gfx_window_x11::set_aspect_ratio(float ratio)
{
	if (ratio == 0.0f)
		return;
	XSizeHints* hints = XAllocSizeHints();
	if (!hints) {
		printf("gfx_window_x11::set_aspect_ratio --> allocation of size hints failed\n");
		return;
	}
	hints->flags = USPosition | PAspect;
	// The ratio becomes a fraction over 1000, so 16:9 is sent as 1778/1000. Equal minimum and
	// maximum aspects leave one permitted ratio.
	const int numerator = (int)lround(ratio * 1000.0);
	hints->min_aspect.x = hints->max_aspect.x = numerator;
	hints->min_aspect.y = hints->max_aspect.y = 1000;
	XSetWMNormalHints(g_gfx_display, m_handle, hints);
	XFree(hints);
}

void gfx_window_x11::move_mouse(int x, int y)
{
	// With a destination window and no source window, x and y count from this window's top left
	// corner, wherever the pointer was.
	XWarpPointer(g_gfx_display, None, m_handle, 0, 0, 0, 0, x, y);
}

bool gfx_window_x11::is_focused()
{
	Window focus = 0;
	int revert = 0;
	XGetInputFocus(g_gfx_display, &focus, &revert);
	// Only focus on this exact window counts, not on a child or a surrounding frame.
	return focus == m_handle;
}

bool gfx_window_x11::is_mapped()
{
	XWindowAttributes attributes;
	// IsViewable also requires every ancestor to be mapped, so a mapped window inside an unmapped
	// parent gives false.
	return XGetWindowAttributes(g_gfx_display, m_handle, &attributes) && attributes.map_state == IsViewable;
}

float GFX_scale_from_resource_string(const char* resources)
{
	if (!resources)
		return 1.0f;
	XrmInitialize();
	XrmDatabase db = XrmGetStringDatabase(resources);
	if (!db)
		return 1.0f;
	float scale = 1.0f;
	char* type = nullptr;
	XrmValue value;
	if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && type && strcmp(type, "String") == 0 &&
		value.addr) {
		// Text that is not a number parses as 0 and keeps the scale at 1.0, while "144" gives 1.5.
		// The cap keeps a huge or infinite value within range of the unsigned conversion.
		float dpi = strtof(value.addr, nullptr);
		if (dpi > 0.0f)
			scale = GFX_dpi_to_scale((unsigned)std::min(dpi, 100000.0f));
	}
	// value.addr points into the database, so it may be destroyed only after the number has been
	// parsed.
	XrmDestroyDatabase(db);
	return scale;
}

// Returns a scale factor such as 1.25, not a DPI figure. The resource string belongs to the
// display and must not be freed.
float GFX_get_screen_dpi()
{
	if (!g_gfx_display)
		return 1.0f;
	return GFX_scale_from_resource_string(XResourceManagerString(g_gfx_display));
}

// Shrinks an outer rectangle to its content: 0, 0, 800, 600 becomes 10, 10, 790, 560.
// GFX_window_calc_add_os_chrome() is the exact inverse, so the two sets of margins must change
// together. The style makes no difference.
void GFX_window_calc_remove_os_chrome(int* bounds, gfx_window_style)
{
	bounds[0] += 10;
	bounds[1] += 10;
	bounds[2] -= 10;
	bounds[3] -= 40;
}

void GFX_window_calc_add_os_chrome(int* bounds, gfx_window_style)
{
	bounds[0] -= 10;
	bounds[1] -= 10;
	bounds[2] += 10;
	bounds[3] += 40;
}
