#pragma once
// The embedded web view used by the sign-in: one GTK dialog window over the main window holding
// a WebKitGTK view, whose libraries are opened at run time so the installer works without them.
// Pages reach the program through a small JavaScript bridge (window.skyvane).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/thread/UTL_continuation.h"
#include "core/types/log_text.h"

namespace Json {
class Value;
}

// Opens the WebKit, libsoup and JavaScriptCore libraries on the first call; later calls give the
// first call's answer without trying again.
bool yq_browser_native_load_webkit();
// The loader's answer; false before it ran.
bool has_native_browser();
// Whether the sign-in page can be shown at all.
bool has_identity_ui();
// Healthy web views alive.
int get_native_browser_count();

// Tests: the three library files the loader opens (null keeps the default), and forgetting an
// earlier answer so the next call loads again. Libraries already open stay open.
void yq_browser_native_set_library_names_for_tests(const char* webkit, const char* soup, const char* jsc);
void yq_browser_native_reset_loader_for_tests();

struct yq_browser_cookie
{
	std::string name;
	std::string value;
	std::string domain; // not sent
	std::string path;	// not sent
};

// A page script: injection time 0 runs it at document start, anything else at document end.
struct yq_js_inject_struct
{
	int injection_time = 0;
	std::string script;
};

// A page event: the page posts {"event": name, ...} and the handler gets the other members as text.
struct yq_js_event_struct
{
	std::string name;
	std::function<void(const std::map<std::string, std::string>&)> handler;
};

using yq_rpc_handler = std::function<Json::Value(const Json::Value&)>;
using yq_rpc_register_fn =
	std::function<void(const std::string& name, yq_rpc_handler handler, const std::string& url_filter)>;

// The owner's hooks. add_request_headers and add_page_scripts must be set; the event hooks must be
// set whenever their event can happen.
struct yq_browser_callbacks
{
	std::function<void(const std::optional<std::string>& error)> on_ready;
	std::function<void(const std::string& url, std::multimap<std::string, std::string>& headers)> add_request_headers;
	std::function<void()> on_load_finished;
	std::function<void(std::string message)> on_load_failed;
	std::function<void(const std::string& url, std::vector<yq_js_inject_struct>& scripts,
		std::vector<yq_js_event_struct>& events)>
		add_page_scripts;
	std::function<void(yq_rpc_register_fn reg)> register_rpcs; // optional
	std::function<void(std::string message)> on_error;		   // never raised here
	std::function<void()> on_close_requested;
};

class yq_browser_base
{
public:
	virtual ~yq_browser_base() = default;
	virtual bool is_usable() const = 0;
	virtual void shutdown_browser() = 0;
	virtual void set_url(const std::string& url, const std::vector<yq_browser_cookie>& cookies) = 0;
	virtual std::string get_url() const = 0;
	virtual void refresh(bool bypass_cache) = 0;
	virtual bool loading() const = 0;
	virtual void inject_javascript(const std::string& script) = 0;
};

// The lines a page may write into the log: a burst at once, then a steady rate; the lines over it
// are left out and counted. The caller gives the time.
class yq_page_log_budget
{
public:
	static constexpr double k_burst = 50;
	static constexpr double k_per_sec = 5;
	using time_point = std::chrono::steady_clock::time_point;

	// Whether one more line may be written at now; false counts it as left out.
	bool take(time_point now);
	// The lines left out since the last call; zero afterwards.
	size_t take_left_out();

private:
	double m_lines = k_burst;
	std::optional<time_point> m_last;
	size_t m_left_out = 0;
};

// The platform-free half of the web view: the method registry, the page script and the dispatch
// of page messages. Everything runs on the main thread.
class yq_browser_bridge
{
public:
	virtual ~yq_browser_bridge() = default;

	// Runs a script in the current page without waiting for it.
	virtual void inject_javascript(const std::string& script) = 0;
	// False once the page may no longer be answered (the web view was shut down).
	virtual bool can_answer_page() const { return true; }

	void register_rpc(const std::string& name, yq_rpc_handler handler, const std::string& url_filter);
	// Forgets every method and name list (a new navigation registers them again).
	void clear_rpcs();

	static std::string generate_base_rpc_javascript();
	static std::string generate_rpc_wrappers(const std::vector<std::string>& names);
	std::string generate_rpc_javascript(const std::string& url) const;

	// The message when it is a JSON object, else {"type": "error", "message": "Invalid JSON message"}.
	static Json::Value parse_rpc_message(const std::string& text);
	static std::string create_rpc_response(const std::string& id, const Json::Value& result, const std::string& error);

	void handle_js_json(const std::string& text);
	bool handle_builtin_logging(const Json::Value& message);
	void handle_rpc_call(const Json::Value& message);
	void send_rpc_response_to_js(const std::string& response);

	// Messages count only while the page is on the origin of the URL last navigated to.
	void set_bridge_url(const std::string& url) { m_bridge_url = url; }
	bool accepts_messages_from(const std::string& page_url) const;

	std::vector<yq_js_event_struct>& page_events() { return m_page_events; }
	// Whether the page may write one more line (log or standard output) now; says first how many
	// were left out since the last.
	bool take_page_log_line();

	// Page log lines are cut to this many bytes after escaping.
	static constexpr size_t k_page_log_max = k_log_outside_text_max;

protected:
	std::unordered_map<std::string, yq_rpc_handler> m_rpc_registry;
	std::vector<std::string> m_global_rpc_names;
	std::unordered_map<std::string, std::vector<std::string>> m_url_rpc_names;
	std::vector<yq_js_event_struct> m_page_events;
	std::string m_bridge_url;
	yq_page_log_budget m_page_log_budget;
};

// A page's log text as the log takes it: line ends and control characters escaped, cut to max bytes.
std::string yq_escape_page_log(const std::string& text, size_t max);

struct _GtkWidget;
struct _GdkWindow;
struct _WebKitWebView;
struct _WebKitUserContentManager;

class yq_browser_native : public yq_browser_base,
						  public yq_browser_bridge,
						  public UTL_counted<yq_browser_native>,
						  public UTL_continuable
{
public:
	// Opens the window at once; on_ready follows from the main run loop. Main thread; only when
	// has_native_browser().
	yq_browser_native(const std::string& title, int width, int height, const yq_browser_callbacks& hooks);
	~yq_browser_native() override;

	bool is_usable() const override;
	void shutdown_browser() override;
	void set_url(const std::string& url, const std::vector<yq_browser_cookie>& cookies) override;
	std::string get_url() const override;
	void refresh(bool bypass_cache) override;
	bool loading() const override { return !is_usable(); }
	void inject_javascript(const std::string& script) override;
	bool can_answer_page() const override { return !m_cancel_handle->is_cancelled(); }

	// left, top, right, bottom in screen pixels.
	void set_bounds(const int* bounds);
	// Sizes come from pages: each is kept within the extents below and the screen.
	void center_window(int width, int height);
	static constexpr int k_min_extent = 100;
	static constexpr int k_max_extent = 8192;
	static int clamp_extent(double pixels);

	// For tests and the owner's diagnostics.
	_GtkWidget* get_window() const { return m_window; }
	_WebKitWebView* get_web_view() const { return m_web_view; }
	bool is_cancelled() const { return m_cancel_handle->is_cancelled(); }
	// What the current page's messages must carry; empty before its first commit.
	const std::string& page_nonce() const { return m_page_nonce; }

	// Signal entries (C callbacks forward here).
	void on_script_message_received(void* js_result);
	bool on_delete_event();
	void on_parent_realize(_GtkWidget* widget);
	void on_load_changed(int event);
	bool on_load_failed(const char* message);
	bool on_authenticate(void* request);

private:
	void create_window(int width, int height);
	void create_web_view();
	void disconnect_signals();

	std::string m_title;
	yq_browser_callbacks m_hooks;
	UTL_counted_handle<UTL_cancel_request> m_cancel_handle;
	bool m_init_done = false;
	bool m_is_healthy = false;
	uint64_t m_navigation = 0; // set_url count: a load waiting for its cookies yields to a later one
	// Scripts go to the top frame of pages of the bridge URL's origin only. The first script holds
	// a nonce made anew at every top-frame load and sends it with every message: other frames'
	// and pages' messages lack it.
	void install_bridge_scripts();
	std::vector<yq_js_inject_struct> m_bridge_scripts; // after the guard: the bridge, then the owner's
	std::string m_next_nonce;						   // what the scripts installed now carry
	std::string m_page_nonce;						   // what the current page's carry

	unsigned long m_main_xwindow = 0;
	_GdkWindow* m_foreign_window = nullptr;
	_GtkWidget* m_parent_widget = nullptr; // stands for the main window, as the window's transient parent
	_GtkWidget* m_window = nullptr;
	_WebKitWebView* m_web_view = nullptr;
	_WebKitUserContentManager* m_content_manager = nullptr;
};
