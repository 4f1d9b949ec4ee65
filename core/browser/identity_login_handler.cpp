#include "core/browser/identity_login_handler.h"

#include <json/json.h>

#include <stdexcept>

#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/installer/UTL_uuid.h"
#include "core/installer/service_config.h"
#include "core/installer/yq_pkce.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

namespace {

constexpr const char* k_window_title = "Skyvane Identity Login";
constexpr int k_window_width = 550;
constexpr int k_window_height = 670;

std::string authorize_endpoint()
{
	if (cmdline.has_option("--identity_url"))
		return cmdline.get_option("--identity_url");
	return ins_services().identity_url + "/oauth2/authorize";
}

std::string login_complete_url() { return ins_services().identity_url + "/oauth2/login-complete"; }

// Defines the page's short form of the resize call where the bridge offers it.
const char k_size_script[] =
	"if (window.skyvane && window.skyvane.setBrowserSize) {"
	" window.skyvane.set_browser_size = function(width, height) {"
	" return window.skyvane.setBrowserSize({width: width, height: height}); }; }";

} // namespace

std::string identity_login_handler::authorize_url(const std::string& endpoint, const std::string& client_id,
	const std::string& challenge, uint16_t port, const std::string& state, bool iap)
{
	const std::string redirect = stl_printf("http://127.0.0.1:%d/login/redirect", int(port));
	// The values go in as they are. An endpoint that already holds a query gets "&": a second "?"
	// would end up inside its last value, and the service would see no client id.
	const char* join = endpoint.find('?') == std::string::npos ? "?" : "&";
	return stl_printf("%s%sclient_id=%s&scope=sim&response_type=code&code_challenge=%s&code_challenge_method=S256"
					  "&redirect_uri=%s&state=%s&iap=%d",
		endpoint.c_str(), join, client_id.c_str(), challenge.c_str(), redirect.c_str(), state.c_str(), iap ? 1 : 0);
}

identity_login_handler::identity_login_handler(identity_login_delegate&& delegate, bool iap)
	: m_delegate(std::move(delegate)), m_cancel(UTL_cancel_request::make_handle())
{
	register_ident_oauth2_code_receiver(this);
	err_expected<std::string> state = UTL_generate_uuid();
	if (!state)
	{
		// No sign-in without its anti-forgery state: it ends with the reason. Reported from the run
		// loop, as the owner is still constructing this handler.
		UTL_run_continuation(ctx_main_runloop, [this, cancel = m_cancel, error = state.error()]() {
			if (cancel->is_cancelled())
				return;
			auto report = m_delegate.on_login_result;
			report(yq_account_mgr_result{yq_result_failed, error});
		});
		return;
	}
	m_state = std::move(*state);
	set_ident_oauth2_waiting_state(m_state);
	m_code_verifier = generate_code_verifier();
	m_request_url = authorize_url(authorize_endpoint(), ins_services().client_id, generate_code_challenge(m_code_verifier),
		yq_web_server_get_dynamic_port(), m_state, iap);

	if (!has_native_browser())
	{
		// Reported from the run loop: the owner is still constructing this handler.
		UTL_run_continuation(ctx_main_runloop, [this, cancel = m_cancel]() {
			if (cancel->is_cancelled())
				return;
			auto report = m_delegate.on_browser_error;
			report(UTL_translate_string("Native browser could not be created!"));
		});
		return;
	}

	yq_browser_callbacks hooks;
	hooks.on_ready = [this](const std::optional<std::string>& error) {
		if (m_browser->is_usable())
		{
			m_browser->set_url(m_request_url, {});
			return;
		}
		auto report = m_delegate.on_browser_error;
		report(error ? *error : UTL_translate_string("Native browser could not be created!"));
	};
	hooks.add_request_headers = [this](const std::string& url, std::multimap<std::string, std::string>& headers) {
		add_headers(url, headers);
	};
	hooks.on_load_finished = [] {};
	hooks.on_load_failed = [this](std::string message) {
		auto report = m_delegate.on_browser_error;
		report(message);
	};
	hooks.add_page_scripts = [](const std::string&, std::vector<yq_js_inject_struct>& scripts,
								 std::vector<yq_js_event_struct>&) { scripts.push_back({0, k_size_script}); };
	hooks.register_rpcs = [this](yq_rpc_register_fn reg) {
		reg("setBrowserSize", [this](const Json::Value& params) { return set_browser_size(params); }, "");
	};
	hooks.on_error = [this](std::string message) {
		auto report = m_delegate.on_browser_error;
		report(message);
	};
	hooks.on_close_requested = [this] {
		auto report = m_delegate.on_browser_closed;
		report();
	};
	m_browser = UTL_counted_handle<yq_browser_native>::make_handle(UTL_translate_string(k_window_title), k_window_width, k_window_height, hooks);
}

identity_login_handler::~identity_login_handler()
{
	m_cancel->request_cancel();
	unregister_ident_oauth2_code_receiver(this);
	if (m_browser)
	{
		m_browser->shutdown_browser();
		m_browser = UTL_counted_handle<yq_browser_native>();
	}
}

void identity_login_handler::add_headers(const std::string& url, std::multimap<std::string, std::string>& headers)
{
	const std::string lang = UTL_get_iso_639_language_code(UTL_translate_get_currently_loaded_language());
	skyvane_log_write(LOG_WARN, "LOGIN", "Setting browser language to allow: %s", lang.c_str());
	headers.emplace("Accept-Language", stl_printf("%s,en-US,en", lang.c_str()));
	if (url.rfind(login_complete_url(), 0) == 0 && !m_access_token.empty())
		headers.emplace("Authorization", "Bearer " + m_access_token);
}

Json::Value identity_login_handler::set_browser_size(const Json::Value& params)
{
	if (!params.isObject() || !params.isMember("width") || !params.isMember("height"))
		throw std::runtime_error("Missing width or height parameters");
	// Read as integers: what is none throws, and the page gets the error. center_window keeps
	// the sizes to what a window can have.
	const int width = params["width"].asInt();
	const int height = params["height"].asInt();
	// The window is resized later; a handler gone by then leaves it alone.
	UTL_run_continuation(ctx_main_runloop, [this, cancel = m_cancel, width, height]() {
		if (cancel->is_cancelled() || !m_browser)
			return;
		m_browser->center_window(width, height);
	});
	Json::Value result(Json::objectValue);
	result["success"] = true;
	return result;
}

bool identity_login_handler::is_own_state(const std::string& state) const
{
	// Exact bytes: a state that differs only in letter case is someone else's.
	return !m_state.empty() && state == m_state;
}

void identity_login_handler::receive_oauth2_code(std::string code, std::string state)
{
	// The server hands over only this sign-in's redirect; anything else must not spend the verifier.
	if (!is_own_state(state))
		return;
	// The state is used up: a replay of this redirect would exchange the spent code again and
	// report a sign-in that succeeded as failed.
	unregister_ident_oauth2_code_receiver(this);
	yq_account_mgr::callback<yq_account_mgr_result> done;
	done.context = ctx_main_runloop;
	done.fn = [this, cancel = m_cancel](yq_account_mgr_result result) {
		if (!cancel->is_cancelled())
			on_exchange_done(std::move(result));
	};
	gAccountMgr.net_retrieve_and_store_access_token(std::move(code), m_code_verifier, m_cancel, std::move(done));
}

void identity_login_handler::receive_oauth2_code_error()
{
	auto report = m_delegate.on_login_result;
	report(yq_account_mgr_result{yq_result_failed, err_code_t(err_domain_own, 200042)});
}

void identity_login_handler::on_exchange_done(yq_account_mgr_result result)
{
	if (result.status != yq_result_ok)
	{
		auto report = m_delegate.on_login_result;
		report(result);
		return;
	}
	yq_account_mgr::callback<std::optional<std::string>> got;
	got.context = ctx_main_runloop;
	got.fn = [this, cancel = m_cancel, result](std::optional<std::string> token) {
		if (!cancel->is_cancelled())
			on_token(result, std::move(token));
	};
	gAccountMgr.get_user_auth_token(std::move(got));
}

void identity_login_handler::on_token(const yq_account_mgr_result& exchange, std::optional<std::string> token)
{
	if (!token || token->empty())
		return;
	m_access_token = std::move(*token);
	if (m_browser && m_browser->is_usable())
		m_browser->set_url(stl_printf("%s?title=%s", login_complete_url().c_str(),
							   UTL_translate_string("Skyvane%2012%20Installer%2FUpdater").c_str()),
			{});
	auto report = m_delegate.on_login_result;
	report(exchange);
}
