// The web view's window on Linux: a GTK dialog over the main X window holding a WebKit view.
// Every WebKit call goes through the table the loader filled.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include "core/browser/yq_browser_native.h"

#include <json/json.h>
#include "core/browser/yq_browser_native_webkit.h"
#include "core/files/translate.h"
#include "core/gfx/gfx_window.h"
#include "core/gfx/gfx_window_system.h"
#include "core/installer/UTL_uuid.h"
#include "core/types/assert.h"
#include "core/types/log.h"
#include "core/types/program_info.h"
#include "core/ui/wmgr.h"
#include "core/web/yq_url_origin.h"

namespace {

std::atomic<int> s_browser_count{0};

#define WK_VIEW(p) reinterpret_cast<WebKitWebView*>(p)

// The host part of a URL, as cookie domains name it.
std::string url_host(const std::string& url)
{
	std::string origin = yq_url_origin(url);
	const size_t sep = origin.find("://");
	if (sep == std::string::npos)
		return "";
	origin = origin.substr(sep + 3);
	const size_t colon = origin.rfind(':');
	const size_t bracket = origin.rfind(']');
	if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
		origin.resize(colon);
	return origin;
}

// The parent widget stands for the main window: its window is the foreign wrapper of it.
void on_parent_realize_cb(GtkWidget* widget, gpointer self)
{
	static_cast<yq_browser_native*>(self)->on_parent_realize(widget);
}

gboolean on_delete_event_cb(GtkWidget*, GdkEvent*, gpointer self)
{
	return static_cast<yq_browser_native*>(self)->on_delete_event() ? TRUE : FALSE;
}

void on_load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
	static_cast<yq_browser_native*>(self)->on_load_changed(int(event));
}

gboolean on_load_failed_cb(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self)
{
	return static_cast<yq_browser_native*>(self)->on_load_failed(error ? error->message : nullptr) ? TRUE : FALSE;
}

gboolean on_authenticate_cb(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self)
{
	return static_cast<yq_browser_native*>(self)->on_authenticate(request) ? TRUE : FALSE;
}

void on_script_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
	static_cast<yq_browser_native*>(self)->on_script_message_received(result);
}

// Runs first in the top frame of every page of the opened origin: whatever the page posts to the
// handler goes out as {nonce, message}. Frames and other origins get no such script.
std::string bridge_guard_script(const std::string& nonce)
{
	return "(function() {\n"
		   "    var handlers = window.webkit && window.webkit.messageHandlers;\n"
		   "    if (!handlers || !handlers.skyvane) return;\n"
		   // The handler's prototype lives as long as the page; a property set on the handler object
		   // itself could go with its wrapper.
		   "    var proto = Object.getPrototypeOf(handlers.skyvane);\n"
		   // Bound now, before any script of the page runs: a page that replaces Function.prototype.call
		   // or Reflect later never sees what is sent.
		   "    var send = Function.prototype.call.bind(proto.postMessage);\n"
		   // A variable: the function's source text, which the page can read, does not hold it.
		   "    var nonce = '" +
		   nonce +
		   "';\n"
		   "    proto.postMessage = function(message) {\n"
		   "        return send(this, {nonce: nonce, message: message});\n"
		   "    };\n"
		   "})();\n";
}

// WebKit's patterns name a host but no port: each script checks the page's whole origin itself,
// before any script of the page can have run. Inside a block, so a script's let and const stay in it.
std::string for_origin_only(const std::string& origin, const std::string& script)
{
	return "if (window.location.origin === " + Json::valueToQuotedString(origin.c_str()) + ") {\n" + script + "\n}\n";
}

// A member of a JavaScript object as text; false when missing or no string.
bool js_member_text(JSCValue* object, const char* name, std::string& out)
{
	JSCValue* member = g_webkit.jsc_value_object_get_property(object, name);
	if (!member)
		return false;
	const bool text = g_webkit.jsc_value_is_string(member);
	if (text)
	{
		char* chars = g_webkit.jsc_value_to_string(member);
		out = chars ? chars : "";
		g_free(chars);
	}
	g_object_unref(member);
	return text;
}

} // namespace

int get_native_browser_count() { return s_browser_count.load(); }

yq_browser_native::yq_browser_native(const std::string& title, int width, int height, const yq_browser_callbacks& hooks)
	: m_title(title), m_hooks(hooks), m_cancel_handle(UTL_cancel_request::make_handle())
{
	add_continuation(UTL_make_continuation(ctx_main_runloop,
		[self = UTL_counted_handle<yq_browser_native>::retain(this), cancel = m_cancel_handle]() {
			if (!cancel->is_cancelled())
				self->m_hooks.on_ready(std::nullopt);
		}));

	if (gfx_window* main = MACIBM_get_main_win())
		m_main_xwindow = reinterpret_cast<unsigned long>(main->__get_native_handle());

	// Held by the signal connections until shutdown_browser.
	add_ref();
	create_window(width, height);
	create_web_view();
}

yq_browser_native::~yq_browser_native()
{
	if (m_window)
	{
		if (m_web_view)
			g_webkit.webkit_web_view_stop_loading(WK_VIEW(m_web_view));
		if (m_content_manager)
			g_object_unref(m_content_manager);
		gtk_widget_destroy(m_window);
	}
	if (m_foreign_window)
		g_object_unref(m_foreign_window);
	if (gfx_window* main = MACIBM_get_main_win())
		main->enable_events();
}

void yq_browser_native::on_parent_realize(_GtkWidget* widget)
{
	// The widget owns a reference of its own: ours goes with this web view.
	if (m_foreign_window)
		gtk_widget_set_window(widget, GDK_WINDOW(g_object_ref(m_foreign_window)));
}

void yq_browser_native::create_window(int width, int height)
{
	GdkDisplay* display = gdk_display_get_default();
	if (display && GDK_IS_X11_DISPLAY(display) && m_main_xwindow)
		m_foreign_window = gdk_x11_window_foreign_new_for_display(display, m_main_xwindow);

	// Never destroyed: its window is the main window's, which GTK would hide when it went.
	m_parent_widget = GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, nullptr));
	if (m_foreign_window)
		g_signal_connect(m_parent_widget, "realize", G_CALLBACK(on_parent_realize_cb), this);
	gtk_widget_set_has_window(m_parent_widget, TRUE);
	gtk_widget_realize(m_parent_widget);

	m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	GtkWindow* window = GTK_WINDOW(m_window);
	gtk_window_set_default_size(window, width, height);
	gtk_window_set_title(window, m_title.c_str());
	// Kept on top of the installer's main window by window managers.
	gtk_window_set_transient_for(window, GTK_WINDOW(m_parent_widget));
	gtk_window_set_resizable(window, FALSE);
	// The default (north-west) gravity: center_window's position is the window's top-left corner;
	// south-west gravity would make it the bottom-left one and lift the window by its height.
	gtk_window_set_decorated(window, TRUE);
	gtk_window_set_accept_focus(window, TRUE);
	gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
	gtk_widget_realize(m_window);
	gtk_widget_show_all(m_window);
	gtk_window_present(window);

	center_window(width, height);
	// While a web view is open the main window takes no X events, input included.
	if (gfx_window* main = MACIBM_get_main_win())
		main->disable_events();

	g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event_cb), this);
}

void yq_browser_native::create_web_view()
{
	WebKitSettings* settings = g_webkit.webkit_settings_new();
	m_content_manager = g_webkit.webkit_user_content_manager_new();

	const gchar* agent = g_webkit.webkit_settings_get_user_agent(settings);
	const std::string full_agent =
		std::string(agent ? agent : "") + " " + UTL_program_info::http_user_agent_product_string();
	g_webkit.webkit_settings_set_user_agent(settings, full_agent.c_str());
	// A page taken back from the cache would hold the nonce of its first load, which no longer
	// counts: going back loads it again.
	g_webkit.webkit_settings_set_enable_page_cache(settings, FALSE);

	// Ephemeral: each window keeps its cookies and storage to itself and forgets them when it
	// goes, so a sign-in never finds the session of an account signed out before.
	m_web_view = WK_VIEW(g_object_new(g_webkit.webkit_web_view_get_type(), "user-content-manager", m_content_manager,
		"is-ephemeral", TRUE, nullptr));
	g_webkit.webkit_web_view_set_settings(m_web_view, settings);
	g_object_unref(settings);
	gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view));
	gtk_widget_show_all(m_window);
	gtk_widget_grab_focus(GTK_WIDGET(m_web_view));

	g_webkit.webkit_user_content_manager_register_script_message_handler(m_content_manager, "skyvane");
	g_signal_connect(m_content_manager, "script-message-received::skyvane", G_CALLBACK(on_script_message_cb), this);
	g_signal_connect(m_web_view, "load-changed", G_CALLBACK(on_load_changed_cb), this);
	g_signal_connect(m_web_view, "load-failed", G_CALLBACK(on_load_failed_cb), this);
	g_signal_connect(m_web_view, "authenticate", G_CALLBACK(on_authenticate_cb), this);

	m_init_done = true;
	m_is_healthy = true;
	signal();
	++s_browser_count;
}

bool yq_browser_native::is_usable() const
{
	YQ_ASSERT(m_init_done);
	YQ_ASSERT(!m_cancel_handle->is_cancelled());
	return m_is_healthy;
}

void yq_browser_native::set_url(const std::string& url, const std::vector<yq_browser_cookie>& cookies)
{
	YQ_ASSERT(m_init_done);
	YQ_ASSERT(m_is_healthy);
	YQ_ASSERT(!m_cancel_handle->is_cancelled());
	if (!m_web_view)
		return;

	clear_rpcs();
	set_bridge_url(url);
	if (m_hooks.register_rpcs && !m_cancel_handle->is_cancelled())
		m_hooks.register_rpcs([this](const std::string& name, yq_rpc_handler handler, const std::string& filter) {
			YQ_ASSERT(m_init_done);
			YQ_ASSERT(m_is_healthy);
			YQ_ASSERT(!m_cancel_handle->is_cancelled());
			register_rpc(name, std::move(handler), filter);
		});

	std::multimap<std::string, std::string> headers;
	m_hooks.add_request_headers(url, headers);
	WebKitURIRequest* request = g_webkit.webkit_uri_request_new(url.c_str());
	if (SoupMessageHeaders* h = g_webkit.webkit_uri_request_get_http_headers(request))
		for (const auto& [name, value] : headers)
			g_webkit.soup_message_headers_append(h, name.c_str(), value.c_str());

	m_page_events.clear();
	std::vector<yq_js_inject_struct> scripts{{1, "if (typeof skyvane_onload === 'function'){skyvane_onload();}"}};
	m_hooks.add_page_scripts(url, scripts, m_page_events);

	// The old page may no longer talk; the new one talks with the nonce its scripts carry.
	m_bridge_scripts.clear();
	m_bridge_scripts.push_back({0, generate_rpc_javascript(url)});
	m_bridge_scripts.insert(m_bridge_scripts.end(), scripts.begin(), scripts.end());
	m_page_nonce.clear();
	install_bridge_scripts();

	const uint64_t navigation = ++m_navigation;
	if (cookies.empty())
	{
		g_webkit.webkit_web_view_load_request(m_web_view, request);
		g_object_unref(request);
		return;
	}
	// A Cookie header written into the request never reaches the server: the cookie jar replaces
	// it with its own. The cookies go into the jar for the URL's host, and the page loads once
	// they are all in.
	struct pending_cookies
	{
		UTL_counted_handle<yq_browser_native> self;
		WebKitURIRequest* request;
		uint64_t navigation;
		size_t left;
	};
	auto* pending = new pending_cookies{UTL_counted_handle<yq_browser_native>::retain(this), request, navigation,
		cookies.size()};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
	WebKitCookieManager* jar = g_webkit.webkit_website_data_manager_get_cookie_manager(
		g_webkit.webkit_web_view_get_website_data_manager(m_web_view));
#pragma GCC diagnostic pop
	const std::string host = url_host(url);
	for (const yq_browser_cookie& c : cookies)
	{
		SoupCookie* cookie = g_webkit.soup_cookie_new(c.name.c_str(), c.value.c_str(), host.c_str(), "/", -1);
		g_webkit.webkit_cookie_manager_add_cookie(jar, cookie, nullptr,
			+[](GObject* source, GAsyncResult* result, gpointer data) {
				auto* p = static_cast<pending_cookies*>(data);
				GError* error = nullptr;
				if (!g_webkit.webkit_cookie_manager_add_cookie_finish(reinterpret_cast<WebKitCookieManager*>(source),
						result, &error))
				{
					skyvane_log_write(LOG_WARN, "BROWSER", "Could not set a cookie: %s",
						error ? error->message : "unknown error");
					g_clear_error(&error);
				}
				if (--p->left > 0)
					return;
				yq_browser_native* self = p->self.get();
				// A later navigation or a shutdown in between wins.
				if (!self->m_cancel_handle->is_cancelled() && self->m_navigation == p->navigation)
					g_webkit.webkit_web_view_load_request(self->m_web_view, p->request);
				g_object_unref(p->request);
				delete p;
			},
			pending);
		g_webkit.soup_cookie_free(cookie);
	}
}

std::string yq_browser_native::get_url() const
{
	YQ_ASSERT(m_init_done);
	YQ_ASSERT(m_is_healthy);
	const gchar* uri = m_web_view ? g_webkit.webkit_web_view_get_uri(m_web_view) : nullptr;
	return uri ? uri : "";
}

void yq_browser_native::refresh(bool bypass_cache)
{
	YQ_ASSERT(m_init_done);
	YQ_ASSERT(m_is_healthy);
	YQ_ASSERT(!m_cancel_handle->is_cancelled());
	if (bypass_cache)
		g_webkit.webkit_web_view_reload_bypass_cache(m_web_view);
	else
		g_webkit.webkit_web_view_reload(m_web_view);
}

void yq_browser_native::inject_javascript(const std::string& script)
{
	YQ_ASSERT(m_init_done);
	YQ_ASSERT(m_is_healthy);
	YQ_ASSERT(!m_cancel_handle->is_cancelled());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
	g_webkit.webkit_web_view_run_javascript(m_web_view, script.c_str(), nullptr, nullptr, nullptr);
#pragma GCC diagnostic pop
}

void yq_browser_native::set_bounds(const int* bounds)
{
	if (!m_window)
		return;
	gtk_window_resize(GTK_WINDOW(m_window), bounds[2] - bounds[0], bounds[3] - bounds[1]);
	gtk_window_move(GTK_WINDOW(m_window), bounds[0], bounds[1]);
}

int yq_browser_native::clamp_extent(double pixels)
{
	if (!(pixels >= k_min_extent)) // NaN too
		return k_min_extent;
	return pixels >= k_max_extent ? k_max_extent : int(pixels);
}

void yq_browser_native::center_window(int width, int height)
{
	if (!m_window)
		return;
	width = clamp_extent(width);
	height = clamp_extent(height);
	Window root = 0, child = 0;
	int x = 0, y = 0, root_x = 0, root_y = 0;
	unsigned int main_width = 0, main_height = 0, screen_width = 0, screen_height = 0, border = 0, depth = 0;
	const bool placed = m_main_xwindow && g_gfx_display &&
						XGetGeometry(g_gfx_display, m_main_xwindow, &root, &x, &y, &main_width, &main_height, &border, &depth);
	// Never larger than the screen (X sizes fit in 16 bits, so nothing below overflows).
	if (placed && XGetGeometry(g_gfx_display, root, &child, &x, &y, &screen_width, &screen_height, &border, &depth))
	{
		width = std::min(width, std::max(int(screen_width), k_min_extent));
		height = std::min(height, std::max(int(screen_height), k_min_extent));
	}
	gtk_window_resize(GTK_WINDOW(m_window), width, height);
	if (!placed)
		return;
	XTranslateCoordinates(g_gfx_display, m_main_xwindow, root, 0, 0, &root_x, &root_y, &child);
	// Signed: a window larger than the main window sticks out on both sides.
	gtk_window_move(GTK_WINDOW(m_window), root_x + (int(main_width) - width) / 2,
		root_y + (int(main_height) - height) / 2);
}

void yq_browser_native::disconnect_signals()
{
	if (m_window)
		g_signal_handlers_disconnect_matched(m_window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
	if (m_content_manager)
		g_signal_handlers_disconnect_matched(m_content_manager, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
	if (m_web_view)
		g_signal_handlers_disconnect_matched(m_web_view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
	if (m_parent_widget)
		g_signal_handlers_disconnect_matched(m_parent_widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
}

void yq_browser_native::shutdown_browser()
{
	YQ_ASSERT(!m_cancel_handle->is_cancelled());
	m_cancel_handle->request_cancel();
	if (m_web_view)
		g_webkit.webkit_web_view_stop_loading(m_web_view);
	disconnect_signals();
	if (m_is_healthy)
	{
		int n = s_browser_count.load();
		while (n > 0 && !s_browser_count.compare_exchange_weak(n, n - 1))
		{
		}
	}
	// The signal connections' reference; the owner still holds its own.
	release_ref();
}

void yq_browser_native::on_script_message_received(void* js_result)
{
	if (m_cancel_handle->is_cancelled())
		return;
	// Only the page the owner navigated to may talk to the program.
	if (!accepts_messages_from(get_url()))
	{
		skyvane_log_once(LOG_WARN, "BROWSER", "Dropped page messages from another origin than the one opened");
		return;
	}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
	JSCValue* value = g_webkit.webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(js_result));
#pragma GCC diagnostic pop
	// Only the top frame's script knows the nonce of its page.
	std::string nonce;
	if (!value || !g_webkit.jsc_value_is_object(value) || !js_member_text(value, "nonce", nonce) || nonce.empty() ||
		nonce != m_page_nonce)
	{
		skyvane_log_once(LOG_WARN, "BROWSER", "Dropped page messages from outside the top frame of the page opened");
		return;
	}
	std::string message;
	if (!js_member_text(value, "message", message))
	{
		std::printf("Unrecognized JS Event\n");
		std::fflush(stdout);
		return;
	}
	// A handler may end the web view; it lives until the dispatch is over.
	const auto keep = UTL_counted_handle<yq_browser_native>::retain(this);
	handle_js_json(message);
}

bool yq_browser_native::on_delete_event()
{
	if (!m_cancel_handle->is_cancelled())
	{
		const auto keep = UTL_counted_handle<yq_browser_native>::retain(this);
		m_hooks.on_close_requested();
	}
	return true;
}

void yq_browser_native::install_bridge_scripts()
{
	g_webkit.webkit_user_content_manager_remove_all_scripts(m_content_manager);
	// The page opened and others of its origin only: a page of another origin that the sign-in
	// links to gets neither the bridge nor the nonce.
	const std::string origin = yq_url_origin(m_bridge_url);
	if (origin.empty())
		return;
	err_expected<std::string> nonce = UTL_generate_uuid();
	if (!nonce)
	{
		// Without a nonce the bridge could not tell this page from another: the page gets none.
		skyvane_log_write(LOG_ERROR, "BROWSER", "No bridge for the page: %s", error_str(nonce.error()).c_str());
		return;
	}
	m_next_nonce = std::move(*nonce);
	const std::string pattern = origin.substr(0, origin.find("://")) + "://" + url_host(origin) + "/*";
	const gchar* const allow[] = {pattern.c_str(), nullptr};
	auto add_script = [&](const std::string& source, bool at_start) {
		WebKitUserScript* script = g_webkit.webkit_user_script_new(for_origin_only(origin, source).c_str(),
			WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
			at_start ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow,
			nullptr);
		g_webkit.webkit_user_content_manager_add_script(m_content_manager, script);
		g_webkit.webkit_user_script_unref(script);
	};
	add_script(bridge_guard_script(m_next_nonce), true);
	for (const yq_js_inject_struct& s : m_bridge_scripts)
		add_script(s.script, s.injection_time == 0);
}

void yq_browser_native::on_load_changed(int event)
{
	if (m_cancel_handle->is_cancelled())
		return;
	// Every page gets a nonce of its own, and the page before stops talking once the new one is
	// there. The new scripts reach the page's process before its answer to the response policy,
	// which comes after this signal, so before its document is made.
	if (event == WEBKIT_LOAD_STARTED)
		install_bridge_scripts();
	else if (event == WEBKIT_LOAD_COMMITTED)
		m_page_nonce = m_next_nonce;
	if (event == WEBKIT_LOAD_FINISHED)
	{
		const auto keep = UTL_counted_handle<yq_browser_native>::retain(this);
		m_hooks.on_load_finished();
	}
}

bool yq_browser_native::on_load_failed(const char* message)
{
	if (!m_cancel_handle->is_cancelled())
	{
		const auto keep = UTL_counted_handle<yq_browser_native>::retain(this);
		m_hooks.on_load_failed(message ? std::string(message) : UTL_translate_string("Unknown error"));
	}
	return true;
}

bool yq_browser_native::on_authenticate(void* request_ptr)
{
	auto* request = static_cast<WebKitAuthenticationRequest*>(request_ptr);
	if (m_cancel_handle->is_cancelled())
	{
		g_webkit.webkit_authentication_request_cancel(request);
		return true;
	}
	if (g_webkit.webkit_authentication_request_get_scheme(request) != WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC)
		return false;

	const auto keep = UTL_counted_handle<yq_browser_native>::retain(this);
	// Its texts are translated like every other text the user reads, and it names the host that
	// asks: any page the window reaches can raise it, so the user must see who wants the password.
	GtkWidget* dialog = gtk_dialog_new_with_buttons(UTL_translate_string("Authentication Required").c_str(),
		GTK_WINDOW(m_window), GTK_DIALOG_MODAL, UTL_translate_string("Cancel").c_str(), GTK_RESPONSE_CANCEL,
		UTL_translate_string("Log In").c_str(), GTK_RESPONSE_ACCEPT, nullptr);
	GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
	const gchar* host = g_webkit.webkit_authentication_request_get_host(request);
	const std::string prompt =
		UTL_string_sub(UTL_translate_string("The server %1:host% requires a username and password."), host ? host : "");
	gtk_container_add(GTK_CONTAINER(content), gtk_label_new(prompt.c_str()));
	GtkWidget* grid = gtk_grid_new();
	gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
	gtk_grid_set_column_spacing(GTK_GRID(grid), 5);
	GtkWidget* user = gtk_entry_new();
	GtkWidget* password = gtk_entry_new();
	gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
	gtk_entry_set_invisible_char(GTK_ENTRY(password), '*');
	gtk_grid_attach(GTK_GRID(grid), gtk_label_new(UTL_translate_string("Username:").c_str()), 0, 0, 1, 1);
	gtk_grid_attach(GTK_GRID(grid), user, 1, 0, 1, 1);
	gtk_grid_attach(GTK_GRID(grid), gtk_label_new(UTL_translate_string("Password:").c_str()), 0, 1, 1, 1);
	gtk_grid_attach(GTK_GRID(grid), password, 1, 1, 1, 1);
	gtk_container_add(GTK_CONTAINER(content), grid);
	gtk_widget_show_all(dialog);

	const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
	if (m_cancel_handle->is_cancelled())
	{
		gtk_widget_destroy(dialog);
		g_webkit.webkit_authentication_request_cancel(request);
		return true;
	}
	if (answer == GTK_RESPONSE_ACCEPT)
	{
		WebKitCredential* credential = g_webkit.webkit_credential_new(gtk_entry_get_text(GTK_ENTRY(user)),
			gtk_entry_get_text(GTK_ENTRY(password)), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
		g_webkit.webkit_authentication_request_authenticate(request, credential);
		g_webkit.webkit_credential_free(credential);
	}
	else
		g_webkit.webkit_authentication_request_cancel(request);
	gtk_widget_destroy(dialog);
	return true;
}
