#pragma once
// A stand-in download-authorisation service: "/v1/sim-download" answers a JSON list of package
// paths under "urls" with addresses on the content server, in the same order, each carrying a
// signature query. The bearer token is recorded, not checked.
#include <mutex>
#include <string>
#include <vector>

#include "fakes/http_server.h"

namespace skv_fake {

class download_auth_service
{
public:
	// Serves on `auth`; signed addresses point at content_base ("http://127.0.0.1:<port>").
	// The server stops before this goes (its handler refers to this).
	download_auth_service(http_test_server& auth, std::string content_base);
	~download_auth_service();
	download_auth_service(const download_auth_service&) = delete;
	download_auth_service& operator=(const download_auth_service&) = delete;

	// The number of paths in each request, in order.
	std::vector<size_t> batches() const;
	// The Authorization header of each request, in order.
	std::vector<std::string> authorizations() const;

private:
	http_test_server& m_auth;
	std::string m_base;
	mutable std::mutex m_lock;
	std::vector<size_t> m_batches;
	std::vector<std::string> m_authorizations;
};

} // namespace skv_fake
