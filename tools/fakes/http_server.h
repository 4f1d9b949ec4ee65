#pragma once
// A scriptable HTTP(S) server on 127.0.0.1 with an ephemeral (or given) port, for tests of the
// network code and the local demo service. Each path can serve a body, fail with a status, stall, drop the
// connection mid-transfer or declare a length its body does not have.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}

namespace skv_fake {

struct recorded_request
{
	std::string method;
	std::string path;  // without the query
	std::string query; // raw query string, may be empty
	std::map<std::string, std::string> headers;
	std::string body;
};

// A self-signed certificate for 127.0.0.1 (also its own CA), written as PEM files.
struct test_certificate
{
	std::string cert_path;
	std::string key_path;
};
test_certificate make_test_certificate(const std::string& folder);

class http_test_server
{
public:
	using handler = std::function<void(const httplib::Request&, httplib::Response&)>;

	// Plain HTTP; with a certificate, HTTPS.
	http_test_server();
	explicit http_test_server(const test_certificate& cert);
	// Plain HTTP on the given port (0: any free one); a port that is taken throws.
	explicit http_test_server(int port);
	~http_test_server();
	http_test_server(const http_test_server&) = delete;
	http_test_server& operator=(const http_test_server&) = delete;

	int port() const { return m_port; }
	// "http://127.0.0.1:<port>" (or https), no trailing slash.
	std::string base_url() const;
	// base_url() + path; path starts with '/'.
	std::string url(const std::string& path) const;

	// GET (and HEAD) of path answers 200 with body.
	void serve(const std::string& path, std::string body, std::string content_type = "application/octet-stream");
	// The next `times` requests (all when negative) answer `status` with a short body.
	void fail(const std::string& path, int status, int times = -1);
	// Requests wait `delay` (or until the server stops) before being answered as scripted.
	void stall(const std::string& path, std::chrono::milliseconds delay);
	// Headers with the full Content-Length go out, then the connection closes after
	// `bytes_sent` bytes of the body.
	void drop_after(const std::string& path, std::string body, size_t bytes_sent = 0);
	// Any method on path is answered by the given handler.
	void on(const std::string& method, const std::string& path, handler h);

	int hits(const std::string& path) const;
	std::vector<recorded_request> requests() const;
	void clear_requests();

private:
	struct route;
	struct impl;
	void start(const test_certificate* cert, int port = 0);
	void dispatch(const httplib::Request& req, httplib::Response& res);

	std::unique_ptr<impl> m;
	int m_port = 0;
	bool m_tls = false;
};

} // namespace skv_fake
