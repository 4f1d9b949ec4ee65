#pragma once
// The fake download-authorisation service (fakes/download_auth.h) on a test's server: "POST
// /v1/sim-download" answers each path with the serving server's own address of it plus a
// signature query, so the signed packages come from the same server. It records the size of
// every batch and the Authorization header of every request.
#include "fakes/download_auth.h"
#include "kit/http_server.h"

namespace skv_test {

class fake_download_auth : public skv_fake::download_auth_service
{
public:
	// Installs the handler on `server`; the fake must outlive the server's use of it.
	explicit fake_download_auth(http_test_server& server) : download_auth_service(server, server.base_url()) {}
};

} // namespace skv_test
