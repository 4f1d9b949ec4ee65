#pragma once
// Addresses of the maker's web services and the sign-in client identifier: compiled-in
// defaults, each overridable by an environment variable (see README, "Configuration").
#include <string>

struct ins_service_config
{
	std::string lookup_url;			// SKYVANE_LOOKUP_URL
	std::string staging_lookup_url; // SKYVANE_STAGING_LOOKUP_URL
	std::string auth_url;			// SKYVANE_AUTH_URL: download-URL signing
	std::string identity_url;		// SKYVANE_IDENTITY_URL: account sign-in
	std::string identity_issuer;	// SKYVANE_IDENTITY_URL exactly as given: the "iss" of its tokens
	std::string client_id;			// SKYVANE_CLIENT_ID
	std::string diag_url;			// SKYVANE_DIAG_URL: the host network diagnostics probes
	std::string ca_bundle;			// SKYVANE_CA_BUNDLE: extra trusted certificates (PEM); empty = system store
};

// The process's settings, read from the environment on first use. Base URLs carry their
// scheme and no trailing slash. Change them only before transfers start.
ins_service_config& ins_services();
// Reads the environment again (tests).
void ins_services_reload();
