#pragma once
// One browser sign-in at the identity service: authorization code with a PKCE proof key and a
// loopback redirect to the local web server. It opens the sign-in window on the authorize page,
// has the account session exchange the code it receives, then shows the login-complete page with
// the new access token. The owner hears the outcome through the delegate. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/browser/yq_browser_native.h"
#include "core/installer/yq_account_mgr.h"
#include "core/web/yq_web_server.h"

struct identity_login_delegate
{
	std::function<void(const yq_account_mgr_result&)> on_login_result;
	std::function<void(const std::string& message)> on_browser_error;
	std::function<void()> on_browser_closed;
};

class identity_login_handler : public yq_oauth2_code_receiver
{
public:
	identity_login_handler(identity_login_delegate&& delegate, bool iap);
	~identity_login_handler() override;
	identity_login_handler(const identity_login_handler&) = delete;
	identity_login_handler& operator=(const identity_login_handler&) = delete;

	bool is_own_state(const std::string& state) const override;
	void receive_oauth2_code(std::string code, std::string state) override;
	void receive_oauth2_code_error() override;

	// The authorize request for these values; the endpoint may already hold a query.
	static std::string authorize_url(const std::string& endpoint, const std::string& client_id,
		const std::string& challenge, uint16_t port, const std::string& state, bool iap);

	// For tests and diagnostics.
	const std::string& state() const { return m_state; }
	const std::string& request_url() const { return m_request_url; }
	yq_browser_native* browser() const { return m_browser.get(); }

private:
	void on_exchange_done(yq_account_mgr_result result);
	void on_token(const yq_account_mgr_result& exchange, std::optional<std::string> token);
	void add_headers(const std::string& url, std::multimap<std::string, std::string>& headers);
	Json::Value set_browser_size(const Json::Value& params);

	identity_login_delegate m_delegate;
	std::string m_state;
	std::string m_code_verifier;
	std::string m_access_token;
	std::string m_request_url;
	UTL_counted_handle<yq_browser_native> m_browser;
	UTL_counted_handle<UTL_cancel_request> m_cancel;
};
