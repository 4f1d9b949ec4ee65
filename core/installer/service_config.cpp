/*
 * Builds the service settings from environment variables with built-in fallbacks and keeps them in
 * one object that lasts for the whole process. A reload assigns into that same object, so
 * references obtained earlier stay valid and see the new values.
 */
#include "core/installer/service_config.h"

#include <cstdlib>

namespace {

std::string setting(const char* env, const char* fallback, bool is_url)
{
	const char* v = std::getenv(env);
	// A variable set to an empty string counts as unset. For base URLs the loop below then removes
	// every trailing slash, not just one.
	std::string s = (v && *v) ? v : fallback;
	while (is_url && !s.empty() && s.back() == '/')
		s.pop_back();
	return s;
}

ins_service_config from_environment()
{
	ins_service_config c;
	// The lookup answers over TLS: the server list it returns says where every package comes from.
	c.lookup_url = setting("SKYVANE_LOOKUP_URL", "https://lookup.skyvane.example", true);
	c.staging_lookup_url = setting("SKYVANE_STAGING_LOOKUP_URL", "https://lookup-staging.skyvane.example", true);
	c.auth_url = setting("SKYVANE_AUTH_URL", "https://auth.skyvane.example", true);
	c.identity_url = setting("SKYVANE_IDENTITY_URL", "https://identity.skyvane.example", true);
	// Same variable as above but unstripped, since an issuer is compared character for character.
	c.identity_issuer = setting("SKYVANE_IDENTITY_URL", "https://identity.skyvane.example", false);
	c.client_id = setting("SKYVANE_CLIENT_ID", "skyvane-installer", false);
	c.diag_url = setting("SKYVANE_DIAG_URL", "https://authorize.skyvane.example", true);
	c.ca_bundle = setting("SKYVANE_CA_BUNDLE", "", false);
	return c;
}

} // namespace

ins_service_config& ins_services()
{
	static ins_service_config s_config = from_environment();
	return s_config;
}

void ins_services_reload() { ins_services() = from_environment(); }
