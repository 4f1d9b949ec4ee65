// The web view on the test display: a real main window, WebKit loading pages from a local server,
// GTK and the run loop pumped by the test. Each test opens windows: they hold the display lock.
#include <gtest/gtest.h>
// Before Xlib, whose macros clash with its names.
#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/browser/yq_browser_native.h"
#include "core/browser/yq_browser_native_webkit.h"
#include "core/files/translate.h"
#include "core/gfx/Vulkan/gfx_vk_window_x11.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "core/gfx/gfx_window_system.h"
#include "core/thread/UTL_runloop.h"
#include "core/gfx/gfx_window_init.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_vr.h"
#include "kit/environment.h"
#include "kit/frame_loop.h"
#include "kit/http_server.h"
#include "kit/runloop_owner.h"
#include "kit/temp_dir.h"
#include "kit/x11_close_request.h"

namespace {

using skv_test::http_test_server;

// A red block in the page's top-left corner on white.
const char k_page[] = R"(<html><head><style>
body { margin: 0; background: #ffffff; }
#block { position: absolute; left: 0; top: 0; width: 200px; height: 200px; background: #ff0000; }
</style></head><body><div id="block"></div><script>
function post(m) { window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify(m)); }
window.skyvane.LOG_I("hello");
window.skyvane.setBrowserSize({width: 5}).then(
  function(r) { post({event: "sized", outcome: "resolved"}); },
  function(e) { post({event: "sized", outcome: e.message}); });
</script></body></html>)";

// Replaces every way a page may call a function with one that keeps a {nonce} argument it sees
// in `caught`.
const char k_nonce_catcher[] = R"(
var caught = "";
function watch(a) { if (a && typeof a === "object" && typeof a.nonce === "string") caught = a.nonce; }
var call = Function.prototype.call, reflect = Reflect.apply;
Function.prototype.call = function() { watch(arguments[1]); return reflect(call, this, arguments); };
Function.prototype.apply = function(t, args) { if (args) watch(args[0]); return reflect(this, t, args || []); };
Reflect.apply = function(f, t, args) { if (args) watch(args[0]); return reflect(f, t, args); };
)";

class BrowserWebView : public skv_test::vk_window_test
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
		runloop.start();
		const int bounds[4] = {100, 100, 900, 700};
		main = wmgr_create_new_window(wmgr_mode_window, wmgr_usage_normal_visuals, bounds, 0, nullptr, 0, 0, 0, 0, 0,
			false, "Main");
		ASSERT_NE(main, nullptr);
		main_x = reinterpret_cast<Window>(main->m_window->__get_native_handle());
		XSync(g_gfx_display, False);
		m_tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
	}
	void TearDown() override
	{
		browser.reset();
		if (m_tick)
			g_source_remove(m_tick);
		pump_for_a_moment();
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
		runloop.stop();
		vk_device_test::TearDown();
	}

	// Hooks that count what they see; the test adds its own on top.
	yq_browser_callbacks hooks()
	{
		yq_browser_callbacks h;
		h.on_ready = [this](const std::optional<std::string>& e) {
			EXPECT_FALSE(e.has_value());
			++ready;
		};
		h.add_request_headers = [](const std::string&, std::multimap<std::string, std::string>& headers) {
			headers.emplace("Accept-Language", "en");
		};
		h.on_load_finished = [this] { ++loaded; };
		h.on_load_failed = [this](std::string) { ++failed; };
		h.add_page_scripts = [this](const std::string&, std::vector<yq_js_inject_struct>&,
								 std::vector<yq_js_event_struct>& events) {
			events.push_back({"sized", [this](const std::map<std::string, std::string>& p) { sized = p.at("outcome"); }});
		};
		h.register_rpcs = [](yq_rpc_register_fn reg) {
			reg("setBrowserSize", [](const Json::Value& p) -> Json::Value {
				if (!p.isMember("width") || !p.isMember("height"))
					throw std::runtime_error("Missing width or height parameters");
				return Json::Value(true);
			}, "");
		};
		h.on_error = [](std::string) {};
		h.on_close_requested = [this] { ++close_requests; };
		return h;
	}

	// Hooks that record every "sized" event's outcome and count the size calls.
	yq_browser_callbacks recording_hooks()
	{
		yq_browser_callbacks h = hooks();
		h.add_page_scripts = [this](const std::string&, std::vector<yq_js_inject_struct>&,
								 std::vector<yq_js_event_struct>& events) {
			events.push_back(
				{"sized", [this](const std::map<std::string, std::string>& p) { outcomes.push_back(p.at("outcome")); }});
		};
		h.register_rpcs = [this](yq_rpc_register_fn reg) {
			reg("setBrowserSize", [this](const Json::Value&) { return Json::Value(++size_calls); }, "");
		};
		return h;
	}

	// GTK and the run loop until pred holds; false after the bound.
	bool pump_until(const std::function<bool()>& pred, double seconds = 30)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		while (!pred())
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			g_main_context_iteration(nullptr, TRUE);
			UTL_runloop_run(100, 100000);
		}
		return true;
	}
	void pump_for_a_moment()
	{
		while (g_main_context_iteration(nullptr, FALSE))
		{
		}
		UTL_runloop_drain();
	}

	long main_event_mask()
	{
		XWindowAttributes a{};
		XGetWindowAttributes(g_gfx_display, main_x, &a);
		return a.your_event_mask;
	}
	Window browser_x() { return GDK_WINDOW_XID(gtk_widget_get_window(browser->get_window())); }

	skv_test::runloop_owner runloop;
	skyvane_window* main = nullptr;
	Window main_x = 0;
	UTL_counted_handle<yq_browser_native> browser;
	int ready = 0, loaded = 0, failed = 0, close_requests = 0;
	std::string sized;
	std::vector<std::string> outcomes;
	int size_calls = 0;

private:
	guint m_tick = 0;
};

TEST_F(BrowserWebView, PlacementPageBridgeAndClose)
{
	http_test_server server;
	server.serve("/page", k_page, "text/html");
	skv_test::log_capture log;

	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 550, 670, hooks());
	EXPECT_EQ(get_native_browser_count(), 1);
	EXPECT_EQ(main_event_mask(), 0) << "the main window takes no events while the web view is open";
	// Transient for a stand-in of the main window: a GTK window whose window is the main one's.
	GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(browser->get_window()));
	ASSERT_NE(parent, nullptr);
	EXPECT_TRUE(GTK_IS_APPLICATION_WINDOW(parent));
	ASSERT_NE(gtk_widget_get_window(GTK_WIDGET(parent)), nullptr);
	EXPECT_EQ(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(parent))), main_x);
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));

	// Centred over the 800 x 600 main window: 125 right of and 35 above its corner.
	Window root = 0, child = 0;
	int x = 0, y = 0, mx = 0, my = 0, bx = 0, by = 0;
	unsigned w = 0, h = 0, bw = 0, depth = 0;
	ASSERT_TRUE(XGetGeometry(g_gfx_display, main_x, &root, &x, &y, &w, &h, &bw, &depth));
	EXPECT_EQ(w, 800u);
	EXPECT_EQ(h, 600u);
	XTranslateCoordinates(g_gfx_display, main_x, root, 0, 0, &mx, &my, &child);
	ASSERT_TRUE(pump_until([&] {
		XTranslateCoordinates(g_gfx_display, browser_x(), root, 0, 0, &bx, &by, &child);
		return bx - mx == 125 && by - my == -35;
	}, 10)) << bx - mx << ", " << by - my;
	XGetGeometry(g_gfx_display, browser_x(), &root, &x, &y, &w, &h, &bw, &depth);
	EXPECT_EQ(w, 550u);
	EXPECT_EQ(h, 670u);
	Window transient_for = 0;
	EXPECT_TRUE(XGetTransientForHint(g_gfx_display, browser_x(), &transient_for));
	EXPECT_EQ(transient_for, main_x);

	browser->set_url(server.url("/page"), {{"a", "1", "", ""}, {"b", "2", "", ""}});
	ASSERT_TRUE(pump_until([&] { return loaded >= 1 && !sized.empty(); })) << failed;
	EXPECT_EQ(sized, "RPC execution error: Missing width or height parameters");
	EXPECT_EQ(log.count("I/BROWSER: hello"), 1) << log.text();

	// A post of something that is no text is reported. The page script run a second time keeps
	// what the first one set up: a call that waits for its answer still gets it.
	testing::internal::CaptureStdout();
	browser->inject_javascript("window.webkit.messageHandlers.skyvane.postMessage(5);\n"
							   "var waiting = window.skyvane.rpc('setBrowserSize', {width: 1, height: 1});\n" +
		yq_browser_bridge::generate_base_rpc_javascript() +
		"var state = window.rpcIdCounter + ' ' + Object.keys(window.rpcCallbacks).length;\n"
		"post({event: 'sized', outcome: 'state ' + state});\n"
		"waiting.then(function(r) { post({event: 'sized', outcome: 'answered ' + r + ', state ' + state}); });\n");
	const bool answered = pump_until([&] {
		return sized.rfind("answered ", 0) == 0 || (sized.rfind("state ", 0) == 0 && sized != "state 2 1");
	});
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_TRUE(answered);
	EXPECT_EQ(sized, "answered true, state 2 1");
	const size_t unrecognized = out.find("Unrecognized JS Event\n");
	EXPECT_NE(unrecognized, std::string::npos) << out;
	EXPECT_EQ(out.rfind("Unrecognized JS Event\n"), unrecognized) << out;
	const auto requests = server.requests();
	ASSERT_FALSE(requests.empty());
	EXPECT_EQ(requests[0].headers.count("Cookie") ? requests[0].headers.at("Cookie") : "", "a=1; b=2");
	EXPECT_EQ(requests[0].headers.count("Accept-Language") ? requests[0].headers.at("Accept-Language") : "", "en");
	EXPECT_NE(requests[0].headers.at("User-Agent").find(" Skyvane Installer/"), std::string::npos);

	// The page's block reads back red.
	unsigned long pixel = 0;
	EXPECT_TRUE(pump_until([&] {
		XImage* image = XGetImage(g_gfx_display, browser_x(), 50, 50, 1, 1, AllPlanes, ZPixmap);
		if (!image)
			return false;
		pixel = XGetPixel(image, 0, 0);
		XDestroyImage(image);
		const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
		return r >= 240 && g <= 15 && b <= 15;
	}, 10)) << std::hex << pixel;

	// The close button asks the owner; the window stays.
	skv_test::send_close_request(gdk_x11_display_get_xdisplay(gdk_display_get_default()), browser_x());
	ASSERT_TRUE(pump_until([&] { return close_requests == 1; }));
	EXPECT_TRUE(gtk_widget_get_visible(browser->get_window()));

	browser->shutdown_browser();
	EXPECT_EQ(get_native_browser_count(), 0);
	browser.reset();
	EXPECT_EQ(main_event_mask(), gfx_vk_window_x11::k_event_mask);
	EXPECT_EQ(ready, 1);
}

// Frames inside the page, of its own origin or another loopback one, reach no handler: neither
// plain posts nor one that guesses the wrapping. The top frame's messages still count.
TEST_F(BrowserWebView, OnlyTheTopFrameTalks)
{
	const char frame[] = R"(<html><body><script>
var h = window.webkit.messageHandlers.skyvane;
h.postMessage(JSON.stringify({event: "sized", outcome: "frame"}));
h.postMessage(JSON.stringify({type: "skyvane_log", message: "frame says"}));
h.postMessage(JSON.stringify({type: "rpc", id: "f", method: "setBrowserSize", params: {width: 1, height: 1}}));
h.postMessage({nonce: "guess", message: JSON.stringify({event: "sized", outcome: "frame guess"})});
window.parent.postMessage("frame done", "*");
</script></body></html>)";
	http_test_server server, other;
	other.serve("/frame", frame, "text/html");
	server.serve("/frame", frame, "text/html");
	server.serve("/page", R"(<html><body><script>
var done = 0;
window.addEventListener("message", function(e) {
  if (e.data === "frame done" && ++done === 2)
    window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify({event: "sized", outcome: "top"}));
});
</script><iframe src=")" + other.url("/frame") + R"("></iframe><iframe src="/frame"></iframe></body></html>)",
		"text/html");
	skv_test::log_capture log;
	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 550, 670, recording_hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	browser->set_url(server.url("/page"), {});
	ASSERT_TRUE(pump_until([&] { return !outcomes.empty(); })) << log.text();
	pump_for_a_moment();
	EXPECT_EQ(outcomes, std::vector<std::string>{"top"});
	EXPECT_EQ(size_calls, 0);
	EXPECT_EQ(log.count("frame says"), 0) << log.text();
	EXPECT_EQ(log.count("W/BROWSER: Dropped page messages from outside the top frame of the page opened"), 1) << log.text();
	browser->shutdown_browser();
}

// The sign-in page links to a page of another loopback origin that watches every call it can to
// catch the bridge's nonce; back on the opened origin a frame of that origin posts with what it
// caught. Nothing of that origin counts, and the opened origin's pages still talk, each with a
// nonce of its own, also when the user goes back.
TEST_F(BrowserWebView, APageOfAnotherOriginLearnsNothingToTalkWith)
{
	http_test_server server, other;
	std::mutex learned_lock;
	std::string learned = "(never reported)";
	other.on("GET", "/learned", [&](const httplib::Request& req, httplib::Response& res) {
		std::lock_guard<std::mutex> g(learned_lock);
		learned = req.get_param_value("nonce");
		res.set_content("", "text/plain");
	});
	other.on("GET", "/nonce", [&](const httplib::Request&, httplib::Response& res) {
		std::lock_guard<std::mutex> g(learned_lock);
		res.set_content(learned, "text/plain");
	});
	server.serve("/page", R"(<html><body><script>
function post(o) { window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify(o)); }
if (sessionStorage.getItem("left")) {
  post({event: "sized", outcome: "page again"});
} else {
  sessionStorage.setItem("left", "1");
  post({event: "sized", outcome: "page"});
  // After the load: a navigation before it would replace this page in the history.
  window.addEventListener("load", function() { setTimeout(function() {
    location.href = ")" + other.url("/leave") + R"(";
  }, 0); });
}
</script></body></html>)",
		"text/html");
	other.serve("/leave", std::string("<html><body><script>") + k_nonce_catcher + R"(
var h = window.webkit.messageHandlers.skyvane;
h.postMessage(JSON.stringify({event: "sized", outcome: "other origin"}));
Object.getPrototypeOf(h).postMessage.call(h, JSON.stringify({event: "sized", outcome: "other origin"}));
try { window.skyvane.setBrowserSize({width: 1, height: 1}); } catch (e) {}
var request = new XMLHttpRequest();
request.onloadend = function() { location.replace(")" + server.url("/back") + R"("); };
request.open("GET", "/learned?nonce=" + encodeURIComponent(caught));
request.send();
</script></body></html>)",
		"text/html");
	other.serve("/frame", R"(<html><body><script>
var request = new XMLHttpRequest();
request.onloadend = function() {
  var nonce = request.responseText, h = window.webkit.messageHandlers.skyvane;
  h.postMessage({nonce: nonce, message: JSON.stringify({event: "sized", outcome: "frame"})});
  h.postMessage({nonce: nonce, message: JSON.stringify({type: "rpc", id: "f", method: "setBrowserSize",
    params: {width: 1, height: 1}})});
  window.parent.postMessage("frame done", "*");
};
request.open("GET", "/nonce");
request.send();
</script></body></html>)",
		"text/html");
	server.serve("/back", R"(<html><body><script>
window.addEventListener("message", function(e) {
  if (e.data !== "frame done") return;
  window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify({event: "sized", outcome: "back"}));
});
</script><iframe src=")" + other.url("/frame") + R"("></iframe></body></html>)",
		"text/html");

	skv_test::log_capture log;
	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 550, 670, recording_hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	browser->set_url(server.url("/page"), {});
	ASSERT_TRUE(pump_until([&] { return outcomes.size() >= 2; })) << log.text() << testing::PrintToString(outcomes);
	// The user goes back (as the program runs it, with a user's gesture).
	browser->inject_javascript("history.back();");
	ASSERT_TRUE(pump_until([&] { return outcomes.size() >= 3; })) << log.text() << testing::PrintToString(outcomes);
	pump_for_a_moment();
	EXPECT_EQ(outcomes, (std::vector<std::string>{"page", "back", "page again"}));
	EXPECT_EQ(size_calls, 0);
	{
		std::lock_guard<std::mutex> g(learned_lock);
		EXPECT_EQ(learned, "") << "the other origin's page ran the bridge's script";
	}
	browser->shutdown_browser();
}

// A page's report of what it has of the bridge: "<typeof window.skyvane> <wrapped|native>", the
// latter for the handler's postMessage; sent to GET /report?what= on the server it is given.
const char k_bridge_report[] = R"(
function reportBridge(to) {
  var post = Object.getPrototypeOf(window.webkit.messageHandlers.skyvane).postMessage;
  var wrapped = Function.prototype.toString.call(post).indexOf("[native code]") < 0;
  var request = new XMLHttpRequest();
  request.open("GET", to + "?what=" + encodeURIComponent(typeof window.skyvane + (wrapped ? " wrapped" : " native")));
  request.send();
})";

// The last text a page sent to GET /report?what= on a server.
struct page_report
{
	explicit page_report(http_test_server& server)
	{
		server.on("GET", "/report", [this](const httplib::Request& req, httplib::Response& res) {
			std::lock_guard<std::mutex> g(lock);
			what = req.get_param_value("what");
			res.set_content("", "text/plain");
		});
	}
	std::optional<std::string> get()
	{
		std::lock_guard<std::mutex> g(lock);
		return what;
	}
	std::mutex lock;
	std::optional<std::string> what;
};

// The opened page, which posts and then (after its load, so that it stays in the history) goes to
// the address that to_script gives.
std::string page_then(const std::string& to_script)
{
	return R"(<html><body><script>
window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify({event: "sized", outcome: "page"}));
window.addEventListener("load", function() { setTimeout(function() { location.href = )" +
		   to_script + R"(; }, 0); });
</script></body></html>)";
}

// WebKit's patterns name no port: a page on another port of the opened host passes the pattern,
// and only the check of the whole origin keeps the bridge from it.
TEST_F(BrowserWebView, APageOnAnotherPortOfTheOpenedHostGetsNoBridge)
{
	http_test_server server, other;
	page_report report(other);
	other.serve("/other", std::string("<html><body><script>") + k_bridge_report + "\nreportBridge('/report');\n</script></body></html>",
		"text/html");
	server.serve("/page", page_then("\"" + other.url("/other") + "\""), "text/html");
	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 550, 670, recording_hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	browser->set_url(server.url("/page"), {});
	ASSERT_TRUE(pump_until([&] { return report.get().has_value(); }));
	EXPECT_EQ(report.get(), "undefined native");
	EXPECT_EQ(outcomes, std::vector<std::string>{"page"});
	browser->shutdown_browser();
}

// A blob: page that the opened page makes has the opened origin, but its address is no page of
// that origin's host: the pattern keeps the bridge from it.
TEST_F(BrowserWebView, ABlobPageOfTheOpenedOriginGetsNoBridge)
{
	http_test_server server;
	page_report report(server);
	// As a JavaScript string inside the opened page's script, whose end tag it may not hold.
	std::string blob_page = Json::valueToQuotedString((std::string("<html><body><script>") + k_bridge_report +
		"\nreportBridge(" + Json::valueToQuotedString(server.url("/report").c_str()) + ");\n</script></body></html>")
															.c_str());
	blob_page.replace(blob_page.find("</script>"), 2, "<\\/");
	server.serve("/page",
		page_then("URL.createObjectURL(new Blob([" + blob_page + "], {type: \"text/html\"}))"), "text/html");
	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 550, 670, recording_hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	browser->set_url(server.url("/page"), {});
	ASSERT_TRUE(pump_until([&] { return report.get().has_value(); })) << browser->get_url();
	EXPECT_EQ(report.get(), "undefined native");
	EXPECT_EQ(browser->get_url().rfind("blob:", 0), 0u) << browser->get_url();
	browser->shutdown_browser();
}

// Each page of the opened origin talks with a nonce of its own: the nonce of the page before,
// posted from a frame once the next page has committed, is dropped.
TEST_F(BrowserWebView, TheNonceOfThePageBeforeIsDroppedOnTheNextPage)
{
	http_test_server server;
	std::mutex nonce_lock;
	std::string first_nonce;
	server.on("GET", "/nonce", [&](const httplib::Request&, httplib::Response& res) {
		std::lock_guard<std::mutex> g(nonce_lock);
		res.set_content(first_nonce, "text/plain");
	});
	server.serve("/page", R"(<html><body><script>
window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify({event: "sized", outcome: "page"}));
</script></body></html>)",
		"text/html");
	server.serve("/next", R"(<html><body><script>
window.addEventListener("message", function(e) {
  if (e.data !== "frame done") return;
  window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify({event: "sized", outcome: "next"}));
});
</script><iframe src="/stale"></iframe></body></html>)",
		"text/html");
	server.serve("/stale", R"(<html><body><script>
var request = new XMLHttpRequest();
request.onloadend = function() {
  window.webkit.messageHandlers.skyvane.postMessage({nonce: request.responseText,
    message: JSON.stringify({event: "sized", outcome: "stale"})});
  window.parent.postMessage("frame done", "*");
};
request.open("GET", "/nonce");
request.send();
</script></body></html>)",
		"text/html");
	skv_test::log_capture log;
	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 550, 670, recording_hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	browser->set_url(server.url("/page"), {});
	ASSERT_TRUE(pump_until([&] { return loaded >= 1 && !outcomes.empty(); })) << log.text();
	{
		std::lock_guard<std::mutex> g(nonce_lock);
		first_nonce = browser->page_nonce();
	}
	ASSERT_FALSE(first_nonce.empty());
	browser->inject_javascript("location.href = '/next';");
	ASSERT_TRUE(pump_until([&] { return outcomes.size() >= 2; })) << log.text() << testing::PrintToString(outcomes);
	pump_for_a_moment();
	EXPECT_EQ(outcomes, (std::vector<std::string>{"page", "next"}));
	EXPECT_NE(browser->page_nonce(), first_nonce);
	browser->shutdown_browser();
}

// The opened page's own scripts run after the bridge's: replacing Function.prototype.call, apply
// or Reflect.apply then shows them nothing of what the bridge sends.
TEST_F(BrowserWebView, TheOpenedPageCannotCatchItsNonce)
{
	http_test_server server;
	page_report report(server);
	server.serve("/page", std::string("<html><body><script>") + k_nonce_catcher + R"(
window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify({event: "sized", outcome: "page"}));
var request = new XMLHttpRequest();
request.open("GET", "/report?what=" + encodeURIComponent(caught));
request.send();
</script></body></html>)",
		"text/html");
	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 550, 670, recording_hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	browser->set_url(server.url("/page"), {});
	ASSERT_TRUE(pump_until([&] { return report.get().has_value() && !outcomes.empty(); }));
	EXPECT_EQ(report.get(), "");
	EXPECT_EQ(outcomes, std::vector<std::string>{"page"});
	browser->shutdown_browser();
}

// Sizes from a page are kept to the screen and a small minimum, and centring never overflows.
// (GTK keeps a window that the user may not resize at least at its first size.)
TEST_F(BrowserWebView, ExtremeSizesAreClamped)
{
	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 550, 670, hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	Window root = 0, child = 0;
	int x = 0, y = 0, mx = 0, my = 0, bx = 0, by = 0;
	unsigned w = 0, h = 0, bw = 0, depth = 0, screen_w = 0, screen_h = 0;
	ASSERT_TRUE(XGetGeometry(g_gfx_display, main_x, &root, &x, &y, &w, &h, &bw, &depth));
	ASSERT_TRUE(XGetGeometry(g_gfx_display, root, &child, &x, &y, &screen_w, &screen_h, &bw, &depth));
	XTranslateCoordinates(g_gfx_display, main_x, root, 0, 0, &mx, &my, &child);
	struct
	{
		int width, height;
		int expect_width, expect_height; // 0: anything from the minimum to the screen
	} cases[] = {
		{INT_MAX, INT_MAX, int(screen_w), int(screen_h)},
		{1000, 900, 1000, 900},
		{INT_MIN, -7, 0, 0},
		{0, INT_MIN + 1, 0, 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
		browser->center_window(c.width, c.height);
		pump_for_a_moment();
		if (c.expect_width)
		{
			EXPECT_TRUE(pump_until([&] {
				XGetGeometry(g_gfx_display, browser_x(), &root, &x, &y, &w, &h, &bw, &depth);
				XTranslateCoordinates(g_gfx_display, browser_x(), root, 0, 0, &bx, &by, &child);
				return int(w) == c.expect_width && int(h) == c.expect_height && bx - mx == (800 - c.expect_width) / 2 &&
					   by - my == (600 - c.expect_height) / 2;
			}, 10)) << w << " x " << h << " at " << bx - mx << ", " << by - my;
			continue;
		}
		XGetGeometry(g_gfx_display, browser_x(), &root, &x, &y, &w, &h, &bw, &depth);
		EXPECT_GE(int(w), yq_browser_native::k_min_extent);
		EXPECT_LE(w, screen_w);
		EXPECT_GE(int(h), yq_browser_native::k_min_extent);
		EXPECT_LE(h, screen_h);
	}
	// What a page may send as a size, whatever its type of number.
	for (const double pixels : {-1e300, -3e9, 0.0, 99.9})
		EXPECT_EQ(yq_browser_native::clamp_extent(pixels), yq_browser_native::k_min_extent) << pixels;
	for (const double pixels : {1e300, 3e9})
		EXPECT_EQ(yq_browser_native::clamp_extent(pixels), yq_browser_native::k_max_extent) << pixels;
	EXPECT_EQ(yq_browser_native::clamp_extent(640.5), 640);
	browser->shutdown_browser();
}

// A page that writes lines as fast as it can gets a burst and then a few a second into the log.
TEST_F(BrowserWebView, AFloodOfPageLogLinesIsCut)
{
	http_test_server server;
	server.serve("/page", R"(<html><body><script>
for (var i = 0; i < 3000; ++i) window.skyvane.LOG_I("flood " + i);
window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify({event: "sized", outcome: "flooded"}));
</script></body></html>)",
		"text/html");
	skv_test::log_capture log;
	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 550, 670, hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	const auto start = std::chrono::steady_clock::now();
	browser->set_url(server.url("/page"), {});
	ASSERT_TRUE(pump_until([&] { return sized == "flooded"; })) << log.text();
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	const int written = log.count("I/BROWSER: flood ");
	EXPECT_GE(written, int(yq_page_log_budget::k_burst));
	EXPECT_LE(written, int(yq_page_log_budget::k_burst + yq_page_log_budget::k_per_sec * seconds) + 1);
	// Each page line is a log line of its own, whole and in the page's order: the burst holds the
	// first ones.
	std::vector<std::string> lines;
	std::istringstream in(log.text());
	for (std::string line; std::getline(in, line);)
		if (const size_t at = line.find("I/BROWSER: flood "); at != std::string::npos)
			lines.push_back(line.substr(at + std::strlen("I/BROWSER: ")));
	const size_t burst = size_t(yq_page_log_budget::k_burst);
	ASSERT_GE(lines.size(), burst);
	std::vector<std::string> expected;
	for (size_t i = 0; i < burst; ++i)
		expected.push_back("flood " + std::to_string(i));
	EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(burst)), expected);
	browser->shutdown_browser();
}

// Shut down before the ready task runs: no hook at all. A preset renderer setting is kept.
TEST_F(BrowserWebView, ShutDownBeforeReady)
{
	setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 300, 200, hooks());
	EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
	setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
	browser->shutdown_browser();
	browser.reset();
	pump_for_a_moment();
	EXPECT_EQ(ready, 0);
	EXPECT_EQ(main_event_mask(), gfx_vk_window_x11::k_event_mask);
}

// Basic challenges are answered through the program's dialog; other schemes are left to WebKit.
TEST_F(BrowserWebView, BasicChallengeThroughTheDialog)
{
	http_test_server server;
	server.on("GET", "/basic", [](const httplib::Request& req, httplib::Response& res) {
		if (req.get_header_value("Authorization") == "Basic dXNlcjpwdw==") // user:pw
		{
			res.set_content("<html><body>in</body></html>", "text/html");
			return;
		}
		res.status = 401;
		res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
	});
	server.on("GET", "/digest", [](const httplib::Request&, httplib::Response& res) {
		res.status = 401;
		res.set_header("WWW-Authenticate", "Digest realm=\"test\", nonce=\"abc\", qop=\"auth\"");
	});

	// Answers the program's dialog whenever one shows up.
	struct dialog_watch
	{
		int seen = 0;
		std::string title;
		std::vector<std::string> labels;
	} watch;
	const guint poll = g_timeout_add(10, [](gpointer data) -> gboolean {
		auto* w = static_cast<dialog_watch*>(data);
		GList* tops = gtk_window_list_toplevels();
		for (GList* l = tops; l; l = l->next)
		{
			GtkWidget* top = GTK_WIDGET(l->data);
			if (!GTK_IS_DIALOG(top) || !gtk_widget_get_visible(top))
				continue;
			std::vector<GtkEntry*> entries;
			std::vector<std::string> labels;
			std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
				if (GTK_IS_ENTRY(widget))
					entries.push_back(GTK_ENTRY(widget));
				if (GTK_IS_LABEL(widget))
					labels.push_back(gtk_label_get_text(GTK_LABEL(widget)));
				if (GTK_IS_CONTAINER(widget))
				{
					GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
					for (GList* c = children; c; c = c->next)
						walk(GTK_WIDGET(c->data));
					g_list_free(children);
				}
			};
			walk(top);
			if (entries.size() != 2)
				continue;
			++w->seen;
			w->title = gtk_window_get_title(GTK_WINDOW(top));
			w->labels = labels;
			// The password field hides its text.
			const bool first_is_user = gtk_entry_get_visibility(entries[0]);
			gtk_entry_set_text(entries[first_is_user ? 0 : 1], "user");
			gtk_entry_set_text(entries[first_is_user ? 1 : 0], "pw");
			gtk_dialog_response(GTK_DIALOG(top), GTK_RESPONSE_ACCEPT);
		}
		g_list_free(tops);
		return G_SOURCE_CONTINUE;
	}, &watch);

	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 400, 300, hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	// Runs after the program's handler only when that one leaves the challenge alone.
	struct passed_on
	{
		int count = 0;
		int scheme = 0;
	} passed;
	g_signal_connect(browser->get_web_view(), "authenticate",
		G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) -> gboolean {
			auto* p = static_cast<passed_on*>(data);
			++p->count;
			p->scheme = int(g_webkit.webkit_authentication_request_get_scheme(request));
			g_webkit.webkit_authentication_request_cancel(request);
			return TRUE;
		}),
		&passed);

	browser->set_url(server.url("/digest"), {});
	ASSERT_TRUE(pump_until([&] { return passed.count == 1; }));
	EXPECT_EQ(passed.scheme, int(WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST));
	EXPECT_EQ(watch.seen, 0);

	const int loaded_before = loaded;
	browser->set_url(server.url("/basic"), {});
	ASSERT_TRUE(pump_until([&] { return loaded > loaded_before && server.hits("/basic") >= 2; }));
	EXPECT_EQ(watch.seen, 1);
	EXPECT_EQ(watch.title, "Authentication Required");
	// The dialog names who asks for the password.
	EXPECT_NE(std::find(watch.labels.begin(), watch.labels.end(), "The server 127.0.0.1 requires a username and password."),
		watch.labels.end())
		<< testing::PrintToString(watch.labels);
	EXPECT_EQ(passed.count, 1);
	const auto requests = server.requests();
	EXPECT_EQ(requests.back().headers.count("Authorization") ? requests.back().headers.at("Authorization") : "",
		"Basic dXNlcjpwdw==");

	g_source_remove(poll);
	g_signal_handlers_disconnect_matched(browser->get_web_view(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &passed);
	browser->shutdown_browser();
}

// The dialog speaks the loaded table's language: its title, prompt, field labels and both buttons.
TEST_F(BrowserWebView, BasicChallengeDialogInTheTableLanguage)
{
	skv_test::temp_dir dir;
	dir.write("table.txt", "A\n900 Version\nTRANSLATION\n"
						   "STRING Authentication Required====Anmeldung erforderlich\n"
						   "STRING Cancel====Abbrechen\n"
						   "STRING Log In====Anmelden\n"
						   "STRING The server %1:host% requires a username and password.====Name und Kennwort für %1:host%, bitte.\n"
						   "STRING Username:====Benutzername:\n"
						   "STRING Password:====Kennwort:\n");
	struct english_again
	{
		~english_again() { UTL_translate_clear(); }
	} restore;
	UTL_translate_load_path(lang_german, dir / "table.txt");
	http_test_server server;
	server.on("GET", "/basic", [](const httplib::Request&, httplib::Response& res) {
		res.status = 401;
		res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
	});

	// Reads the first dialog that shows up and cancels it.
	struct dialog_texts
	{
		std::string title, cancel, accept;
		std::set<std::string> labels;
	} seen;
	const guint poll = g_timeout_add(10, [](gpointer data) -> gboolean {
		auto* s = static_cast<dialog_texts*>(data);
		GList* tops = gtk_window_list_toplevels();
		for (GList* l = tops; l; l = l->next)
		{
			GtkWidget* top = GTK_WIDGET(l->data);
			if (!GTK_IS_DIALOG(top) || !gtk_widget_get_visible(top) || !s->title.empty())
				continue;
			std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
				if (GTK_IS_LABEL(widget))
					s->labels.insert(gtk_label_get_text(GTK_LABEL(widget)));
				if (GTK_IS_CONTAINER(widget))
				{
					GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
					for (GList* c = children; c; c = c->next)
						walk(GTK_WIDGET(c->data));
					g_list_free(children);
				}
			};
			walk(gtk_dialog_get_content_area(GTK_DIALOG(top)));
			auto label_of = [&](int response) {
				GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(top), response);
				const char* text = button ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
				return std::string(text ? text : "");
			};
			s->cancel = label_of(GTK_RESPONSE_CANCEL);
			s->accept = label_of(GTK_RESPONSE_ACCEPT);
			s->title = gtk_window_get_title(GTK_WINDOW(top));
			gtk_dialog_response(GTK_DIALOG(top), GTK_RESPONSE_CANCEL);
		}
		g_list_free(tops);
		return G_SOURCE_CONTINUE;
	}, &seen);

	browser = UTL_counted_handle<yq_browser_native>::make_handle("Sign in", 400, 300, hooks());
	ASSERT_TRUE(pump_until([&] { return ready == 1; }));
	browser->set_url(server.url("/basic"), {});
	const bool shown = pump_until([&] { return !seen.title.empty(); });
	g_source_remove(poll);
	ASSERT_TRUE(shown);
	EXPECT_EQ(seen.title, "Anmeldung erforderlich");
	EXPECT_EQ(seen.cancel, "Abbrechen");
	EXPECT_EQ(seen.accept, "Anmelden");
	for (const char* label : {"Name und Kennwort für 127.0.0.1, bitte.", "Benutzername:", "Kennwort:"})
		EXPECT_EQ(seen.labels.count(label), 1u) << label;
	browser->shutdown_browser();
}

} // namespace
