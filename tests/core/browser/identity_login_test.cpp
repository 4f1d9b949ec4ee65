// The browser sign-in against the fake identity service: the real web view on the test display,
// the local web server receiving the redirect and the account session exchanging the code.
#include <gtest/gtest.h>
// Before Xlib, whose macros clash with its names.
#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <string>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/browser/identity_login_handler.h"
#include "core/files/translate.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "core/gfx/gfx_window_system.h"
#include "core/installer/http_download.h"
#include "core/installer/UTL_uuid.h"
#include "core/installer/http_req.h"
#include "core/installer/yq_pkce.h"
#include "core/thread/UTL_runloop.h"
#include "core/gfx/gfx_window_init.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_vr.h"
#include "core/web/yq_web_server.h"
#include "kit/command_line.h"
#include "kit/environment.h"
#include "kit/fake_identity.h"
#include "kit/frame_loop.h"
#include "kit/runloop_owner.h"
#include "kit/temp_dir.h"
#include "kit/loopback_port.h"
#include "kit/x11_close_request.h"

namespace {

using skv_test::authorize_mode;

class BrowserWebViewSignIn : public skv_test::vk_window_test
{
protected:
	void SetUp() override
	{
		SKV_NEED_DISPLAY();
		vk_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		UTL_set_synthetic_monitor_environment(0, nullptr);
		setenv("GDK_BACKEND", "x11", 1);
		ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
		ASSERT_TRUE(yq_browser_native_load_webkit());
		const int bounds[4] = {100, 100, 900, 700};
		main = wmgr_create_new_window(wmgr_mode_window, wmgr_usage_normal_visuals, bounds, 0, nullptr, 0, 0, 0, 0, 0,
			false, "Main");
		ASSERT_NE(main, nullptr);
		m_tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
		curl_global_init(CURL_GLOBAL_ALL);
		UTL_http_init();
		UTL_http_download_init();
		m_http = true;
		idp = std::make_unique<skv_test::fake_identity_service>();
		env = std::make_unique<skv_test::account_env>();
		env->start(false);
		testing::internal::CaptureStdout();
		yq_web_server_start();
		server_output = testing::internal::GetCapturedStdout();
	}
	void TearDown() override
	{
		handler.reset();
		if (m_tick)
			g_source_remove(m_tick);
		if (idp)
			idp->release_authorize();
		pump_for_a_moment();
		yq_web_server_reset_for_tests();
		env.reset();
		idp.reset();
		if (m_http)
		{
			UTL_http_download_cleanup();
			curl_global_cleanup();
		}
		skv_test::set_command_line({});
		if (device)
		{
			while (wmgr_count_windows() > 0)
				delete wmgr_get_nth_window(wmgr_count_windows() - 1);
			wmgr_reset_render_passes_for_tests();
			wmgr_vr_reset_for_tests();
			device->wait_idle();
			device->get_resource_pool()->clean_up();
			wins.pixel_multiplier = 1.0f;
		}
		vk_device_test::TearDown();
	}

	void start_sign_in(bool iap = false)
	{
		identity_login_delegate d;
		d.on_login_result = [this](const yq_account_mgr_result& r) {
			results.push_back(r);
			url_at_result = handler && handler->browser() ? handler->browser()->get_url() : "";
		};
		d.on_browser_error = [this](const std::string& m) { browser_errors.push_back(m); };
		d.on_browser_closed = [this] { ++closes; };
		handler = std::make_unique<identity_login_handler>(std::move(d), iap);
	}

	bool pump_until(const std::function<bool()>& pred, double seconds = 30)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		while (!pred())
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			g_main_context_iteration(nullptr, FALSE);
			UTL_runloop_run(100, 10000);
		}
		return true;
	}
	void pump_for_a_moment()
	{
		for (int i = 0; i < 20; ++i)
		{
			while (g_main_context_iteration(nullptr, FALSE))
			{
			}
			UTL_runloop_drain();
		}
	}

	// A GET of the local web server's redirect, answered while the main thread is pumped.
	int send_redirect(const std::string& query)
	{
		auto reply = std::async(std::launch::async, [query] {
			httplib::Client c("127.0.0.1", yq_web_server_get_dynamic_port());
			auto r = c.Get("/login/redirect?" + query);
			return r ? r->status : -1;
		});
		pump_until([&] { return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
		return reply.get();
	}

	bool window_shows(unsigned rgb)
	{
		GtkWidget* w = handler && handler->browser() ? handler->browser()->get_window() : nullptr;
		if (!w || !gtk_widget_get_window(w))
			return false;
		XImage* image = XGetImage(g_gfx_display, GDK_WINDOW_XID(gtk_widget_get_window(w)), 100, 200, 1, 1, AllPlanes,
			ZPixmap);
		if (!image)
			return false;
		const unsigned long p = XGetPixel(image, 0, 0);
		XDestroyImage(image);
		auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
		return near(int((p >> 16) & 0xff), int((rgb >> 16) & 0xff)) && near(int((p >> 8) & 0xff), int((rgb >> 8) & 0xff)) &&
			   near(int(p & 0xff), int(rgb & 0xff));
	}

	skyvane_window* main = nullptr;
	std::unique_ptr<skv_test::fake_identity_service> idp;
	std::unique_ptr<skv_test::account_env> env;
	std::unique_ptr<identity_login_handler> handler;
	std::string server_output;
	std::vector<yq_account_mgr_result> results;
	std::vector<std::string> browser_errors;
	std::string url_at_result;
	int closes = 0;

private:
	guint m_tick = 0;
	bool m_http = false;
};

// The whole road: authorize request, redirect, exchange, login-complete page with the token.
TEST_F(BrowserWebViewSignIn, SignsInAndShowsTheLoginCompletePage)
{
	skv_test::log_capture log;
	start_sign_in();
	ASSERT_TRUE(pump_until([&] { return !results.empty() || !browser_errors.empty(); })) << log.text();
	ASSERT_TRUE(browser_errors.empty()) << browser_errors[0];
	ASSERT_EQ(results.size(), 1u);
	EXPECT_EQ(results[0].status, yq_result_ok);
	EXPECT_TRUE(env->delegate.has("logged_in"));

	const auto q = idp->authorize_query();
	EXPECT_EQ(q.at("client_id"), skv_test::k_fake_client_id);
	EXPECT_EQ(q.at("scope"), "sim");
	EXPECT_EQ(q.at("response_type"), "code");
	EXPECT_EQ(q.at("code_challenge_method"), "S256");
	EXPECT_EQ(q.at("iap"), "0");
	EXPECT_EQ(q.at("state"), handler->state());
	EXPECT_TRUE(std::regex_match(q.at("state"),
		std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
		<< q.at("state");
	const std::string port = std::to_string(yq_web_server_get_dynamic_port());
	EXPECT_NE(server_output.find("Webserver Dynamic port is: " + port + "\n"), std::string::npos) << server_output;
	EXPECT_EQ(q.at("redirect_uri"), "http://127.0.0.1:" + port + "/login/redirect");

	// The token request proves the verifier behind the challenge and carries the page's code.
	const auto forms = idp->token_forms();
	ASSERT_EQ(forms.size(), 1u);
	EXPECT_EQ(generate_code_challenge(forms[0].at("code_verifier")), q.at("code_challenge"));
	EXPECT_EQ(forms[0].at("code"), skv_test::fake_identity_service::k_authorize_code);
	EXPECT_EQ(forms[0].at("redirect_uri"), q.at("redirect_uri"));

	// The login-complete page was on its way before the success was reported.
	EXPECT_EQ(url_at_result.rfind(idp->issuer() + "/oauth2/login-complete?title=", 0), 0u) << url_at_result;
	ASSERT_TRUE(pump_until([&] { return !idp->login_complete_requests().empty(); }));
	const auto done = idp->login_complete_requests()[0];
	EXPECT_EQ(done.headers.at("Authorization"), "Bearer " + idp->last_access_token());
	EXPECT_EQ(done.headers.at("Accept-Language"), "en,en-US,en");
	EXPECT_EQ(done.query, "title=Skyvane 12 Installer/Updater"); // as the server decodes it
	// Only the login-complete page gets the token.
	for (const auto& r : idp->server().requests())
	{
		if (r.path != "/oauth2/login-complete")
		{
			EXPECT_EQ(r.headers.count("Authorization"), 0u) << r.path;
		}
	}
	EXPECT_TRUE(pump_until([&] { return window_shows(skv_test::k_login_complete_colour); }, 10));

	EXPECT_GE(log.count("W/LOGIN: Setting browser language to allow: en"), 2);
	EXPECT_EQ(log.count("I/BROWSER: authorize page"), 1) << log.text();
	EXPECT_EQ(log.text().find(idp->last_access_token()), std::string::npos) << "the log holds no token";
	EXPECT_EQ(log.text().find(idp->last_refresh_token()), std::string::npos);

	// The state is used up: a replay finds nobody waiting.
	EXPECT_EQ(send_redirect("code=again&state=" + handler->state()), 404);
	EXPECT_EQ(results.size(), 1u);
}

// A sign-in window keeps the service's session cookie to itself: the next window, after a logout,
// opens the authorize page without it, so the service cannot hand back the account signed out.
TEST_F(BrowserWebViewSignIn, ASignInAfterLogoutCarriesNoSessionOfTheLast)
{
	auto authorize_cookies = [&] {
		std::vector<std::string> out;
		for (const auto& r : idp->server().requests())
			if (r.path == "/oauth2/authorize")
				out.push_back(r.headers.count("Cookie") ? r.headers.at("Cookie") : "");
		return out;
	};
	const std::string cookie = std::string(skv_test::fake_identity_service::k_session_cookie) + "=account-1";
	start_sign_in();
	ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
	ASSERT_EQ(results[0].status, yq_result_ok);
	// Within the window the cookie works: the login-complete page gets it.
	ASSERT_TRUE(pump_until([&] { return !idp->login_complete_requests().empty(); }));
	const auto done = idp->login_complete_requests()[0];
	EXPECT_EQ(done.headers.count("Cookie") ? done.headers.at("Cookie") : "", cookie);

	bool logged_out = false;
	gAccountMgr.logout({ctx_main_runloop, [&](yq_account_mgr_result) { logged_out = true; }});
	ASSERT_TRUE(pump_until([&] { return logged_out; }));
	handler.reset();
	pump_for_a_moment();

	results.clear();
	start_sign_in();
	ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
	EXPECT_EQ(results[0].status, yq_result_ok);
	EXPECT_EQ(authorize_cookies(), (std::vector<std::string>{"", ""}));
}

// What the redirect carries decides the outcome; the page's other calls never end the sign-in.
TEST_F(BrowserWebViewSignIn, RedirectOutcomes)
{
	struct
	{
		const char* what;
		authorize_mode mode;
		int error_number;	// 0: success; -1: refused, the sign-in goes on waiting
	} cases[] = {
		{"another state", authorize_mode::wrong_state, -1},
		{"the state in upper case", authorize_mode::state_case, -1},
		{"no code", authorize_mode::no_code, 200042},
		{"size call without height", authorize_mode::size_without_height, 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		skv_test::log_capture log;
		results.clear();
		idp->set_authorize_mode(c.mode);
		const size_t exchanges = idp->token_forms().size();
		start_sign_in();
		if (c.error_number < 0)
		{
			// The page's redirect was answered (its load ended) and ended nothing.
			const std::string redirect =
				"http://127.0.0.1:" + std::to_string(yq_web_server_get_dynamic_port()) + "/login/redirect?";
			ASSERT_TRUE(pump_until([&] {
				gboolean loading = TRUE;
				g_object_get(handler->browser()->get_web_view(), "is-loading", &loading, nullptr);
				return handler->browser()->get_url().rfind(redirect, 0) == 0 && !loading;
			})) << handler->browser()->get_url();
			pump_for_a_moment();
			EXPECT_TRUE(results.empty());
			EXPECT_EQ(idp->token_forms().size(), exchanges);
			EXPECT_EQ(send_redirect("code=good&state=" + handler->state()), 200);
			ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
			EXPECT_EQ(results[0].status, yq_result_ok);
		}
		else if (c.error_number > 0)
		{
			ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
			EXPECT_EQ(results[0].status, yq_result_failed);
			ASSERT_TRUE(results[0].error.has_value());
			EXPECT_EQ(results[0].error->domain(), 7u);
			EXPECT_EQ(results[0].error->number(), c.error_number);
			// A failed sign-in the owner keeps still takes the right redirect.
			results.clear();
			EXPECT_EQ(send_redirect("code=good&state=" + handler->state()), 200);
			ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
			EXPECT_EQ(results[0].status, yq_result_ok);
		}
		else
		{
			ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
			EXPECT_EQ(results[0].status, yq_result_ok);
			EXPECT_EQ(log.count("I/BROWSER: size: RPC execution error: Missing width or height parameters"), 1)
				<< log.text();
		}
		handler.reset();
		pump_for_a_moment();
	}
}

// Any web page or local program can send a request to the redirect address while the sign-in
// waits on the service's page: one without this sign-in's state is answered 400 and reported
// nowhere; the sign-in goes on waiting and its own redirect still signs in.
TEST_F(BrowserWebViewSignIn, OnlyItsOwnRedirectEndsTheSignIn)
{
	idp->set_authorize_mode(authorize_mode::never_redirects);
	skv_test::log_capture log;
	start_sign_in();
	ASSERT_TRUE(pump_until([&] { return window_shows(skv_test::k_authorize_page_colour); }));
	std::string upper = handler->state();
	for (char& ch : upper)
		ch = char(std::toupper(static_cast<unsigned char>(ch)));
	for (const std::string& query : {std::string(), std::string("code=c"), std::string("code=c&state="),
			 std::string("code=c&state=wrong"), "code=c&state=" + upper, std::string("error=access_denied"),
			 "error=access_denied&state=" + upper})
	{
		SCOPED_TRACE(query);
		EXPECT_EQ(send_redirect(query), 400);
	}
	pump_for_a_moment();
	EXPECT_TRUE(results.empty());
	EXPECT_TRUE(browser_errors.empty());
	EXPECT_TRUE(idp->token_forms().empty());
	EXPECT_EQ(log.count("E/LOGIN"), 0) << log.text();
	EXPECT_EQ(log.count("E/WEBSRV"), 0) << log.text();

	EXPECT_EQ(send_redirect("code=good&state=" + handler->state()), 200);
	ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
	EXPECT_EQ(results[0].status, yq_result_ok);
	EXPECT_TRUE(env->delegate.has("logged_in"));
	ASSERT_EQ(idp->token_forms().size(), 1u);
	EXPECT_EQ(idp->token_forms()[0].at("code"), "good");
}

// A refused exchange is passed on as it is; a session without a token afterwards reports nothing.
TEST_F(BrowserWebViewSignIn, ExchangeOutcomes)
{
	idp->script_token({400, R"({"reason_code": 11})"});
	start_sign_in();
	ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
	EXPECT_EQ(results[0].status, yq_result_rejected);
	ASSERT_TRUE(results[0].error.has_value());
	EXPECT_EQ(results[0].error->domain(), 2u);
	EXPECT_EQ(results[0].error->number(), 400);
	EXPECT_TRUE(idp->login_complete_requests().empty());
	handler.reset();

	// The session loses its user between the exchange and the token question.
	results.clear();
	bool logged_out = false;
	start_sign_in();
	ASSERT_TRUE(pump_until([&] { return idp->token_forms().size() == 2; }));
	gAccountMgr.logout({ctx_main_runloop, [&](yq_account_mgr_result) { logged_out = true; }});
	ASSERT_TRUE(pump_until([&] { return logged_out; }));
	pump_for_a_moment();
	EXPECT_TRUE(results.empty());
	EXPECT_TRUE(idp->login_complete_requests().empty());
}

// The browser's own ends: the close button, a page that cannot load, the window of a second
// sign-in and the slot of the first. The window's title is in the loaded table's language.
TEST_F(BrowserWebViewSignIn, BrowserEnds)
{
	idp->set_authorize_mode(authorize_mode::never_redirects);
	skv_test::log_capture log;
	skv_test::temp_dir dir;
	dir.write("table.txt", "A\n900 Version\nTRANSLATION\nSTRING Skyvane Identity Login====Skyvane-Identity-Anmeldung\n");
	struct english_again
	{
		~english_again() { UTL_translate_clear(); }
	} restore;
	UTL_translate_load_path(lang_german, dir / "table.txt");
	start_sign_in(true);
	ASSERT_TRUE(pump_until([&] { return window_shows(skv_test::k_authorize_page_colour); }));
	EXPECT_EQ(idp->authorize_query().at("iap"), "1");

	// The page's resize request reaches the window: 600 x 700.
	GtkWidget* w = handler->browser()->get_window();
	EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "Skyvane-Identity-Anmeldung");
	EXPECT_TRUE(pump_until([&] {
		int width = 0, height = 0;
		gtk_window_get_size(GTK_WINDOW(w), &width, &height);
		return width == 600 && height == 700;
	}, 10));

	skv_test::send_close_request(gdk_x11_display_get_xdisplay(gdk_display_get_default()),
		GDK_WINDOW_XID(gtk_widget_get_window(w)));
	ASSERT_TRUE(pump_until([&] { return closes == 1; }));
	EXPECT_TRUE(results.empty());

	// A second sign-in takes the slot; ending the first afterwards empties it: an owner ends the
	// old sign-in before it starts the next.
	auto first = std::move(handler);
	start_sign_in();
	EXPECT_EQ(send_redirect("code=c&state=" + first->state()), 400); // the first's state is not the second's
	EXPECT_TRUE(results.empty());
	first.reset();
	EXPECT_EQ(get_native_browser_count(), 1);
	EXPECT_EQ(send_redirect("code=c&state=" + handler->state()), 404);
	handler.reset();
	pump_for_a_moment();

	// "--identity_url" moves the authorize page only: here to a port nobody listens on.
	const std::string moved = "http://127.0.0.1:" + std::to_string(skv_test::unused_loopback_port()) + "/authorize?x=1";
	const std::string option = "--identity_url=" + moved;
	skv_test::set_command_line({option.c_str()});
	start_sign_in();
	EXPECT_EQ(handler->request_url().rfind(moved + "&client_id=", 0), 0u) << handler->request_url();
	ASSERT_TRUE(pump_until([&] { return !browser_errors.empty(); })) << handler->browser()->get_url() << "\n" << log.text();
	EXPECT_FALSE(browser_errors[0].empty());
}

// The page's sizes are read as integers: null is 0 (the window keeps its smallest width) and is
// answered with success, text is refused with the reader's own error.
TEST_F(BrowserWebViewSignIn, PageSizesAreReadAsIntegers)
{
	idp->set_authorize_mode(authorize_mode::never_redirects);
	skv_test::log_capture log;
	start_sign_in();
	ASSERT_TRUE(pump_until([&] { return window_shows(skv_test::k_authorize_page_colour); }));
	GtkWidget* w = handler->browser()->get_window();
	auto height_is = [&](int wanted) {
		return pump_until([&] {
			int width = 0, height = 0;
			gtk_window_get_size(GTK_WINDOW(w), &width, &height);
			return height == wanted;
		}, 10);
	};
	ASSERT_TRUE(height_is(700));
	handler->browser()->inject_javascript(R"(
function ask(name, params) {
  window.skyvane.setBrowserSize(params).then(function() { window.skyvane.LOG_I(name + ': resized'); },
    function(e) { window.skyvane.LOG_I(name + ': ' + e.message); });
}
ask('text', {width: 'wide', height: 500});
ask('null', {width: null, height: 650});
)");
	ASSERT_TRUE(pump_until([&] { return log.count("I/BROWSER: null: ") == 1 && log.count("I/BROWSER: text: ") == 1; }))
		<< log.text();
	EXPECT_EQ(log.count("I/BROWSER: null: resized"), 1) << log.text();
	EXPECT_EQ(log.count("I/BROWSER: text: RPC execution error: "), 1) << log.text();
	EXPECT_EQ(log.count("Missing width or height parameters"), 0) << log.text();
}

// Without the local web server the redirect names port 0; the values go in as they are.
TEST(SignInRequest, AuthorizeUrl)
{
	EXPECT_EQ(identity_login_handler::authorize_url("https://id.test/oauth2/authorize", "app-1", "ch_-", 0,
				  "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b", false),
		"https://id.test/oauth2/authorize?client_id=app-1&scope=sim&response_type=code&code_challenge=ch_-"
		"&code_challenge_method=S256&redirect_uri=http://127.0.0.1:0/login/redirect"
		"&state=6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b&iap=0");
	EXPECT_EQ(identity_login_handler::authorize_url("http://h/a?k=v", "c", "x", 8123, "s", true),
		"http://h/a?k=v&client_id=c&scope=sim&response_type=code&code_challenge=x&code_challenge_method=S256"
		"&redirect_uri=http://127.0.0.1:8123/login/redirect&state=s&iap=1");
}

// Without the local web server (as with "--no_web_server") the redirect names port 0.
TEST(SignInRequest, WithoutTheWebServerThePortIsZero)
{
	skv_test::runloop_owner runloop;
	runloop.start();
	yq_web_server_reset_for_tests();
	yq_browser_native_reset_loader_for_tests(); // no window: the web view counts as missing
	std::string error;
	identity_login_delegate d;
	d.on_login_result = [](const yq_account_mgr_result&) {};
	d.on_browser_error = [&](const std::string& m) { error = m; };
	d.on_browser_closed = [] {};
	{
		identity_login_handler h(std::move(d), true);
		EXPECT_NE(h.request_url().find("&redirect_uri=http://127.0.0.1:0/login/redirect&state=" + h.state() +
										"&iap=1"),
			std::string::npos)
			<< h.request_url();
		// Different every time, from the system's random source.
		identity_login_handler other({[](const yq_account_mgr_result&) {}, [](const std::string&) {}, [] {}}, false);
		EXPECT_NE(other.state(), h.state());
	}
	// Ended before its report could run: nothing is reported.
	UTL_runloop_drain();
	EXPECT_EQ(error, "");
}

// A random seed that cannot be drawn ends the sign-in with its error, reported as a sign-in's
// failures are, and opens no window.
TEST(SignInRequest, ASeedThatCannotBeDrawnEndsTheSignIn)
{
	skv_test::runloop_owner runloop;
	runloop.start();
	UTL_uuid_set_seed_source([](uint32_t*, size_t) { return err_code_t(err_domain_errno, EMFILE, "getrandom"); });
	std::vector<yq_account_mgr_result> results;
	std::vector<std::string> browser_errors;
	identity_login_delegate d;
	d.on_login_result = [&](const yq_account_mgr_result& r) { results.push_back(r); };
	d.on_browser_error = [&](const std::string& m) { browser_errors.push_back(m); };
	d.on_browser_closed = [] {};
	identity_login_handler h(std::move(d), false);
	UTL_uuid_set_seed_source(nullptr);
	UTL_runloop_drain();
	ASSERT_EQ(results.size(), 1u);
	EXPECT_EQ(results[0].status, yq_result_failed);
	ASSERT_TRUE(results[0].error);
	EXPECT_EQ(*results[0].error, err_code_t(err_domain_errno, EMFILE));
	EXPECT_EQ(results[0].error->detail, "getrandom");
	EXPECT_TRUE(browser_errors.empty());
	EXPECT_EQ(h.browser(), nullptr);
	EXPECT_TRUE(h.state().empty());
}

} // namespace
