#pragma once
// A fake download-authorisation service on the kit's HTTP server: "POST /v1/sim-download" takes
// {"urls": [paths]} and answers each path with the serving server's address of it plus a
// signature query, so the signed packages come from the same server. It records the size of
// every batch and the Authorization header of every request.
#include <mutex>
#include <string>
#include <vector>

namespace skv_test {

class http_test_server;

class fake_download_auth
{
public:
	// Installs the handler on `server`; the fake must outlive the server's use of it.
	explicit fake_download_auth(http_test_server& server);
	fake_download_auth(const fake_download_auth&) = delete;
	fake_download_auth& operator=(const fake_download_auth&) = delete;

	// Paths per request, in order.
	std::vector<size_t> batches() const;
	// The Authorization header of every request, in order ("" when absent).
	std::vector<std::string> authorizations() const;

private:
	mutable std::mutex m_lock;
	std::vector<size_t> m_batches;
	std::vector<std::string> m_authorizations;
};

} // namespace skv_test
