// The sign-in step in the real host window with the real web view: a two-step flow (the
// "Authentication" fork holding the step, then a last step) on the test display, the fake identity
// service's pages read back from the sign-in window, the step's three views from the screen, and
// an X pointer click on Continue while the sign-in window is open.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_identity.h"
#include "app/Installer-f/ins_ui_main.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_images.h"
#include "core/browser/identity_login_handler.h"
#include "core/browser/yq_browser_native.h"
#include "core/installer/http_download.h"
#include "core/installer/http_req.h"
#include "core/installer/ins_paths.h"
#include "core/thread/UTL_runloop.h"
#include "core/ui/monitor_res.h"
#include "core/ui/x11_test_util.h"
#include "core/web/yq_web_server.h"
#include "kit/command_line.h"
#include "kit/fake_identity.h"
#include "kit/gui_window.h"
#include "kit/temp_dir.h"
#include "kit/window_pixels.h"
#include "kit/quiet_env.h"
#include "kit/loopback_port.h"
#include "kit/x11_close_request.h"

namespace {

struct x11_identity_last_step : wizard_func
{
	explicit x11_identity_last_step(wizard_container* c) : wizard_func(c, "Done", "Done") {}
	wizard_func* go(wizard_screen& s) override
	{
		s.title = "done";
		return this;
	}
};

struct x11_identity_flow : wizard_collection
{
	x11_identity_flow() : wizard_collection(nullptr)
	{
		fork = new wizard_func_fork(this, "Authentication", "Auth decision fork", [] { return true; });
		step = new any_identity_login(fork, ins_install_update);
		fork->set_steps(step, nullptr);
		steps.push_back(fork);
		steps.push_back(new x11_identity_last_step(this));
	}
	wizard_func_fork* fork;
	any_identity_login* step;
};

// The first button under a widget.
gui_widget* x11_identity_button(gui_widget* w)
{
	if (!w)
		return nullptr;
	if (dynamic_cast<gui_action_button*>(w))
		return w;
	for (int i = 0; i < w->count_children(); ++i)
		if (gui_widget* b = x11_identity_button(w->get_nth_child(i)))
			return b;
	return nullptr;
}

class X11IdentityStep : public skv_test::gui_window_test
{
protected:
	void SetUp() override
	{
		gui_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		skv_test::set_env_quietly("GDK_BACKEND", "x11");
		ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
		ASSERT_TRUE(yq_browser_native_load_webkit());
		ins_globals_reset();
		curl_global_init(CURL_GLOBAL_ALL);
		UTL_http_init();
		UTL_http_download_init();
		m_http = true;
		idp = std::make_unique<skv_test::fake_identity_service>();
		env = std::make_unique<skv_test::account_env>();
		yq_web_server_start();
		saved_dest = dest_dir_path;
		dest_dir_path = dest.path() + "/";
		mkdir((dest_dir_path + "Output/").c_str(), 0755);
		m_tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
	}
	void TearDown() override
	{
		if (host)
		{
			gui_widget_controller::set_root_controller(nullptr, 0);
			host.reset();
			gui_widget_controller::end_widgets_per_frame();
		}
		if (m_tick)
			g_source_remove(m_tick);
		if (idp)
			idp->release_authorize();
		for (int i = 0; i < 20; ++i)
		{
			while (g_main_context_iteration(nullptr, FALSE))
			{
			}
			UTL_runloop_drain();
		}
		if (gAccountMgr.session_running())
		{
			gAccountMgr.end_session();
			env->settle();
		}
		yq_web_server_reset_for_tests();
		env.reset();
		idp.reset();
		if (m_http)
		{
			UTL_http_download_cleanup();
			curl_global_cleanup();
			dest_dir_path = saved_dest;
			ins_globals_reset();
		}
		gui_images_reset_for_tests();
		gui_window_test::TearDown();
	}

	// Frames of the host with the window's events, GTK and the run loop, until pred holds.
	bool frames_until(const std::function<bool()>& pred, double seconds = 30)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		while (!pred())
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			frame();
		}
		return true;
	}
	void frame()
	{
		while (XPending(g_gfx_display))
		{
			XEvent event;
			XNextEvent(g_gfx_display, &event);
			LIN_handleevt(&event);
		}
		draw_frame();
		for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i)
		{
		}
		UTL_runloop_run(100, 5000);
	}

	// The host over the window, on the flow's last step, then moved to the sign-in fork.
	void open_sign_in_step(x11_identity_flow& flow)
	{
		host = std::make_unique<ins_ui_main>(nullptr);
		gui_widget_controller::set_root_controller(host.get(), 0);
		host->get_root_widget()->set_bounds(global);
		host->set_current_step(flow.steps[1]);
		host->request_wizard_change(flow.fork, ins_btn_none);
	}

	ins_ui_identity_controller* screen() { return dynamic_cast<ins_ui_identity_controller*>(host->body()); }
	float view() { return screen() ? screen()->get_control_value(ins_ui_identity_controller::id_switcher) : 0.0f; }

	// The sign-in window's pixel at (x, y) from the top left, as the X server has it.
	bool browser_shows(unsigned rgb)
	{
		identity_login_handler* flow = screen() ? screen()->login_flow() : nullptr;
		GtkWidget* win = flow && flow->browser() ? flow->browser()->get_window() : nullptr;
		if (!win || !gtk_widget_get_window(win))
			return false;
		XImage* image = XGetImage(g_gfx_display, GDK_WINDOW_XID(gtk_widget_get_window(win)), 100, 200, 1, 1, AllPlanes,
			ZPixmap);
		if (!image)
			return false;
		const unsigned long p = XGetPixel(image, 0, 0);
		XDestroyImage(image);
		return skv_test::near_colour(uint32_t(p & 0xffffff), rgb, 12);
	}

	// The body's pixels from the last grab.
	std::vector<uint32_t> body_pixels()
	{
		int b[4];
		screen()->get_root_widget()->get_bounds(b);
		std::vector<uint32_t> out;
		for (int y = b[1]; y < b[3]; ++y)
			for (int x = b[0]; x < b[2]; ++x)
				out.push_back(at(x, y));
		return out;
	}
	static int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
	{
		int n = 0;
		for (size_t i = 0; i < a.size() && i < b.size(); ++i)
			n += !skv_test::near_colour(a[i], b[i], 12);
		return n;
	}

	std::unique_ptr<skv_test::fake_identity_service> idp;
	std::unique_ptr<skv_test::account_env> env;
	std::unique_ptr<ins_ui_main> host;
	skv_test::temp_dir dest;
	std::string saved_dest;

private:
	guint m_tick = 0;
	bool m_http = false;
};

TEST_F(X11IdentityStep, SignsInThroughTheWebView)
{
	if (!device)
		return;
	skv_test::log_capture log;
	x11_identity_flow flow;
	idp->hold_authorize(true);

	// The host opens the fork: the step starts its session and shows the loading view first.
	open_sign_in_step(flow);
	ASSERT_EQ(host->current_step(), flow.fork);
	ASSERT_NE(screen(), nullptr);
	EXPECT_EQ(view(), 1.0f);
	draw_frame();
	grab();
	const std::vector<uint32_t> loading = body_pixels();
	EXPECT_EQ(host->step_labels(), (std::vector<std::string>{"Authentication", "Done"}));

	ASSERT_TRUE(frames_until([&] { return view() == 2.0f; }));
	EXPECT_EQ(host->screen().next, nullptr);
	draw_frame();
	grab();
	const std::vector<uint32_t> signed_out = body_pixels();

	// The launch button opens the sign-in window on the authorize page.
	gui_widget* launch = x11_identity_button(screen()->find_by_id(2));
	ASSERT_NE(launch, nullptr);
	int b[4];
	launch->get_bounds(b);
	draw_frame();
	click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
	ASSERT_TRUE(frames_until([&] { return screen()->login_in_progress(); }, 5)) << "the press never reached the button";
	ASSERT_TRUE(frames_until([&] { return browser_shows(skv_test::k_authorize_page_colour); }));

	// Launching again closes the first window before the second opens.
	GtkWidget* first_window = screen()->login_flow()->browser()->get_window();
	screen()->launch_login();
	EXPECT_NE(screen()->login_flow()->browser()->get_window(), first_window);
	EXPECT_EQ(get_native_browser_count(), 1);
	ASSERT_TRUE(frames_until([&] { return browser_shows(skv_test::k_authorize_page_colour); }));

	idp->release_authorize();
	ASSERT_TRUE(frames_until([&] { return browser_shows(skv_test::k_login_complete_colour); })) << log.text();
	ASSERT_TRUE(frames_until([&] { return view() == 3.0f; }));
	EXPECT_EQ(screen()->account_text(), "Name: Test User\nEmail: test.user@example.invalid");
	EXPECT_EQ(host->screen().next, flow.steps[1]);
	EXPECT_EQ(host->get_control_value(ins_ui_main::id_continue_switcher), float(ins_ui_main::id_continue));
	EXPECT_EQ(screen()->error_text(), "");

	// The sign-in window's close button ends the flow.
	GtkWidget* window = screen()->login_flow()->browser()->get_window();
	skv_test::send_close_request(gdk_x11_display_get_xdisplay(gdk_display_get_default()),
		GDK_WINDOW_XID(gtk_widget_get_window(window)));
	ASSERT_TRUE(frames_until([&] { return !screen()->login_in_progress(); }));
	EXPECT_EQ(get_native_browser_count(), 0);
	EXPECT_EQ(view(), 3.0f);
	for (int i = 0; i < 5; ++i)
		frame();
	draw_frame();
	grab();
	const std::vector<uint32_t> signed_in = body_pixels();

	// The three views differ where their texts are.
	EXPECT_GT(differing(loading, signed_out), 300);
	EXPECT_GT(differing(signed_out, signed_in), 300);
	EXPECT_GT(differing(loading, signed_in), 300);
	EXPECT_EQ(log.text().find(idp->last_access_token()), std::string::npos) << "the log holds no token";
}

// Whether a top-level window of the display is still there.
bool x11_identity_window_listed(Display* d, Window w)
{
	Window root = 0, parent = 0, *children = nullptr;
	unsigned count = 0;
	bool found = false;
	if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
	{
		for (unsigned i = 0; i < count && !found; ++i)
			found = children[i] == w;
		XFree(children);
	}
	return found;
}

// While the sign-in window is open the main window takes no input: an X pointer click on
// Continue does nothing. Once the sign-in window is closed the same click leaves the step.
TEST_F(X11IdentityStep, TheMainWindowTakesNoInputWhileTheSignInWindowIsOpen)
{
	if (!device)
		return;
	x11_identity_flow flow;
	open_sign_in_step(flow);
	ASSERT_TRUE(frames_until([&] { return view() == 2.0f; }));
	screen()->launch_login();
	ASSERT_TRUE(frames_until([&] { return browser_shows(skv_test::k_login_complete_colour); }));
	ASSERT_TRUE(frames_until([&] { return view() == 3.0f; }));
	GtkWidget* window = screen()->login_flow()->browser()->get_window();
	const Window sign_in = GDK_WINDOW_XID(gtk_widget_get_window(window));
	ASSERT_TRUE(x11_identity_window_listed(g_gfx_display, sign_in));

	gui_widget* next = host->find_by_id(ins_ui_main::id_continue);
	ASSERT_NE(next, nullptr);
	int b[4];
	next->get_bounds(b);
	click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
	EXPECT_FALSE(frames_until([&] { return host->current_step() == flow.steps[1]; }, 2))
		<< "a click reached Continue while the sign-in window was open";

	skv_test::send_close_request(gdk_x11_display_get_xdisplay(gdk_display_get_default()), sign_in);
	ASSERT_TRUE(frames_until([&] { return !screen()->login_in_progress(); }));
	EXPECT_EQ(get_native_browser_count(), 0);
	EXPECT_TRUE(frames_until([&] { return !x11_identity_window_listed(g_gfx_display, sign_in); }, 10));
	click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
	ASSERT_TRUE(frames_until([&] { return host->current_step() == flow.steps[1]; }, 10))
		<< "the click never reached Continue";
}

// Failures of the real flow in the error frame: a redirect without a code, a refused exchange
// and a page that does not load.
TEST_F(X11IdentityStep, FailuresShowInTheErrorFrame)
{
	if (!device)
		return;
	skv_test::log_capture log;
	x11_identity_flow flow;
	open_sign_in_step(flow);
	ASSERT_TRUE(frames_until([&] { return view() == 2.0f; }));

	idp->set_authorize_mode(skv_test::authorize_mode::no_code);
	screen()->launch_login();
	ASSERT_TRUE(frames_until([&] { return !screen()->login_in_progress(); })) << log.text();
	EXPECT_EQ(screen()->error_text(), "Login Error Domain: 7 Code: 200042\nDesc: Malformed OAuth2 response");
	EXPECT_EQ(log.count("E/LOGIN: Login Error Domain: 7 Code: 200042"), 1) << log.text();
	EXPECT_EQ(screen()->get_control_value(ins_ui_identity_controller::id_error_squisher), 1.0f);

	idp->set_authorize_mode(skv_test::authorize_mode::redirect);
	idp->script_token({400, R"({"reason_code": 11})"});
	screen()->launch_login();
	ASSERT_TRUE(frames_until([&] { return !screen()->login_in_progress(); }));
	EXPECT_EQ(screen()->error_text().rfind("Login Error Domain: 2 Code: 400\nDesc: ", 0), 0u) << screen()->error_text();
	EXPECT_EQ(view(), 2.0f);

	// The authorize page moved to where nobody listens: it fails to load.
	const std::string option = "--identity_url=http://127.0.0.1:" + std::to_string(skv_test::unused_loopback_port()) + "/a";
	skv_test::set_command_line({option.c_str()});
	screen()->launch_login();
	skv_test::set_command_line({});
	ASSERT_TRUE(frames_until([&] { return !screen()->login_in_progress(); }));
	EXPECT_EQ(log.count("E/LOGIN: Browser Error: "), 1) << log.text();
	EXPECT_EQ(screen()->error_text().empty(), false);
	EXPECT_EQ(host->screen().next, nullptr);
}

} // namespace
