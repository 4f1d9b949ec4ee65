/*
 * Plays a second X11 program in the same process: it takes ownership of a selection on its own
 * display connection and serves requests for it from a background thread. The constructor claims
 * the selection and then starts serve(), which drains the event queue and hands each
 * SelectionRequest to answer(); the mode decides what the requestor gets. After the thread has
 * started, the connection is left to it until the destructor has joined it.
 */
#pragma once
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "core/ui/win_desktop.h"

namespace skv_test {

// Another client that owns the clipboard and answers (or not) from its own thread over its
// own connection.
class clipboard_owner
{
public:
	enum mode_t
	{
		answer_text,
		answer_incr,
		stay_silent,
		answer_late, // after the requester has given up
	};

	clipboard_owner(mode_t mode, std::string text, const std::string& selection = "CLIPBOARD")
		: m_mode(mode), m_text(std::move(text))
	{
		m_display = XOpenDisplay(nullptr);
		if (!m_display)
			return;
		m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
		m_clipboard = XInternAtom(m_display, selection.c_str(), False);
		XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
		// Waits until the server has handled the claim, so a test that reads the selection right
		// after construction already finds this owner.
		XSync(m_display, False);
		m_thread = std::thread([this] { serve(); });
	}
	~clipboard_owner()
	{
		// The thread must end before the display is closed, since serve() and answer() use that
		// connection.
		m_stop = true;
		if (m_thread.joinable())
			m_thread.join();
		if (m_display)
			XCloseDisplay(m_display);
	}
	bool ok() const { return m_display != nullptr; }

private:
	void serve()
	{
		while (!m_stop)
		{
			while (XPending(m_display))
			{
				XEvent e;
				XNextEvent(m_display, &e);
				if (e.type == SelectionRequest)
					answer(e.xselectionrequest);
			}
			pollfd p{ConnectionNumber(m_display), POLLIN, 0};
			// The 10 ms limit lets the loop notice m_stop even when no event arrives.
			poll(&p, 1, 10);
		}
	}

	void answer(const XSelectionRequestEvent& r)
	{
		// An unrelated event reaches the requestor first: it must still be queued afterwards.
		XEvent ping{};
		ping.xclient.type = ClientMessage;
		ping.xclient.window = r.requestor;
		ping.xclient.message_type = XInternAtom(m_display, "SKV_TEST_PING", False);
		ping.xclient.format = 32;
		XSendEvent(m_display, r.requestor, False, NoEventMask, &ping);
		if (m_mode == stay_silent)
		{
			XFlush(m_display);
			return;
		}
		if (m_mode == answer_late)
		{
			XFlush(m_display);
			// With no descriptors poll() is a plain sleep, here twice the requestor's timeout: 300
			// ms if that is 150.
			poll(nullptr, 0, 2 * g_clipboard_timeout_ms);
		}
		if (m_mode != answer_incr)
			XChangeProperty(m_display, r.requestor, r.property, r.target, 8, PropModeReplace,
				reinterpret_cast<const unsigned char*>(m_text.data()), (int)m_text.size());
		else
		{
			// Xlib takes format 32 data as an array of long, even where long has 64 bits. The
			// value announces 1048576 bytes, but no chunks follow.
			long size = 1 << 20;
			XChangeProperty(m_display, r.requestor, r.property, XInternAtom(m_display, "INCR", False), 32,
				PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
		}
		XEvent n{};
		n.xselection.type = SelectionNotify;
		n.xselection.requestor = r.requestor;
		n.xselection.selection = r.selection;
		n.xselection.target = r.target;
		n.xselection.property = r.property;
		n.xselection.time = r.time;
		XSendEvent(m_display, r.requestor, False, NoEventMask, &n);
		XFlush(m_display);
		// Set after the flush, so whoever sees true knows the reply has been sent. It stays false
		// in stay_silent mode.
		answered = true;
	}

public:
	std::atomic<bool> answered{false};

private:
	mode_t m_mode;
	std::string m_text;
	Display* m_display = nullptr;
	Window m_window = 0;
	Atom m_clipboard = 0;
	std::atomic<bool> m_stop{false};
	std::thread m_thread;
};

} // namespace skv_test
