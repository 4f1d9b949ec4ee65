#pragma once
// A stand-in identity service: it mints RS256 tokens with keys made at run time, answers the
// token endpoint as scripted (recording each form), serves the key set in the shapes asked for,
// serves avatars and, for a browser, an authorize page that signs its user in by itself and a
// login-complete page.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "fakes/http_server.h"

namespace skv_fake {

constexpr const char* k_fake_client_id = "skyvane-test-client";
constexpr const char* k_fake_user_sub = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr const char* k_fake_kid = "test-key-1";

enum class jwks_mode
{
	full,        // x5c and n/e
	ne_only,     // n/e only
	rotated,     // the token's kid with another key's modulus
	missing_kid, // only a key of another id
	invalid,     // not JSON
	fail_500,
};

class identity_service
{
public:
	// On a server of its own: plain HTTP, or HTTPS with the certificate.
	explicit identity_service(const test_certificate* cert = nullptr);
	// On a server shared with other services; that server stops before this goes (its handlers
	// refer to this).
	explicit identity_service(http_test_server& shared);
	virtual ~identity_service();
	identity_service(const identity_service&) = delete;
	identity_service& operator=(const identity_service&) = delete;

	http_test_server& server() { return *m_server; }
	std::string issuer() const { return m_server->base_url(); }

	// The name the tokens carry.
	std::string user_name = "Test User";

	// The payload of a good token for user_name, valid for an hour from now.
	Json::Value claims() const;
	// Signs the payload with the service's key (or the other key); the header's alg and kid as given.
	std::string mint(const Json::Value& payload, const std::string& alg = "RS256", const std::string& kid = k_fake_kid,
		bool other_key = false) const;
	std::string mint() const { return mint(claims()); }
	// A good token whose "exp" lies the given seconds from now.
	std::string mint_expiring_in(int seconds) const;

	std::string jwks(jwks_mode mode = jwks_mode::full) const;
	void serve_jwks(jwks_mode mode);
	int jwks_hits() const { return m_server->hits("/.well-known/jwks.json"); }

	struct token_reply
	{
		int status = 200;
		std::string body;	  // empty with 200: a fresh token pair
		std::string location; // a "Location" header (with a 3xx status: a redirect)
	};
	// Replies of the token endpoint, in order; once used up, every request gets a fresh pair.
	void script_token(token_reply reply);
	// The forms the token endpoint received, field by field.
	std::vector<std::map<std::string, std::string>> token_forms() const;
	// The access and refresh tokens of the last fresh pair issued.
	std::string last_access_token() const;
	std::string last_refresh_token() const;

	// An avatar under path with the given header lines (name and value) and body.
	void serve_avatar(const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers,
		const std::string& body, int status = 200);

	// Stops a server of its own (a subclass whose handlers use its members stops it first); the
	// service serves nothing afterwards.
	void stop();
	// Fields of a form or query string, decoded.
	static std::map<std::string, std::string> parse_form(const std::string& body);

	// "/oauth2/authorize" shows "Signing in as <user_name>…" and after delay_seconds sends the
	// browser to the request's redirect_uri with a code and the request's state;
	// "/oauth2/login-complete" shows its title and a closing sentence.
	void serve_browser_pages(int delay_seconds = 2);

private:
	void serve_token_endpoint();

	std::unique_ptr<http_test_server> m_own;
	http_test_server* m_server = nullptr;
	mutable std::mutex m_lock;
	std::deque<token_reply> m_script;
	std::vector<std::map<std::string, std::string>> m_forms;
	std::string m_last_access, m_last_refresh;
	int m_issued = 0;
};

} // namespace skv_fake
