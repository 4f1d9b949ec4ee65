#pragma once
// Plain X windows for the X11 layer's tests: a small subclass of gfx_window_x11 that makes the X
// window itself, a delegate that records its callbacks as text, an event pump and the XTest
// pointer.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/ui/gfx_window_delegate.h"
#include "core/gfx/gfx_window_init.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/lin_events.h"
#include "kit/environment.h"

namespace skv_test {

// Dispatches the display's events through the window layer until done() holds or two seconds
// pass; true when done.
inline bool pump_x_until(const std::function<bool()>& done)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	for (;;) {
		while (XPending(g_gfx_display)) {
			XEvent event;
			XNextEvent(g_gfx_display, &event);
			LIN_handleevt(&event);
		}
		if (done())
			return true;
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		pollfd fd{ConnectionNumber(g_gfx_display), POLLIN, 0};
		poll(&fd, 1, 20);
	}
}

// Moves the pointer through XTest to a pixel of window (x right, y down).
inline void pointer_to(Window window, int x, int y)
{
	int sx = 0, sy = 0;
	Window child = 0;
	XTranslateCoordinates(g_gfx_display, window, DefaultRootWindow(g_gfx_display), x, y, &sx, &sy, &child);
	XTestFakeMotionEvent(g_gfx_display, -1, sx, sy, 0);
	XSync(g_gfx_display, False);
}

// Presses (down) or releases the left button through XTest.
inline void pointer_button(bool down)
{
	XTestFakeButtonEvent(g_gfx_display, 1, down ? True : False, 0);
	XSync(g_gfx_display, False);
}

class plain_x11_window : public gfx_window_x11
{
public:
	plain_x11_window(int min_width, int min_height, int max_width, int max_height, gfx_window_style style)
		: gfx_window_x11(nullptr, 0, 0, 320, 240, min_width, min_height, max_width, max_height, style)
	{
		m_handle = XCreateSimpleWindow(g_gfx_display, DefaultRootWindow(g_gfx_display), 0, 0, 320, 240, 0, 0, 0);
		XSelectInput(g_gfx_display, m_handle,
			KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
				FocusChangeMask | StructureNotifyMask);
	}
	~plain_x11_window() override { XDestroyWindow(g_gfx_display, m_handle); }

	void setup(gfx_window_style style, const char* title = "", int min_width = 320, int min_height = 240,
		int max_width = 0, int max_height = 0)
	{
		finish_setup(0, 0, 320, 240, min_width, min_height, max_width, max_height, style, title);
	}

	void set_vsync(int) override {}
	gfx_framebuffer_attachment* get_color_attachment() override { return nullptr; }
};

// Every callback as one line of text, e.g. "down 65 65 9" (character, virtual key, flags).
struct recording_delegate
{
	GFX_window_delegate delegate;
	std::vector<std::string> calls;
	std::function<void()> on_reshaped;

	recording_delegate()
	{
		delegate.user = this;
		delegate.mouse_down = [](void* u, int x, int y, int b) { add(u, "mouse_down", {x, y, b}); };
		delegate.mouse_up = [](void* u, int x, int y, int b) { add(u, "mouse_up", {x, y, b}); };
		delegate.mouse_move = [](void* u, int x, int y) { add(u, "mouse_move", {x, y}); };
		delegate.mouse_wheel = [](void* u, int x, int y, int a, int c) { add(u, "wheel", {x, y, a, c}); };
		delegate.repaint = [](void* u) { add(u, "repaint", {}); };
		delegate.reshaped = [](void* u, int x, int y, int w, int h) {
			add(u, "reshaped", {x, y, w, h});
			if (auto& f = static_cast<recording_delegate*>(u)->on_reshaped)
				f();
		};
		delegate.got_keyboard_focus = [](void* u) { add(u, "got_keyboard_focus", {}); };
		delegate.lost_keyboard_focus = [](void* u) { add(u, "lost_keyboard_focus", {}); };
		delegate.key_press_down = [](void* u, int c, int v, int f) { add(u, "down", {c, v, f}); };
		delegate.key_press_up = [](void* u, int c, int v, int f) { add(u, "up", {c, v, f}); };
		delegate.wants_close = [](void* u) { add(u, "wants_close", {}); };
		delegate.got_focus = [](void* u) { add(u, "got_focus", {}); };
		delegate.lost_focus = [](void* u) { add(u, "lost_focus", {}); };
	}

	static void add(void* user, const char* what, std::initializer_list<int> args)
	{
		std::string line = what;
		for (int a : args)
			line += " " + std::to_string(a);
		static_cast<recording_delegate*>(user)->calls.push_back(line);
	}

	size_t count_prefix(const std::string& prefix) const
	{
		size_t n = 0;
		for (const auto& c : calls)
			n += c.rfind(prefix, 0) == 0;
		return n;
	}
};

// Opens the program's display (with its input method, under a UTF-8 locale), or skips the test
// (fails it under the test command).
class x11_test : public testing::Test
{
protected:
	void SetUp() override
	{
		const char* name = std::getenv("DISPLAY");
		if (!name || !*name)
			SKV_SKIP_WITHOUT("no X display (tools/test.sh starts one)");
		if (!g_gfx_display) {
			std::string old = setlocale(LC_CTYPE, nullptr);
			if (!setlocale(LC_CTYPE, "C.UTF-8"))
				setlocale(LC_CTYPE, "en_US.UTF-8");
			GFX_window_init();
			setlocale(LC_CTYPE, old.c_str());
		}
		if (!g_gfx_display)
			SKV_SKIP_WITHOUT("the X display could not be opened");
	}

	void TearDown() override
	{
		if (g_gfx_display)
			XSync(g_gfx_display, True);
	}

	// Dispatches events until done() holds or two seconds pass; true when done.
	static bool pump_until(const std::function<bool()>& done) { return pump_x_until(done); }

	// Dispatches whatever the server has sent so far.
	static void pump_all()
	{
		XSync(g_gfx_display, False);
		pump_until([] { return true; });
	}

	static Atom atom(const char* name) { return XInternAtom(g_gfx_display, name, False); }

	// The raw bytes of a window property (format 8) or its items (format 32).
	static std::string text_property(Window w, const char* property, const char* type)
	{
		Atom actual = 0;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char* data = nullptr;
		std::string out;
		if (XGetWindowProperty(g_gfx_display, w, atom(property), 0, 1024, False, atom(type), &actual, &format, &count,
				&after, &data) == Success &&
			data) {
			if (format == 8)
				out.assign(reinterpret_cast<char*>(data), count);
			XFree(data);
		}
		return out;
	}

	static std::vector<std::string> atom_property(Window w, const char* property)
	{
		Atom actual = 0;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char* data = nullptr;
		std::vector<std::string> out;
		if (XGetWindowProperty(g_gfx_display, w, atom(property), 0, 1024, False, XA_ATOM, &actual, &format, &count,
				&after, &data) == Success &&
			data) {
			const auto* atoms = reinterpret_cast<const unsigned long*>(data);
			for (unsigned long i = 0; i < count; ++i) {
				char* n = XGetAtomName(g_gfx_display, atoms[i]);
				out.push_back(n ? n : "");
				XFree(n);
			}
			XFree(data);
		}
		return out;
	}
};

} // namespace skv_test
