#pragma once
// Every web service the installer talks to, on one plain-HTTP server on 127.0.0.1: the lookup
// service (server list; analytics posts accepted and dropped), a content server with a small
// release, the download authorisation, the identity service with browser pages that sign in
// "Demo Pilot" by themselves, and a root page for the network diagnostics.
#include <atomic>
#include <memory>
#include <string>

#include "fakes/download_auth.h"
#include "fakes/http_server.h"
#include "fakes/identity_service.h"
#include "fakes/install_release.h"

namespace skv_fake {

// The demo's release: the simulator's program (a script that prints a line), a few data files,
// fifty orbit textures (so the installation counts as complete) and one scenery file in each of
// two tiles.
install_release make_demo_release();

// The port the demo service takes unless told otherwise. The identity service's issuer is its
// base URL, port included: a fixed port keeps the issuer, and so a stored sign-in, valid when
// the service is started again.
constexpr int k_demo_default_port = 28412;

class demo_service
{
public:
	// port 0: any free port. A port that is taken throws, or with any_port_if_taken gives way
	// to any free one.
	explicit demo_service(int port = 0, int sign_in_delay_seconds = 2, bool any_port_if_taken = false);
	~demo_service();
	demo_service(const demo_service&) = delete;
	demo_service& operator=(const demo_service&) = delete;

	std::string base_url() const { return m_server->base_url(); }
	int port() const { return m_server->port(); }
	const install_release& release() const { return m_release; }
	http_test_server& server() { return *m_server; }
	identity_service& identity() { return *m_identity; }
	download_auth_service& auth() { return *m_auth; }
	int analytics_posts() const { return m_analytics_posts.load(); }

private:
	install_release m_release;
	std::atomic<int> m_analytics_posts{0};
	std::unique_ptr<identity_service> m_identity;
	std::unique_ptr<download_auth_service> m_auth;
	std::unique_ptr<http_test_server> m_server; // last member: it stops first
};

} // namespace skv_fake
