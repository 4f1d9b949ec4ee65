/*
 * Runs a cpp-httplib server on a background thread and answers requests from a table of scripts
 * keyed by exact path. Tests may change the table while the server runs; dispatch records the
 * request, copies the matching script under the same lock and answers from the copy. Construction
 * waits for the accept loop, and destruction wakes stalled requests before it joins the thread. A
 * separate function writes the self-signed certificate and key that the HTTPS form loads.
 */
#include "fakes/http_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace skv_fake {

// The script for one path. The settings combine: dispatch applies the stall first, then a failure,
// then a handler for the method, and the plain or cut-off body last.
struct http_test_server::route
{
	bool has_body = false;
	std::string body;
	std::string content_type = "application/octet-stream";
	int fail_status = 0;
	int fail_times = 0; // negative: always
	std::chrono::milliseconds stall{0};
	bool drop = false;
	size_t drop_after = 0;
	std::map<std::string, handler> handlers; // by method
};

struct http_test_server::impl
{
	std::unique_ptr<httplib::Server> server;
	std::thread thread;
	// Guards stopping, routes, hits and requests, which the tests' threads and the server's
	// threads share.
	mutable std::mutex lock;
	std::condition_variable stop_cv;
	bool stopping = false;
	std::map<std::string, route> routes;
	std::map<std::string, int> hits;
	std::vector<recorded_request> requests;
};

http_test_server::http_test_server() : m(std::make_unique<impl>()) { start(nullptr); }

http_test_server::http_test_server(const test_certificate& cert) : m(std::make_unique<impl>()) { start(&cert); }

http_test_server::http_test_server(int port) : m(std::make_unique<impl>()) { start(nullptr, port); }

void http_test_server::start(const test_certificate* cert, int port)
{
	if (cert)
	{
		m->server = std::make_unique<httplib::SSLServer>(cert->cert_path.c_str(), cert->key_path.c_str());
		m_tls = true;
	}
	else
		m->server = std::make_unique<httplib::Server>();
	// An SSLServer whose certificate or key did not load reports itself invalid here.
	if (!m->server->is_valid())
		throw std::runtime_error("test server could not be created");

	auto any = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
	// httplib sends HEAD through the Get handlers too, so HEAD requests also reach dispatch.
	m->server->Get(".*", any);
	m->server->Post(".*", any);
	m->server->Put(".*", any);
	m->server->Delete(".*", any);
	m->server->Options(".*", any);
	m->server->Patch(".*", any);
	// One request per connection: a kept-alive connection would hold shutdown for the keep-alive timeout.
	m->server->set_keep_alive_max_count(1);
	// Address reuse only: a restarted server gets its port back while old connections linger,
	// but a port another server listens on stays refused (the library's SO_REUSEPORT would let
	// two servers share it and split the requests between them).
	m->server->set_socket_options([](int sock) {
		const int yes = 1;
		setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
	});

	// bind_to_port reports only success, so the given port is kept; bind_to_any_port returns the
	// port it chose. Either failure ends as a value that is not positive.
	m_port = port > 0 ? (m->server->bind_to_port("127.0.0.1", port) ? port : -1)
					  : m->server->bind_to_any_port("127.0.0.1");
	if (m_port <= 0)
		throw std::runtime_error("test server could not bind to 127.0.0.1");
	m->thread = std::thread([this] { m->server->listen_after_bind(); });
	// bind_to_any_port already listens, so early clients wait in the backlog. A stop() that
	// comes before the accept loop runs is lost and the join waits for ever: wait for the loop.
	for (int i = 0; i < 5000 && !m->server->is_running(); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

http_test_server::~http_test_server()
{
	{
		// The flag is set under the lock so that a request about to wait cannot miss the wake-up.
		// Without it a stalled request would hold the join until its delay ran out.
		std::lock_guard<std::mutex> g(m->lock);
		m->stopping = true;
	}
	m->stop_cv.notify_all();
	m->server->stop();
	if (m->thread.joinable())
		m->thread.join();
}

std::string http_test_server::base_url() const
{
	return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string http_test_server::url(const std::string& path) const { return base_url() + path; }

void http_test_server::serve(const std::string& path, std::string body, std::string content_type)
{
	std::lock_guard<std::mutex> g(m->lock);
	// An existing route is extended, not replaced: an earlier failure, stall or handler stays in
	// force, and only a scripted drop is cancelled.
	route& r = m->routes[path];
	r.has_body = true;
	r.body = std::move(body);
	r.content_type = std::move(content_type);
	r.drop = false;
}

void http_test_server::fail(const std::string& path, int status, int times)
{
	std::lock_guard<std::mutex> g(m->lock);
	route& r = m->routes[path];
	// A status or a count of 0 switches the failure off. On a path with no body or handler,
	// fail(path, 503, 2) gives 503 twice and 405 from then on, because the route now exists.
	r.fail_status = status;
	r.fail_times = times;
}

void http_test_server::stall(const std::string& path, std::chrono::milliseconds delay)
{
	std::lock_guard<std::mutex> g(m->lock);
	m->routes[path].stall = delay;
}

void http_test_server::drop_after(const std::string& path, std::string body, size_t bytes_sent)
{
	std::lock_guard<std::mutex> g(m->lock);
	route& r = m->routes[path];
	r.has_body = true;
	r.body = std::move(body);
	r.drop = true;
	r.drop_after = bytes_sent;
}

void http_test_server::on(const std::string& method, const std::string& path, handler h)
{
	std::lock_guard<std::mutex> g(m->lock);
	// For this method the handler wins over a served body, and a later call for the same method
	// and path replaces it.
	m->routes[path].handlers[method] = std::move(h);
}

int http_test_server::hits(const std::string& path) const
{
	std::lock_guard<std::mutex> g(m->lock);
	auto it = m->hits.find(path);
	// Requests to unknown paths are counted as well, since dispatch counts before it looks for a
	// route.
	return it == m->hits.end() ? 0 : it->second;
}

std::vector<recorded_request> http_test_server::requests() const
{
	std::lock_guard<std::mutex> g(m->lock);
	return m->requests;
}

void http_test_server::clear_requests()
{
	std::lock_guard<std::mutex> g(m->lock);
	// The routes stay, along with what is left of their failure counts.
	m->requests.clear();
	m->hits.clear();
}

void http_test_server::dispatch(const httplib::Request& req, httplib::Response& res)
{
	route r;
	bool found = false;
	bool failing = false;
	{
		// A unique_lock, because the stall below has to release the mutex while it waits; other
		// requests and the scripting calls go on meanwhile.
		std::unique_lock<std::mutex> g(m->lock);
		recorded_request rec;
		rec.method = req.method;
		rec.path = req.path;
		// A header sent more than once keeps only its last value.
		for (const auto& [k, v] : req.headers)
			rec.headers[k] = v;
		rec.body = req.body;
		// Rebuilt from httplib's decoded parameters, so "?a=1&b" is recorded as "a=1&b=".
		for (const auto& [k, v] : req.params)
			rec.query += (rec.query.empty() ? "" : "&") + k + "=" + v;
		m->requests.push_back(std::move(rec));
		m->hits[req.path]++;

		auto it = m->routes.find(req.path);
		if (it != m->routes.end())
		{
			found = true;
			if (it->second.fail_status && it->second.fail_times != 0)
			{
				failing = true;
				// Counted down on the stored route, not on the copy, so later requests see it: 2
				// becomes 1, then 0, and 0 ends the failure. A negative count is never touched.
				if (it->second.fail_times > 0)
					it->second.fail_times--;
			}
			// The copy fixes this request's answer: a script changed during the stall affects
			// later requests only.
			r = it->second;
		}
		if (found && r.stall.count() > 0)
			m->stop_cv.wait_for(g, r.stall, [this] { return m->stopping; });
	}

	if (!found)
	{
		res.status = 404;
		res.set_content("not found", "text/plain");
		return;
	}
	if (failing)
	{
		res.status = r.fail_status;
		res.set_content("scripted failure", "text/plain");
		return;
	}
	auto h = r.handlers.find(req.method);
	if (h != r.handlers.end())
	{
		// The lock is free by now, so a handler may call back into this server, for example to
		// script another path, without a deadlock.
		h->second(req, res);
		return;
	}
	if (!r.has_body || (req.method != "GET" && req.method != "HEAD"))
	{
		res.status = 405;
		return;
	}
	if (r.drop)
	{
		// httplib calls the provider after dispatch has returned and r is gone, so the lambda
		// shares ownership of the body.
		auto body = std::make_shared<std::string>(r.body);
		size_t limit = r.drop_after;
		res.set_content_provider(body->size(), r.content_type,
			[body, limit](size_t offset, size_t, httplib::DataSink& sink) {
				// With a body of 10 bytes and a limit of 4, the first call writes 4 bytes, and the
				// next comes with offset 4 and returns false, so the client gets 4 of the 10 bytes
				// promised.
				if (offset < limit)
				{
					sink.write(body->data() + offset, limit - offset);
					return true;
				}
				return false; // closes the connection short of the declared length
			});
		return;
	}
	res.status = 200;
	res.set_content(r.body, r.content_type);
}

test_certificate make_test_certificate(const std::string& folder)
{
	test_certificate out{folder + "/test_cert.pem", folder + "/test_key.pem"};

	EVP_PKEY* key = EVP_RSA_gen(2048);
	X509* x = X509_new();
	if (!key || !x)
		throw std::runtime_error("openssl key or certificate allocation failed");
	// The field counts from zero: 2 means X.509 version 3, the version that allows the extensions
	// added below.
	X509_set_version(x, 2);
	ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
	// Valid from an hour ago, which tolerates a small clock difference, and for 30 days from now.
	X509_gmtime_adj(X509_getm_notBefore(x), -3600);
	X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 30);
	X509_set_pubkey(x, key);
	X509_NAME* name = X509_get_subject_name(x);
	X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
	// Issuer and subject are the same name and the key signs itself, which makes the certificate
	// self-signed.
	X509_set_issuer_name(x, name);

	X509V3_CTX ctx;
	X509V3_set_ctx_nodb(&ctx);
	X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
	// Clients that connect by address look for it among the subjectAltName IP entries. CA:TRUE and
	// keyCertSign let the same file serve as the trust anchor.
	const char* exts[][2] = {{"subjectAltName", "IP:127.0.0.1,DNS:localhost"}, {"basicConstraints", "critical,CA:TRUE"},
		{"keyUsage", "critical,digitalSignature,keyEncipherment,keyCertSign"}};
	for (auto& e : exts)
	{
		X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1]);
		if (!ext)
			throw std::runtime_error("openssl extension failed");
		X509_add_ext(x, ext, -1);
		X509_EXTENSION_free(ext);
	}
	// Signing comes last because the signature covers the fields and extensions set above.
	X509_sign(x, key, EVP_sha256());

	FILE* f = std::fopen(out.cert_path.c_str(), "wb");
	if (!f)
		throw std::runtime_error("cannot write " + out.cert_path);
	PEM_write_X509(f, x);
	std::fclose(f);
	f = std::fopen(out.key_path.c_str(), "wb");
	if (!f)
		throw std::runtime_error("cannot write " + out.key_path);
	// No cipher is given, so the key is written unencrypted and loads without a passphrase.
	PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
	std::fclose(f);
	X509_free(x);
	EVP_PKEY_free(key);
	return out;
}

} // namespace skv_fake
