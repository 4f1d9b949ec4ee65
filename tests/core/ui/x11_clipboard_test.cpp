// The clipboard we own, as another client on its own display connection sees it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/ui/lin_events.h"
#include "core/ui/win_desktop.h"
#include "x11_clipboard_owner.h"
#include "x11_test_util.h"

namespace {

// Another program that reads the clipboard while the test runs our event pass.
class clip_other_client
{
public:
	clip_other_client()
	{
		m_display = XOpenDisplay(nullptr);
		if (m_display)
			m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
	}
	~clip_other_client()
	{
		if (m_display)
			XCloseDisplay(m_display);
	}
	bool ok() const { return m_display != nullptr; }
	Display* display() const { return m_display; }
	Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

	// Sends the request; the answer comes once our event pass ran.
	void ask(const char* target)
	{
		XConvertSelection(m_display, atom("CLIPBOARD"), atom(target), atom("SKV_CLIP_READ"), m_window, CurrentTime);
		XFlush(m_display);
	}

	// The answer to ask(), pumping our event pass meanwhile: {refused, type, bytes}.
	struct answer_t
	{
		bool refused = true;
		std::string type;
		std::string bytes;
		std::vector<std::string> atoms;
	};
	answer_t wait_for_answer()
	{
		answer_t a;
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
		XEvent e;
		while (!XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &e))
		{
			while (XPending(g_gfx_display))
			{
				XEvent ours;
				XNextEvent(g_gfx_display, &ours);
				LIN_handleevt(&ours);
			}
			if (std::chrono::steady_clock::now() > deadline)
				return a;
			pollfd fds[2] = {{ConnectionNumber(g_gfx_display), POLLIN, 0}, {ConnectionNumber(m_display), POLLIN, 0}};
			poll(fds, 2, 20);
		}
		if (e.xselection.property == None)
			return a;
		a.refused = false;
		Atom type = None;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char* data = nullptr;
		XGetWindowProperty(m_display, m_window, e.xselection.property, 0, 1 << 16, True, AnyPropertyType, &type,
			&format, &count, &after, &data);
		if (type != None)
		{
			char* name = XGetAtomName(m_display, type);
			a.type = name;
			XFree(name);
		}
		if (data && format == 8)
			a.bytes.assign(reinterpret_cast<char*>(data), count);
		if (data && format == 32 && type == XA_ATOM)
			for (unsigned long i = 0; i < count; ++i)
			{
				char* name = XGetAtomName(m_display, reinterpret_cast<Atom*>(data)[i]);
				a.atoms.push_back(name);
				XFree(name);
			}
		if (data)
			XFree(data);
		return a;
	}

	answer_t read(const char* target)
	{
		ask(target);
		return wait_for_answer();
	}

private:
	Display* m_display = nullptr;
	Window m_window = 0;
};

class X11ClipboardOwner : public skv_test::x11_test
{
protected:
	void SetUp() override
	{
		skv_test::x11_test::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		m_old_timeout = g_clipboard_timeout_ms;
		g_clipboard_timeout_ms = 150;
		WIN_clipboard_reset();
	}
	void TearDown() override
	{
		if (g_gfx_display)
		{
			WIN_clipboard_reset();
			g_clipboard_timeout_ms = m_old_timeout;
		}
		skv_test::x11_test::TearDown();
	}

	int m_old_timeout = 0;
};

const std::string k_clip_text = "Flugplatz \xc3\xbc 42 \xe2\x82\xac";

TEST_F(X11ClipboardOwner, AnotherClientReadsWhatWePut)
{
	clip_other_client other;
	ASSERT_TRUE(other.ok());
	ASSERT_TRUE(WIN_clipboard_put_text(k_clip_text.c_str()));

	const auto targets = other.read("TARGETS");
	ASSERT_FALSE(targets.refused);
	EXPECT_EQ(targets.atoms, (std::vector<std::string>{"TARGETS", "UTF8_STRING", "STRING"}));

	struct case_t
	{
		const char* target;
		bool refused;
		std::string bytes;
	} cases[] = {
		{"UTF8_STRING", false, k_clip_text},
		{"STRING", false, "Flugplatz \xfc 42 ?"}, // Latin-1 has no euro sign
		{"image/png", true, ""},
	};
	for (const case_t& c : cases)
	{
		const auto a = other.read(c.target);
		EXPECT_EQ(a.refused, c.refused) << c.target;
		EXPECT_EQ(a.bytes, c.bytes) << c.target;
		if (!c.refused)
		{
			EXPECT_EQ(a.type, c.target);
		}
	}

	// Our own read comes from the copy: through the server it would wait for our own event pass.
	std::string out;
	ASSERT_TRUE(WIN_clipboard_get_text(out));
	EXPECT_EQ(out, k_clip_text);
}

TEST_F(X11ClipboardOwner, AfterAnotherClientTakesItWeReadItsText)
{
	ASSERT_TRUE(WIN_clipboard_put_text("ours"));
	std::string out;
	{
		skv_test::clipboard_owner other(skv_test::clipboard_owner::answer_text, "theirs");
		ASSERT_TRUE(other.ok());
		// Before our event pass has seen the loss...
		ASSERT_TRUE(WIN_clipboard_get_text(out));
		EXPECT_EQ(out, "theirs");
		// ...and after it.
		pump_all();
		out.clear();
		ASSERT_TRUE(WIN_clipboard_get_text(out));
		EXPECT_EQ(out, "theirs");
	}
	// The other client is gone, and our old copy does not come back.
	XSync(g_gfx_display, False);
	out = "unchanged";
	EXPECT_FALSE(WIN_clipboard_get_text(out));
	EXPECT_EQ(out, "unchanged");
}

TEST_F(X11ClipboardOwner, RequestorThatVanishesDoesNotEndTheProgram)
{
	ASSERT_TRUE(WIN_clipboard_put_text("short-lived"));
	{
		clip_other_client gone;
		ASSERT_TRUE(gone.ok());
		gone.ask("UTF8_STRING");
		XSync(gone.display(), False);
	}
	// Our answer goes to a window that no longer exists.
	pump_all();
	clip_other_client other;
	ASSERT_TRUE(other.ok());
	EXPECT_EQ(other.read("UTF8_STRING").bytes, "short-lived");
}

TEST_F(X11ClipboardOwner, PutWithoutADisplayOrTextFails)
{
	EXPECT_FALSE(WIN_clipboard_put_text(nullptr));
	Display* display = g_gfx_display;
	g_gfx_display = nullptr;
	const bool put = WIN_clipboard_put_text("nowhere");
	g_gfx_display = display;
	EXPECT_FALSE(put);
}

// Selection events of other owners, and other events, are left to the rest of the event pass.
TEST_F(X11ClipboardOwner, OnlyOurSelectionEventsAreTaken)
{
	ASSERT_TRUE(WIN_clipboard_put_text("ours"));
	XEvent request{};
	request.type = SelectionRequest;
	request.xselectionrequest.display = g_gfx_display;
	request.xselectionrequest.owner = DefaultRootWindow(g_gfx_display);
	EXPECT_FALSE(WIN_clipboard_handle_event(&request));
	XEvent clear{};
	clear.type = SelectionClear;
	clear.xselectionclear.display = g_gfx_display;
	clear.xselectionclear.window = DefaultRootWindow(g_gfx_display);
	EXPECT_FALSE(WIN_clipboard_handle_event(&clear));
	XEvent key{};
	key.type = KeyPress;
	EXPECT_FALSE(WIN_clipboard_handle_event(&key));
	std::string out;
	EXPECT_TRUE(WIN_clipboard_get_text(out));
	EXPECT_EQ(out, "ours");

	// Only atoms the server already knows are looked up.
	testing::internal::CaptureStderr();
	EXPECT_EQ(get_atom("SKV_TEST_NO_SUCH_ATOM"), (Atom)None);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Atom \"SKV_TEST_NO_SUCH_ATOM\" doesn't exist.\n");
}

} // namespace
