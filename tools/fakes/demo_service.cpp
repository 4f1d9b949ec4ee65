/*
 * Builds a small release and serves it, together with sign-in, download authorisation and
 * analytics, from one HTTP server. The constructor settles the port first, because the services
 * are registered on the running server and the authorisation needs its base URL.
 */
#include "fakes/demo_service.h"

#include <httplib.h>

#include <cstdio>
#include <stdexcept>

namespace skv_fake {

install_release make_demo_release()
{
	install_release rel;
	release_file& app = rel.add("Skyvane-x86_64", "#!/bin/sh\necho \"Skyvane 12 demo build: nothing to fly here.\"\n");
	app.mode = 0755;
	rel.add("Resources/default data/nav_data.txt", "demo navigation data\n");
	rel.add("Resources/settings.txt", "demo 1\n");
	for (int i = 0; i < 50; ++i)
	{
		char name[80];
		std::snprintf(name, sizeof name, "Resources/bitmaps/Planet Orbit Textures/orbit_%02d.png", i);
		rel.add(name, "orbit texture " + std::to_string(i), 0xC0);
	}
	// Tile (x, y) is the 10-degree square from longitude -180 + 10x and latitude -90 + 10y, in the
	// package folder where the installer finds installed scenery.
	rel.add_tile("Demo Terrain", 5, 13, "+45-125.svtile", "scenery of the first demo tile").scenery_kind = 0x10;
	// Tile (19, 13) starts at longitude 10 and latitude 40, so +45+015 lies inside it.
	rel.add_tile("Demo Terrain", 19, 13, "+45+015.svtile", "scenery of the second demo tile").scenery_kind = 0x10;
	return rel;
}

demo_service::demo_service(int port, int sign_in_delay_seconds, bool any_port_if_taken) : m_release(make_demo_release())
{
	try
	{
		m_server = std::make_unique<http_test_server>(port);
	}
	catch (const std::runtime_error&)
	{
		// Port 0 already asked for any free port, so a retry would only repeat the request.
		if (port == 0 || !any_port_if_taken)
			throw;
		m_server = std::make_unique<http_test_server>(0);
	}
	m_release.serve(*m_server);
	// The host the network diagnostics contact, ping and trace.
	m_server->serve("/", "Skyvane demo service\n", "text/plain");
	m_server->on("POST", "/_lookup_12_/analytics.html", [this](const httplib::Request&, httplib::Response& res) {
		// Handlers may run on the server's own threads, hence the atomic counter.
		++m_analytics_posts;
		res.set_content("ok", "text/plain");
	});
	m_auth = std::make_unique<download_auth_service>(*m_server, m_server->base_url());
	m_identity = std::make_unique<identity_service>(*m_server);
	m_identity->user_name = "Demo Pilot";
	m_identity->serve_browser_pages(sign_in_delay_seconds);
}

// The server goes first because its handlers use the counter through this object.
demo_service::~demo_service() { m_server.reset(); }

} // namespace skv_fake
